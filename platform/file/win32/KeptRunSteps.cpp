#include "KeptRunSteps.h"

#include <windows.h>

#include "SystemSteps.h"

// Windows keeps no originals yet: each step says the system does not do it, so that a run
// tells once how many of its files cannot be undone, and why.

namespace {

template <class T>
T NotDone(T answer)
{
    ::SetLastError(ERROR_NOT_SUPPORTED);
    return answer;
}

}  // namespace

CFileHandle AfxMakeRunFolder(AfxFileHandle, const std::string&, std::string&)
{
    return NotDone(CFileHandle());
}

CFileHandle AfxOpenRunFolder(AfxFileHandle, const std::string&)
{
    return NotDone(CFileHandle());
}

std::vector<std::string> AfxEntriesOf(AfxFileHandle)
{
    return {};
}

bool AfxLinkEntry(AfxFileHandle, const std::string&, AfxFileHandle, const std::string&)
{
    return NotDone(false);
}

bool AfxLastFailureWasAcrossVolumes()
{
    return false;
}

bool AfxEntryStatus(AfxFileHandle, const std::string&, CFileIdentity&, CChangeStamp&)
{
    return NotDone(false);
}

std::uint64_t AfxFreeBytesOf(AfxFileHandle)
{
    return 0;
}

void AfxRemoveEntries(AfxFileHandle folder, const std::vector<std::string>& names)
{
    for (const std::string& name : names)
        AfxRemoveEntry(folder, name, kNoFileHandle);
}

struct CBackgroundWork::Thread {};

void CBackgroundWork::Start(std::function<void()> work)
{
    work();
}

void CBackgroundWork::Wait() {}

bool AfxRemoveEmptyFolder(AfxFileHandle, const std::string&)
{
    return NotDone(false);
}

std::vector<std::string> AfxCreateRecords(AfxFileHandle folder, const std::vector<std::pair<std::string, std::string>>& prefixAndText)
{
    std::vector<std::string> names;
    for (const auto& [prefix, text] : prefixAndText) {
        std::string name;
        names.push_back(AfxCreateBackupRecord(folder, "", prefix, text, name).IsOpen() ? name : std::string());
    }
    return names;
}

bool AfxHoldRecord(AfxFileHandle)
{
    return NotDone(false);
}
