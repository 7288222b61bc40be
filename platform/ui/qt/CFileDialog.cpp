#include "CFileDialog.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "AfxModal.h"
#include "AfxQt.h"
#include "CWinApp.h"
#include "CWnd.h"
#include "FileDialogSystem.h"

namespace {

QString ToQt(const std::string& text)
{
    return QString::fromUtf8(text);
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

// Names are bytes here, as the system gives them, and Qt's QString cannot hold a name that is
// not UTF-8: it shows such a byte as U+FFFD, and a path made of what it shows leads to another
// file, or none. So a path crosses into Qt only to be shown, and what the dialog chose is found
// again among the folder's real names (NameBytes).

bool IsFolder(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsRegularFile(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool Exists(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Whether Qt shows bytes as exactly what they are.
bool ShowsAsItIs(const std::string& bytes)
{
    return QString::fromUtf8(bytes).toUtf8().toStdString() == bytes;
}

// The folder part and the name of a path; the folder of "/x" is "/".
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// shown with its escapes (\xE9, \\) taken back to the bytes they stand for, as the dialog's
// messages print a name; empty when it holds none or a malformed one.
std::string Unescaped(const std::string& shown)
{
    std::string bytes;
    bool any = false;
    for (size_t at = 0; at < shown.size(); ++at) {
        if (shown[at] != '\\') {
            bytes += shown[at];
            continue;
        }
        if (at + 1 < shown.size() && shown[at + 1] == '\\') {
            bytes += '\\';
            ++at;
        } else if (at + 3 < shown.size() && shown[at + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(shown[at + 2])) &&
                   std::isxdigit(static_cast<unsigned char>(shown[at + 3]))) {
            bytes += static_cast<char>(std::stoi(shown.substr(at + 2, 2), nullptr, 16));
            at += 3;
        } else {
            return std::string();
        }
        any = true;
    }
    return any ? bytes : std::string();
}

// The real path behind a path that Qt shows: itself where it exists as Qt spells it; else, in
// the real folder, the one name that Qt shows the same way, or the name its escapes stand for.
// Where two names look alike to Qt and neither is spelt as shown, the path stays as Qt spells
// it, which leads to no file.
std::string NameBytes(const QString& shown)
{
    const std::string spelt = shown.toUtf8().toStdString();
    if (spelt.empty() || Exists(spelt))
        return spelt;
    const size_t slash = spelt.rfind('/');
    if (slash == std::string::npos)
        return spelt;
    const std::string folder = slash == 0 ? std::string("/") : NameBytes(shown.left(shown.lastIndexOf(u'/')));
    const std::string prefix = folder == "/" ? folder : folder + '/';
    const std::string name = spelt.substr(slash + 1);
    if (const std::string unescaped = Unescaped(name); !unescaped.empty() && Exists(prefix + unescaped))
        return prefix + unescaped;
    const QString shownName = QString::fromUtf8(name);
    std::string found;
    int matches = 0;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            if (QString::fromUtf8(entry->d_name) == shownName && ++matches == 1)
                found = entry->d_name;
        }
        ::closedir(dir);
    }
    return prefix + (matches == 1 ? found : name);
}

// The deepest folder of path, itself included, that Qt can be given as it is.
std::string ShownFolder(std::string path)
{
    while (path != "/" && path != "." && !(ShowsAsItIs(path) && IsFolder(path)))
        path = FolderOf(path);
    return path;
}

// Qt's own dialog, but a chosen name that Qt cannot spell is found among the real ones before
// Qt's check that it exists would refuse it.
class CQtFileDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    // The real paths of the choice, once the dialog took one that Qt cannot spell.
    const std::vector<CString>& RealChoice() const { return m_realChoice; }

    void accept() override
    {
        const QStringList shown = selectedFiles();
        if ((fileMode() == ExistingFile || fileMode() == ExistingFiles) && !shown.isEmpty()) {
            std::vector<CString> real;
            bool spelt = true;
            for (const QString& path : shown) {
                const std::string bytes = NameBytes(path);
                if (!IsRegularFile(bytes)) {
                    real.clear();
                    break;
                }
                spelt = spelt && bytes == path.toUtf8().toStdString();
                real.emplace_back(bytes);
            }
            if (!real.empty() && !spelt) {
                m_realChoice = std::move(real);
                QDialog::accept();
                return;
            }
        }
        QFileDialog::accept();
    }

private:
    std::vector<CString> m_realChoice;
};

// Opens at the first string of the selection, a file or a folder, or else at the initial folder.
void OpenAt(QFileDialog& dialog, const CString& selection, const char* initialDir)
{
    const std::string& first = selection.str();
    if (!first.empty() && IsFolder(first)) {
        dialog.setDirectory(ToQt(ShownFolder(first)));
    } else if (!first.empty()) {
        const std::string folder = FolderOf(first);
        const std::string shownFolder = ShownFolder(folder);
        dialog.setDirectory(ToQt(shownFolder));
        if (shownFolder == folder)
            dialog.selectFile(ToQt(NameOf(first)));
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
    CQtFileDialog dialog(AfxWidgetOf(owner));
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
    } else if (!dialog.RealChoice().empty()) {
        paths = dialog.RealChoice();
    } else {
        for (const QString& path : dialog.selectedFiles())
            paths.emplace_back(NameBytes(path));
    }
    if (paths.empty() || !WriteSelection(paths, true))
        return IDCANCEL;
    return IDOK;
}

bool AfxSelectionPath(const CString& path, bool mustExist, std::string& full)
{
    // In bytes throughout: a name that is not UTF-8 stays the name it is.
    const std::string& given = path.str();
    if (mustExist && !IsRegularFile(given))
        return false;
    std::string absolute = given;
    if (absolute.empty() || absolute.front() != '/') {
        char* current = ::getcwd(nullptr, 0);
        if (!current)
            return false;
        absolute = std::string(current) + '/' + absolute;
        std::free(current);
    }
    // Cleaned as Qt cleans a path: no empty or "." names, and ".." takes the name before it.
    std::vector<std::string> names;
    for (size_t at = 1; at <= absolute.size();) {
        const size_t end = std::min(absolute.find('/', at), absolute.size());
        const std::string name = absolute.substr(at, end - at);
        if (name == "..") {
            if (!names.empty())
                names.pop_back();
        } else if (!name.empty() && name != ".") {
            names.push_back(name);
        }
        at = end + 1;
    }
    full.clear();
    for (const std::string& name : names)
        full += '/' + name;
    if (full.empty())
        full = "/";
    return true;
}

std::string AfxSelectionFolder(const std::string& full)
{
    return FolderOf(full);
}

bool AfxIsRootFolder(const std::string& folder)
{
    return folder == "/";
}

void AfxChangeDirectory(const std::string& folder)
{
    // A folder that cannot be entered leaves the current one as it was, as on Windows.
    if (::chdir(folder.c_str()) != 0)
        return;
}
