#include "HiddenFiles.h"

#include <algorithm>

#include "SystemSteps.h"

namespace {

constexpr std::size_t kRandomPart = 6;

// The hidden names of rewrites of tag in the folder, by everything but their random part.
std::multimap<std::string, std::string> ReadHiddenNames(AfxFileHandle folder, const std::string& tag)
{
    std::multimap<std::string, std::string> names;
    const std::string mark = "." + tag + "-";
    for (const std::string& name : AfxDotNamesIn(folder))
        if (name.size() > 1 + mark.size() + kRandomPart && name[0] == '.' && name.find(mark) != std::string::npos)
            names.emplace(name.substr(0, name.size() - kRandomPart), name);
    return names;
}

}  // namespace

std::vector<std::string> CHiddenFileIndex::Take(AfxFileHandle folder, const std::string& prefix)
{
    CFileIdentity key;
    if (!AfxIdentityOfHandle(folder, key))
        return {};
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
    // Keeps the hidden name within the 255 bytes (on Windows, characters) of a name, whatever
    // the original's name is.
    return "." + leaf.substr(0, 200) + "." + tag + "-" + (original ? std::to_string(original) : std::string("new")) + "-";
}

std::vector<std::string> AfxRemoveLeftovers(AfxFileHandle folder, const std::string& folderPath, const std::string& tag,
                                            const std::string& prefix, std::uint64_t length, AfxFileHandle original,
                                            CHiddenFileIndex* index)
{
    // Asked only once a name looks like a leftover, which most files never meet.
    std::vector<std::string> owners;
    const auto isOurs = [&](AfxFileHandle file) {
        if (owners.empty()) {
            owners = AfxRunningUserOwners();
            owners.push_back(AfxOwnerOfHandle(original));
        }
        const std::string owner = AfxOwnerOfHandle(file);
        return !owner.empty() && std::find(owners.begin(), owners.end(), owner) != owners.end();
    };
    // Whoever writes a hidden file for this original holds the original exclusively, as the
    // caller does now, and keeps the hidden file held: one that can be held is left over.
    std::vector<std::string> stuck;
    CHiddenFileIndex once(tag);
    for (const std::string& name : (index ? index : &once)->Take(folder, prefix)) {
        const CFileHandle file = AfxOpenLeftover(folder, folderPath, name);
        if (!file.IsOpen())
            continue;
        CFileIdentity identity;
        std::uint64_t size = 0;
        // A file that only looks like a leftover is longer, not a plain file, or someone else's.
        if (!AfxRegularFileStatus(file.Get(), identity, size) || size > length || !isOurs(file.Get()) ||
            !AfxHoldLeftover(file.Get()))
            continue;
        if (AfxRemoveEntry(folder, name, file.Get()))
            continue;
        // An append-only folder, say: the copy at least gives its space back, and is told.
        AfxEmptyLeftover(folder, name, file.Get(), identity);
        stuck.push_back(folderPath + name);
    }
    return stuck;
}
