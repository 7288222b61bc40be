#include "CFileDialog.h"

#include <unistd.h>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <cstring>
#include <optional>

#include "AfxModal.h"
#include "AfxQt.h"
#include "CWinApp.h"
#include "CWnd.h"

namespace {

QString ToQt(const CString& text)
{
    return QString::fromUtf8(text.str());
}

CString FromQt(const QString& text)
{
    return CString(text.toUtf8().toStdString());
}

// The NUL-separated pairs of description and pattern as Qt's "Description (pattern)" list.
// Several patterns in one filter are separated by ';' here and by spaces in Qt's form.
QStringList NameFilters(const std::string& filter)
{
    QStringList filters;
    QStringList parts;
    for (size_t at = 0; at < filter.size();) {
        const size_t end = filter.find('\0', at);
        parts << QString::fromUtf8(filter.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty() && parts[i + 1].isEmpty())
            break;
        QString patterns = parts[i + 1];
        patterns.replace(u';', u' ');
        filters << QStringLiteral("%1 (%2)").arg(parts[i], patterns.simplified());
    }
    return filters;
}

}  // namespace

CFileDialog::CFileDialog(BOOL bOpenFileDialog, const char* lpszDefExt, const char* lpszFileName, DWORD dwFlags,
                         const char* lpszFilter, CWnd* pParentWnd, DWORD, BOOL)
    : m_bOpenFileDialog(bOpenFileDialog), m_pParentWnd(pParentWnd)
{
    m_ofn.Flags = dwFlags | OFN_EXPLORER | OFN_ENABLEHOOK;
    m_ofn.lpstrDefExt = lpszDefExt;
    m_ofn.lpstrFile = m_szFileName;
    m_ofn.nMaxFile = sizeof(m_szFileName);
    m_ofn.lpstrFileTitle = m_szFileTitle;
    m_ofn.nMaxFileTitle = sizeof(m_szFileTitle);
    if (lpszFileName)
        std::strncpy(m_szFileName, lpszFileName, sizeof(m_szFileName) - 1);
    if (lpszFilter) {
        std::string filter = lpszFilter;
        std::replace(filter.begin(), filter.end(), '|', '\0');
        m_strFilter = CString(std::move(filter));
        m_ofn.lpstrFilter = m_strFilter;
    }
}

CFileDialog::~CFileDialog() = default;

CString CFileDialog::FirstString() const
{
    if (!m_ofn.lpstrFile || m_ofn.nMaxFile == 0)
        return CString();
    const char* start = m_ofn.lpstrFile;
    return CString(std::string(start, strnlen(start, m_ofn.nMaxFile)));
}

namespace {

// Opens at the first string of the selection, a file or a folder, or else at the initial folder.
void OpenAt(QFileDialog& dialog, const CString& selection, const char* initialDir)
{
    const QString first = ToQt(selection);
    const QFileInfo info(first);
    if (!first.isEmpty() && info.isDir()) {
        dialog.setDirectory(info.absoluteFilePath());
    } else if (!first.isEmpty()) {
        dialog.setDirectory(info.absolutePath());
        dialog.selectFile(info.fileName());
    } else if (initialDir) {
        dialog.setDirectory(QString::fromUtf8(initialDir));
    }
}

}  // namespace

INT_PTR CFileDialog::DoModal()
{
    HWND owner = m_pParentWnd ? m_pParentWnd->GetSafeHwnd() : nullptr;
    if (!owner)
        if (CWnd* main = AfxGetMainWnd())
            owner = main->GetSafeHwnd();
    QFileDialog dialog(AfxWidgetOf(owner));
    // Qt's own dialog, on every desktop, so it behaves the same everywhere it runs.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(m_bOpenFileDialog ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    if (m_ofn.Flags & OFN_ALLOWMULTISELECT)
        dialog.setFileMode(QFileDialog::ExistingFiles);
    else if (m_ofn.Flags & OFN_FILEMUSTEXIST)
        dialog.setFileMode(QFileDialog::ExistingFile);
    else
        dialog.setFileMode(QFileDialog::AnyFile);
    if (m_ofn.lpstrTitle)
        dialog.setWindowTitle(QString::fromUtf8(m_ofn.lpstrTitle));
    if (m_ofn.lpstrDefExt)
        dialog.setDefaultSuffix(QString::fromUtf8(m_ofn.lpstrDefExt));
    const QStringList filters = NameFilters(m_strFilter.str());
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    // "*.BMP" shows a.bmp too.
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    OpenAt(dialog, FirstString(), m_ofn.lpstrInitialDir);

    std::optional<std::vector<CString>> chosen;
    CModalWindow window;
    window.kind = CModalWindow::FileDialog;
    window.hWnd = AfxHandleOf(&dialog);
    window.fileDialog = this;
    window.caption = FromQt(dialog.windowTitle());
    QPointer<QFileDialog> guard(&dialog);
    AfxModalLoop loop;
    loop.run = [&dialog] { return dialog.exec(); };
    loop.end = [guard](int result) {
        if (!guard)
            return;
        QDialog* base = guard.data();
        if (result == IDOK)
            base->accept();
        else
            base->reject();
    };
    loop.chooseFiles = [guard, &chosen](const std::vector<CString>& paths) {
        if (!guard)
            return;
        chosen = paths;
        static_cast<QDialog*>(guard.data())->done(QDialog::Accepted);
    };
    const int result = AfxRunModal(window, owner, std::move(loop));
    if (result != QDialog::Accepted)
        return IDCANCEL;

    std::vector<CString> paths;
    if (chosen) {
        paths = *chosen;
    } else {
        for (const QString& path : dialog.selectedFiles())
            paths.push_back(FromQt(path));
    }
    if (paths.empty() || !WriteSelection(paths, true))
        return IDCANCEL;
    return IDOK;
}

void CFileDialog::SetSelectionBuffer(CString& buffer, DWORD minChars)
{
    m_pSelection = &buffer;
    const DWORD size = std::max<DWORD>(minChars, static_cast<DWORD>(buffer.GetLength()));
    m_ofn.lpstrFile = buffer.GetBufferSetLength(static_cast<int>(size));
    m_ofn.nMaxFile = size;
}

BOOL CFileDialog::SetSelection(const std::vector<CString>& paths)
{
    return !paths.empty() && WriteSelection(paths, false);
}

bool CFileDialog::WriteSelection(const std::vector<CString>& paths, bool oneFolder)
{
    QStringList absolute;
    for (const CString& path : paths) {
        const QFileInfo info(ToQt(path));
        if ((m_ofn.Flags & (OFN_FILEMUSTEXIST | OFN_ALLOWMULTISELECT)) && !(info.exists() && info.isFile()))
            return false;
        absolute << QDir::cleanPath(info.absoluteFilePath());
    }
    if (absolute.size() > 1 && !(m_ofn.Flags & OFN_ALLOWMULTISELECT))
        return false;

    std::string content;
    QString folder = QFileInfo(absolute.front()).absolutePath();
    if (!oneFolder) {
        // The deepest folder that holds every path.
        for (const QString& path : absolute)
            while (folder != QStringLiteral("/") && !path.startsWith(folder + u'/'))
                folder = QFileInfo(folder).absolutePath();
    }
    if (absolute.size() == 1) {
        content = absolute.front().toUtf8().toStdString();
        content.push_back('\0');
    } else {
        content = folder.toUtf8().toStdString();
        content.push_back('\0');
        const QDir base(folder);
        for (const QString& path : absolute) {
            if (oneFolder && QFileInfo(path).absolutePath() != folder)
                return false;  // One dialog chooses in one folder.
            content += base.relativeFilePath(path).toUtf8().toStdString();
            content.push_back('\0');
        }
    }
    content.push_back('\0');
    if (m_pSelection && content.size() > m_ofn.nMaxFile) {
        m_ofn.lpstrFile = m_pSelection->GetBufferSetLength(static_cast<int>(content.size()));
        m_ofn.nMaxFile = static_cast<DWORD>(content.size());
    }
    if (!m_ofn.lpstrFile || content.size() > m_ofn.nMaxFile)
        return false;

    std::memcpy(m_ofn.lpstrFile, content.data(), content.size());
    if (m_ofn.lpstrFileTitle && m_ofn.nMaxFileTitle > 0) {
        const std::string title = QFileInfo(absolute.front()).fileName().toUtf8().toStdString();
        const size_t length = std::min<size_t>(title.size(), m_ofn.nMaxFileTitle - 1);
        std::memcpy(m_ofn.lpstrFileTitle, title.data(), length);
        m_ofn.lpstrFileTitle[length] = '\0';
    }
    // A choice the user made in the dialog moves the current directory there; one the
    // program makes does not.
    if (oneFolder && !(m_ofn.Flags & OFN_NOCHANGEDIR))
        (void)::chdir(folder.toUtf8().constData());
    return true;
}

POSITION CFileDialog::GetStartPosition() const
{
    return reinterpret_cast<POSITION>(m_ofn.lpstrFile);
}

CString CFileDialog::GetNextPathName(POSITION& pos) const
{
    const char* start = m_ofn.lpstrFile;
    const char* end = start + m_ofn.nMaxFile;
    const char* at = reinterpret_cast<const char*>(pos);
    if (!at || !start || at < start || at >= end) {
        pos = nullptr;
        return CString();
    }
    const auto stringAt = [end](const char* from) { return std::string(from, strnlen(from, static_cast<size_t>(end - from))); };

    const std::string first = stringAt(start);
    const char* afterFirst = start + first.size() + 1;
    const bool several = (m_ofn.Flags & OFN_ALLOWMULTISELECT) && afterFirst < end && *afterFirst != '\0';
    if (!several) {
        pos = nullptr;
        return CString(first);
    }
    if (at == start)
        at = afterFirst;
    const std::string name = stringAt(at);
    const char* next = at + name.size() + 1;
    pos = (next < end && *next != '\0') ? reinterpret_cast<POSITION>(const_cast<char*>(next)) : nullptr;
    std::string path = first;
    if (path.empty() || path.back() != '/')
        path += '/';
    return CString(path + name);
}

CString CFileDialog::GetPathName() const
{
    return FirstString();
}
