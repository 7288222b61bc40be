#include "BatchRun.h"

#include "PaletteFilter.h"
#include "WorkingImage.h"

namespace {

std::vector<FileOutcome> g_outcomes;

FileOutcome OutcomeOf(ImageLoadError error)
{
    switch (error) {
    case ImageLoadError::TooSmall:
        return FileOutcome::TooSmall;
    case ImageLoadError::Unsupported:
        return FileOutcome::Unsupported;
    default:
        return FileOutcome::OpenFailed;
    }
}

}  // namespace

BatchResult RunBatch(const std::vector<CString>& paths, const Palette& palette)
{
    std::int32_t filtered = 0;
    std::int32_t writeFailed = 0;
    std::int32_t loadFailed = 0;
    g_outcomes.clear();
    g_outcomes.reserve(paths.size());
    for (const CString& path : paths) {
        if (const ImageLoadError error = LoadWorkingImage(path); error != ImageLoadError::None) {
            ++loadFailed;
            g_outcomes.push_back(OutcomeOf(error));
            continue;
        }
        SetFilterSettings(palette.bytes, kPaletteSearchCount);
        FilterWorkingImage();
        if (SaveWorkingImage(path)) {
            ++filtered;
            g_outcomes.push_back(FileOutcome::Filtered);
        } else {
            ++writeFailed;
            g_outcomes.push_back(FileOutcome::WriteFailed);
        }
    }
    return BatchResult{filtered, writeFailed + loadFailed};
}

const std::vector<FileOutcome>& GetBatchOutcomes()
{
    return g_outcomes;
}

CString FormatBatchSummary(const BatchResult& result)
{
    CString summary;
    summary.Format("%d file(s) successfully filtered, %d error(s).", result.filtered, result.errors);
    return summary;
}
