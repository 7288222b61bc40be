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
#include "FileDialogSystem.h"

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
        QString description = parts[i];
        QString patterns = parts[i + 1];
        // A description that ends in its patterns, as Windows shows them, names them once.
        if (const QString shown = QStringLiteral(" (%1)").arg(patterns); description.endsWith(shown))
            description.chop(shown.size());
        patterns.replace(u';', u' ');
        filters << QStringLiteral("%1 (%2)").arg(description, patterns.simplified());
    }
    return filters;
}

}  // namespace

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

bool AfxSelectionPath(const CString& path, bool mustExist, std::string& full)
{
    const QFileInfo info(ToQt(path));
    if (mustExist && !(info.exists() && info.isFile()))
        return false;
    full = QDir::cleanPath(info.absoluteFilePath()).toUtf8().toStdString();
    return true;
}

std::string AfxSelectionFolder(const std::string& full)
{
    return QFileInfo(QString::fromUtf8(full)).absolutePath().toUtf8().toStdString();
}

bool AfxIsRootFolder(const std::string& folder)
{
    return folder == "/";
}

void AfxChangeDirectory(const std::string& folder)
{
    (void)::chdir(folder.c_str());
}
