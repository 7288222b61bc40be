#include "BatchRun.h"

BatchResult RunBatch(const std::vector<CString>& paths, const Palette& palette, std::vector<FileResult>* outcomes)
{
    std::vector<FileResult> seen;
    std::vector<FileResult>& record = outcomes ? *outcomes : seen;
    record.clear();
    record.reserve(paths.size());
    ImageRewriter rewriter(palette);
    try {
        for (const CString& path : paths)
            record.push_back(rewriter.Rewrite(path));
        rewriter.Commit();
    } catch (...) {
        record.resize(std::min(record.size(), rewriter.FailedFile()));
        throw;
    }
    BatchResult result;
    for (const FileResult& outcome : record)
        ++(outcome.outcome == FileOutcome::Filtered ? result.filtered : result.errors);
    return result;
}

CString FormatBatchSummary(const BatchResult& result)
{
    CString summary;
    summary.Format("%d file(s) successfully filtered, %d error(s).", result.filtered, result.errors);
    return summary;
}
