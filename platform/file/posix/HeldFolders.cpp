#include "HeldFolders.h"

#include <map>
#include <mutex>

namespace {

// Batches may run on several threads at once.
std::mutex g_lock;

std::map<std::string, std::weak_ptr<CHeldFolder>>& Folders()
{
    static std::map<std::string, std::weak_ptr<CHeldFolder>> folders;
    return folders;
}

}  // namespace

std::shared_ptr<CHeldFolder> AfxFindHeldFolder(const std::string& name)
{
    const std::lock_guard<std::mutex> hold(g_lock);
    auto& folders = Folders();
    const auto known = folders.find(name);
    if (known == folders.end())
        return nullptr;
    std::shared_ptr<CHeldFolder> folder = known->second.lock();
    if (!folder)
        folders.erase(known);
    return folder;
}

void AfxRememberHeldFolder(const std::string& name, const std::shared_ptr<CHeldFolder>& folder)
{
    const std::lock_guard<std::mutex> hold(g_lock);
    auto& folders = Folders();
    // Folders no rewrite holds any more go as new ones come, so that the names stay few.
    if (folders.size() >= 64)
        std::erase_if(folders, [](const auto& entry) { return entry.second.expired(); });
    folders[name] = folder;
}
