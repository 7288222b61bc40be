#include "UndoForecast.h"

#include <filesystem>
#include <system_error>

#include "CBackupFolder.h"
#include "KeptRunSteps.h"
#include "KeptRuns.h"
#include "SystemSteps.h"

namespace {

// The free space where the backup folder is, or would be made: a missing folder is made on the
// file system of the nearest folder above it that exists.
std::uint64_t FreeBytesFor(const std::string& folder)
{
    if (CFileHandle open = AfxOpenPrivateFolder(folder); open.IsOpen())
        return AfxFreeBytesOf(open.Get());
    const std::u8string utf8(folder.begin(), folder.end());
    std::error_code failed;
    for (std::filesystem::path at(utf8); !at.empty(); at = at.parent_path()) {
        if (std::filesystem::is_directory(at, failed)) {
            const std::filesystem::space_info space = std::filesystem::space(at, failed);
            return failed ? 0 : static_cast<std::uint64_t>(space.available);
        }
        if (at == at.parent_path())
            break;
    }
    return 0;
}

}  // namespace

CUndoForecaster::CUndoForecaster(const std::string& tag)
{
    const CBackupFolderRefusal refusal = AfxCheckBackupFolder(tag);
    if (refusal.failure.Failed()) {
        m_usable = false;
        m_backupFolder = refusal.strFolder;
        return;
    }
    m_limit = FreeBytesFor(AfxBackupPlaceOf(tag).folder) / 100 * kKeptSpacePercent;
    // Every run that is over may be dropped to make room; one under way may not.
    for (const CKeptRunSummary& run : AfxListKeptRuns(tag))
        if (run.live)
            m_heldByLive += run.bytes;
}

UndoForecast CUndoForecaster::Next(std::uint64_t length)
{
    if (!m_usable)
        return UndoForecast::noBackupFolder;
    if (m_heldByLive + m_kept + length > m_limit)
        return UndoForecast::overLimit;
    m_kept += length;
    return UndoForecast::undoable;
}
