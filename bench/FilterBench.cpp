// The filter against memory speed, on one 8000 x 6000 picture (144 MB of pixels): the fast
// FilterWorkingImage, the same filter counting what each pixel took (what -v pays for), the
// plain per-pixel FilterPixel walk it replaces, and memcpy of the same buffer. Each filter run starts from the same pixels, restored outside the timing. At the
// end the medians of the repetitions are compared.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchImage.h"
#include "FilterPath.h"
#include "PaletteFilter.h"
#include "WorkingImage.h"

namespace {

constexpr std::uint32_t kWidth = 8000;
constexpr std::uint32_t kHeight = 6000;

struct Buffers {
    std::uint8_t palette[kBenchPaletteSize];
    std::size_t size = 0;
    std::unique_ptr<BYTE[]> original;
    std::unique_ptr<BYTE[]> copy;
};

Buffers& Shared()
{
    static Buffers buffers = [] {
        Buffers b;
        MakeBenchPalette(b.palette);
        WorkingImage& image = MutableWorkingImage();
        image.width = kWidth;
        image.height = kHeight;
        image.stride = static_cast<std::int32_t>((kWidth * 3 + 3) / 4 * 4);
        image.rowOffset = 0;
        image.pixelSize = static_cast<std::uint32_t>(image.stride) * kHeight;
        b.size = image.pixelSize;
        b.original.reset(new BYTE[b.size]);
        b.copy.reset(new BYTE[b.size]);
        image.pixels.reset(new BYTE[b.size]);
        FillBenchPixels(b.original.get(), kWidth, kHeight, image.stride, b.palette, 2026);
        // Touch every page before any timing starts.
        std::memcpy(b.copy.get(), b.original.get(), b.size);
        std::memcpy(image.pixels.get(), b.original.get(), b.size);
        return b;
    }();
    SetFilterSettings(buffers.palette, kPaletteSearchCount);
    return buffers;
}

void Restore(benchmark::State& state, Buffers& b)
{
    state.PauseTiming();
    std::memcpy(MutableWorkingImage().pixels.get(), b.original.get(), b.size);
    state.ResumeTiming();
}

void BM_FilterWorkingImage(benchmark::State& state)
{
    Buffers& b = Shared();
    SelectFilterPath(FastestFilterPath());
    state.SetLabel(FilterPathName(SelectedFilterPath()));
    for (auto _ : state) {
        Restore(state, b);
        FilterWorkingImage();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(b.size));
}

// The filter that also counts what each pixel took.
void BM_FilterWorkingImageCounted(benchmark::State& state)
{
    Buffers& b = Shared();
    std::uint64_t matched = 0;
    for (auto _ : state) {
        Restore(state, b);
        matched = FilterWorkingImageCounted().Matched();
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(matched);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(b.size));
}

// Each path the processor has, forced, to show what each one gains.
void BM_FilterWorkingImageOnPath(benchmark::State& state, FilterPath path)
{
    Buffers& b = Shared();
    SelectFilterPath(path);
    for (auto _ : state) {
        Restore(state, b);
        FilterWorkingImage();
        benchmark::ClobberMemory();
    }
    SelectFilterPath(FastestFilterPath());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(b.size));
}

// The plain walk: every pixel through FilterPixel.
void BM_FilterPixelLoop(benchmark::State& state)
{
    Buffers& b = Shared();
    const WorkingImage& image = GetWorkingImage();
    for (auto _ : state) {
        Restore(state, b);
        BYTE* rows = image.pixels.get() + image.rowOffset;
        for (std::uint32_t row = 0; row < image.height; ++row) {
            BYTE* pixel = rows + static_cast<std::size_t>(row) * static_cast<std::size_t>(image.stride);
            for (std::uint32_t column = 0; column < image.width; ++column, pixel += 3)
                FilterPixel(pixel);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(b.size));
}

void BM_Memcpy(benchmark::State& state)
{
    Buffers& b = Shared();
    for (auto _ : state) {
        std::memcpy(b.copy.get(), b.original.get(), b.size);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(b.size));
}

// Prints as usual, and keeps every repetition's time per iteration for the comparison.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                m_times[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
    }

    // The median time of a benchmark, or 0 when it did not run.
    double Median(const std::string& name) const
    {
        const auto found = m_times.find(name);
        if (found == m_times.end() || found->second.empty())
            return 0;
        std::vector<double> times = found->second;
        std::sort(times.begin(), times.end());
        const std::size_t middle = times.size() / 2;
        return times.size() % 2 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
    }

private:
    std::map<std::string, std::vector<double>> m_times;
};

void Register(const char* name, void (*function)(benchmark::State&))
{
    benchmark::RegisterBenchmark(name, function)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
}

}  // namespace

int main(int argc, char** argv)
{
    // Repetitions interleaved in random order, so that load from elsewhere on the machine
    // falls on every benchmark alike; any flag given on the command line overrides these.
    std::vector<char*> args{argv[0]};
    std::string repetitions = "--benchmark_repetitions=5";
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.push_back(repetitions.data());
    args.push_back(interleave.data());
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;

    Register("BM_FilterWorkingImage", BM_FilterWorkingImage);
    Register("BM_FilterWorkingImageCounted", BM_FilterWorkingImageCounted);
    Register("BM_FilterPixelLoop", BM_FilterPixelLoop);
    Register("BM_Memcpy", BM_Memcpy);
    for (FilterPath path : kFilterPaths)
        if (IsFilterPathAvailable(path))
            benchmark::RegisterBenchmark((std::string("BM_FilterWorkingImage_") + FilterPathName(path)).c_str(),
                                         BM_FilterWorkingImageOnPath, path)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MinTime(0.5);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double fast = reporter.Median("BM_FilterWorkingImage");
    const double reference = reporter.Median("BM_FilterPixelLoop");
    const double copy = reporter.Median("BM_Memcpy");
    const double counted = reporter.Median("BM_FilterWorkingImageCounted");
    std::printf("\nmedians of the repetitions, %s path:\n", FilterPathName(FastestFilterPath()));
    if (fast > 0 && copy > 0)
        std::printf("filter/memcpy time ratio: %.2f\n", fast / copy);
    if (counted > 0 && copy > 0)
        std::printf("counting filter/memcpy time ratio: %.2f\n", counted / copy);
    if (fast > 0 && reference > 0)
        std::printf("fast/reference speedup: %.1f\n", reference / fast);
    return 0;
}
