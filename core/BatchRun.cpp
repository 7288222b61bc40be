/*
 * Runs the filter over a list of paths through one ImageRewriter and tallies what happened. Before
 * the first path it deals with rewrites that killed runs left half-done. It then checks or
 * rewrites each path in turn, records its outcome, and finally commits. The report, revise and
 * foretell lambdas share the record, the rewriter and the current path. After each file and after
 * Commit, outcomes the rewriter has revised replace the recorded ones. On an exception the record
 * is cut back to the files before the failing one, and the exception passes on.
 */
#include "BatchRun.h"
#include "Translation.h"
#include "UndoForecast.h"

#include <algorithm>
#include <memory>

BatchResult RunBatch(const std::vector<CString>& paths, const Palette& palette, std::vector<FileResult>* outcomes,
                     const BatchOptions& options)
{
    std::vector<FileResult> seen;
    // Without a caller's vector, the local one still collects outcomes for the tallies at the end.
    std::vector<FileResult>& record = outcomes ? *outcomes : seen;
    record.clear();
    record.reserve(paths.size());
    std::unique_ptr<CKeptRun> keep;
    // Originals are kept only in a real in-place run: a dry run writes nothing, and a copy to an
    // output folder overwrites nothing.
    if (options.keepOriginals && !options.dryRun && options.outputFolder.empty()) {
        keep = std::make_unique<CKeptRun>(kHiddenFileTag, options.paletteName);
        keep->OnDropped(options.dropped);
    }
    ImageRewriter rewriter(palette);
    rewriter.KeepOriginalsIn(keep.get());
    // The output folder is held from the start: the name is not looked up again.
    if (!options.outputFolder.empty())
        if (const long error = rewriter.SetOutputFolder(options.outputFolder, paths); error != 0)
            throw CFileException::FromOsError(static_cast<int>(error), CString(options.outputFolder));
    rewriter.CountMatches(options.countMatches);
    const char* current = nullptr;
    std::uint64_t before = 0;  // Bytes done before the current file.
    const auto report = [&] {
        if (!options.progress)
            return;
        // filesSettled is clamped to the outcomes recorded so far, so it never claims more than
        // filesDone.
        BatchProgress progress{record.size(), paths.size(), std::min(rewriter.Settled(), record.size()), rewriter.BytesDone(), current};
        // Per-file bytes appear only once the current file has moved the count past its start. For
        // example, before = 1000 and BytesDone 1600 give currentDone 600; until then both fields
        // stay 0.
        if (current && rewriter.BytesDone() > before) {
            progress.currentDone = rewriter.BytesDone() - before;
            progress.currentLength = rewriter.CurrentLength();
        }
        options.progress(progress);
    };
    if (options.progress)
        rewriter.SetPieceReport(report);
    // Outcomes that changed once their files went in place replace what was first told.
    const auto revise = [&] {
        // A revision for an index not yet in the record is dropped.
        for (auto& [file, revised] : rewriter.TakeRevisions())
            if (file < record.size())
                record[file] = std::move(revised);
    };
    std::unique_ptr<CUndoForecaster> forecaster;
    // A forecaster exists only where a real run would keep originals; otherwise foretell answers
    // from the options alone.
    if (options.dryRun && options.foretellUndo && options.keepOriginals && options.outputFolder.empty())
        forecaster = std::make_unique<CUndoForecaster>(kHiddenFileTag);
    // What the run would keep of a file it would filter, in the order it would keep them.
    const auto foretell = [&](FileResult& outcome) {
        if (!options.dryRun || !options.foretellUndo || outcome.outcome != FileOutcome::Filtered)
            return;
        if (!options.outputFolder.empty()) {
            outcome.undo = UndoForecast::copiesOnly;
        } else if (!forecaster) {
            outcome.undo = UndoForecast::keepNone;
        } else {
            outcome.undo = forecaster->Next(rewriter.CurrentLength());
            if (outcome.undo == UndoForecast::noBackupFolder)
                outcome.backupFolder = forecaster->BackupFolder();
        }
    };
    BatchResult result;
    // Before any file: what killed runs left half-done is put right first.
    for (CInterruptedRewrite& note : AfxUndoInterruptedRewrites(kHiddenFileTag, options.dryRun)) {
        if (options.interrupted)
            options.interrupted(note);
        result.interrupted.push_back(std::move(note));
    }
    try {
        for (const CString& path : paths) {
            if (options.stop && options.stop())
                break;
            current = path;
            // before is taken ahead of the report, so that the file's own progress starts at 0.
            before = rewriter.BytesDone();
            report();
            record.push_back(options.dryRun ? rewriter.Check(path) : rewriter.Rewrite(path));
            foretell(record.back());
            revise();
        }
        // The revise after Commit picks up outcomes that changed as the last files went in place.
        rewriter.Commit();
        revise();
    } catch (...) {
        revise();
        // min keeps a FailedFile past the end of the record from growing it.
        record.resize(std::min(record.size(), rewriter.FailedFile()));
        throw;
    }
    // The closing report has no current path, which marks the run as over.
    current = nullptr;
    report();
    if (keep)
        result.notUndoable = keep->NotUndoable();
    // A Duplicate counts as neither; every other outcome that is not Filtered is an error.
    for (const FileResult& outcome : record) {
        if (outcome.outcome == FileOutcome::Filtered)
            ++result.filtered;
        else if (outcome.outcome != FileOutcome::Duplicate)
            ++result.errors;
    }
    return result;
}

CString FormatBatchSummary(const BatchResult& result)
{
    CString summary;
    summary.Format(AfxTr("%d file(s) successfully filtered, %d error(s)."), result.filtered, result.errors);
    return summary;
}

CString FormatDryRunSummary(const BatchResult& result)
{
    CString summary;
    summary.Format(AfxTr("%d file(s) would be filtered, %d error(s)."), result.filtered, result.errors);
    return summary;
}
