#include "HiddenFiles.h"

#include "FileSteps.h"

namespace {

constexpr std::size_t kRandomPart = 6;

// The hidden names in the folder, by everything but their random part.
std::multimap<std::string, std::string> ReadHiddenNames(HANDLE folder, const std::string& tag)
{
    std::multimap<std::string, std::string> names;
    std::string path;
    if (!AfxFinalPath(folder, path))
        return names;
    WIN32_FIND_DATAW found {};
    // Read through the folder's name, which cannot change while the folder is held.
    const HANDLE listing = ::FindFirstFileExW(AfxWide(path + "\\." + "*").c_str(), FindExInfoBasic, &found,
                                             FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (listing == INVALID_HANDLE_VALUE)
        return names;
    const std::string mark = "." + tag + "-";
    do {
        const std::string name = AfxNarrow(found.cFileName, wcslen(found.cFileName));
        if (name.size() > 1 + mark.size() + kRandomPart && name[0] == '.' && name.find(mark) != std::string::npos)
            names.emplace(name.substr(0, name.size() - kRandomPart), name);
    } while (::FindNextFileW(listing, &found));
    ::FindClose(listing);
    return names;
}

bool Delete(HANDLE file)
{
    FILE_DISPOSITION_INFO disposition {};
    disposition.DeleteFile = TRUE;
    return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

}  // namespace

std::vector<std::string> CHiddenFileIndex::Take(AfxFileHandle folder, const std::string& prefix)
{
    CFileStatus status;
    if (!AfxStatusOfHandle(folder, status))
        return {};
    const CFileIdentity key = status.identity;
    auto known = m_folders.find(key);
    if (known == m_folders.end())
        known = m_folders.emplace(key, ReadHiddenNames(folder, m_tag)).first;
    std::vector<std::string> names;
    const auto [first, last] = known->second.equal_range(prefix);
    for (auto at = first; at != last; ++at)
        names.push_back(at->second);
    known->second.erase(first, last);
    return names;
}

std::string AfxHiddenPrefix(const std::string& leaf, const std::string& tag, std::uint64_t original)
{
    // Keeps the hidden name within the 255 characters of a name whatever the original's is.
    return "." + leaf.substr(0, 200) + "." + tag + "-" + (original ? std::to_string(original) : std::string("new")) + "-";
}

std::vector<std::string> AfxRemoveLeftovers(AfxFileHandle folder, const std::string& folderPath, const std::string& tag,
                                            const std::string& prefix, std::uint64_t length, CHiddenFileIndex* index)
{
    // Whoever writes a hidden file for this original holds the original exclusively, as the
    // caller does now, and keeps the hidden file open: one that opens unshared is left over.
    std::vector<std::string> stuck;
    CHiddenFileIndex once(tag);
    for (const std::string& name : (index ? index : &once)->Take(folder, prefix)) {
        HANDLE file = AfxOpenEntry(folderPath + name, GENERIC_READ | GENERIC_WRITE | DELETE, 0);
        if (file == INVALID_HANDLE_VALUE)
            continue;
        CFileStatus status;
        const bool plain = AfxStatusOfHandle(file, status) && ::GetFileType(file) == FILE_TYPE_DISK &&
                           !(status.mode & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) && status.stamp.length <= length;
        if (plain && !Delete(file)) {
            // A folder that lets nothing be removed: the copy at least gives its space back.
            AfxSetLength(file, 0);
            stuck.push_back(folderPath + name);
        }
        ::CloseHandle(file);
    }
    return stuck;
}
