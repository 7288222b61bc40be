#include "UndoRun.h"

#include <algorithm>
#include <memory>

#include "CFile.h"
#include "CReplacementFile.h"
#include "ContentHash.h"
#include "SystemSteps.h"
#include "Translation.h"

namespace {

constexpr UINT kUndoPiece = 1u << 20;

// Hashes what is left of file from its position to its end.
std::uint64_t HashOfRest(CFile& file, BYTE* piece)
{
    CContentHash hash;
    for (UINT got; (got = file.Read(piece, kUndoPiece)) > 0;)
        hash.Add(piece, got);
    return hash.Value();
}

std::uint64_t HashOfHandle(AfxFileHandle file, BYTE* piece)
{
    CContentHash hash;
    for (UINT got = 0; AfxReadSome(file, piece, kUndoPiece, got) && got > 0;)
        hash.Add(piece, got);
    return hash.Value();
}

FileResult Failure(FileOutcome outcome, const CFileException& error)
{
    return FileResult(outcome, error.Failure());
}

// rolledBack: this undo began by writing back the backup of an undo of this file that was
// killed, which gave the file the content the run left under a new change time.
UndoneFile Restore(CKeptRunAccess& access, const CKeptFile& kept, bool dryRun, bool rolledBack, BYTE* piece)
{
    UndoneFile done;
    done.path = kept.path;
    CFile current;
    CFileException error;
    if (!current.Open(kept.path.c_str(), CFile::typeBinary | CFile::modeRead | CFile::shareExclusive, &error)) {
        done.kind = UndoneFile::failed;
        done.failure = Failure(FileOutcome::OpenFailed, error);
        return done;
    }
    const CFileStatus& now = current.GetStatusAtOpen();
    const bool asLeft = now.identity == kept.after && now.stamp.length == kept.length && (now.stamp == kept.stamp || rolledBack) &&
                        HashOfRest(current, piece) == kept.hash;
    CFileHandle original = access.OpenKept(kept);
    if (!original.IsOpen()) {
        done.kind = UndoneFile::failed;
        done.failure = FileResult(FileOutcome::OpenFailed, CFileFailure::OfSystem(AfxLastSystemError()));
        return done;
    }
    if (!asLeft) {
        // An undo killed once the file had its original back left the record: the content tells.
        if (now.stamp.length == kept.keptLength) {
            current.Seek(0, CFile::begin);
            const std::uint64_t held = HashOfRest(current, piece);
            if (held == HashOfHandle(original.Get(), piece)) {
                // Closed first: a file held open cannot be removed everywhere.
                original.Reset();
                if (!dryRun)
                    access.Forget(kept);
                done.kind = dryRun ? UndoneFile::wouldRestore : UndoneFile::restored;
                return done;
            }
        }
        done.kind = UndoneFile::changed;
        return done;
    }
    if (dryRun) {
        done.kind = UndoneFile::wouldRestore;
        return done;
    }
    try {
        CReplacementFile replacement(kHiddenFileTag);
        if (!replacement.Open(current, &error)) {
            done.kind = UndoneFile::failed;
            done.failure = Failure(FileOutcome::WriteFailed, error);
            return done;
        }
        for (UINT got = 0; AfxReadSome(original.Get(), piece, kUndoPiece, got) && got > 0;)
            replacement.Write(piece, got);
        replacement.Commit();
    } catch (const CFileException& failure) {
        done.kind = UndoneFile::failed;
        done.failure = Failure(FileOutcome::WriteFailed, failure);
        return done;
    }
    original.Reset();
    access.Forget(kept);
    done.kind = UndoneFile::restored;
    return done;
}

bool IsUndoable(const CKeptRunSummary& run)
{
    return !run.live && !run.undone && !run.files.empty();
}

}  // namespace

std::optional<CKeptRunSummary> NextRunToUndo()
{
    const std::vector<CKeptRunSummary> runs = AfxListKeptRuns(kHiddenFileTag);
    for (auto run = runs.rbegin(); run != runs.rend(); ++run)
        if (IsUndoable(*run))
            return *run;
    return std::nullopt;
}

UndoResult UndoLastRun(const UndoOptions& options)
{
    UndoResult result;
    // As a run does: what killed rewrites left half-done, an undo's own among them, comes first.
    for (CInterruptedRewrite& note : AfxUndoInterruptedRewrites(kHiddenFileTag, options.dryRun)) {
        if (options.interrupted)
            options.interrupted(note);
        result.interrupted.push_back(std::move(note));
    }
    // What a killed run or undo left of its run, and no undo can use, goes first.
    if (!options.dryRun)
        AfxTidyKeptRuns(kHiddenFileTag);
    const std::vector<CKeptRunSummary> runs = AfxListKeptRuns(kHiddenFileTag);
    CKeptRunAccess access;
    for (auto run = runs.rbegin(); run != runs.rend(); ++run)
        if (IsUndoable(*run) && (options.folder.empty() || run->folder == options.folder) && access.Open(kHiddenFileTag, run->folder)) {
            result.found = true;
            result.run = *run;
            break;
        }
    if (!result.found)
        return result;
    std::unique_ptr<BYTE[]> piece(new BYTE[kUndoPiece]);
    bool left = false;
    bool stopped = false;
    for (const CKeptFile& kept : result.run.files) {
        if (options.stop && options.stop()) {
            stopped = true;
            break;
        }
        if (options.starting)
            options.starting(kept, static_cast<std::size_t>(result.restored + result.errors), result.run.files.size());
        const bool rolledBack = std::any_of(result.interrupted.begin(), result.interrupted.end(), [&](const CInterruptedRewrite& note) {
            return note.action == CInterruptedRewrite::restored && note.strFile.str() == kept.path;
        });
        const UndoneFile done = Restore(access, kept, options.dryRun, rolledBack, piece.get());
        if (done.kind == UndoneFile::restored || done.kind == UndoneFile::wouldRestore) {
            ++result.restored;
        } else {
            ++result.errors;
            left = true;
        }
        if (options.told)
            options.told(done);
    }
    // A stopped undo leaves the run as one still to undo, for the files it did not reach; those
    // it restored have no record left, and one whose removal a crash takes back is known by
    // its content.
    if (!options.dryRun && !stopped)
        access.Finish(left);
    return result;
}

CString FormatUndoSummary(const UndoResult& result, bool dryRun)
{
    CString summary;
    summary.Format(dryRun ? AfxTr("%d file(s) would be restored, %d error(s).") : AfxTr("%d file(s) restored, %d error(s)."),
                   result.restored, result.errors);
    return summary;
}
