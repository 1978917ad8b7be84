// The HDR merge on a generated 3 x 24-megapixel bracket (6000 x 4000, RGB,
// -2, 0 and +2 EV through a gamma-2.2 camera curve), 8- and 16-bit: the
// library's merge on one core, and the whole VelumetricCL job (TIFF files to
// a Radiance file) on one worker and on eight.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Velumetric25Lib.h"

namespace {

constexpr int kWidth = 6000, kHeight = 4000, kSpp = 3;
constexpr size_t kPixels = size_t(kWidth) * kHeight;
// These exposure factors have log2 values of -2, 0 and +2 EV, and the same array is handed to the
// merge as its factors.
const float kFactors[3] = {0.25f, 1.0f, 4.0f};

// A scene spanning about 13 stops: a vertical ramp, texture and a little
// noise, slightly different per channel; some of it clips in the brightest
// exposure and goes black in the darkest.
template <typename Sample>
std::vector<Sample> makeBracket() {
    constexpr int kMax = sizeof(Sample) == 2 ? 65535 : 255;
    constexpr int kSteps = 256;  // table steps per stop
    // Index i stands for radiance 2^(i / 256 - 16). For example, i = 4096 gives radiance 1, which
    // passes through the 1/2.2 power and the clip at 1 to land on kMax.
    constexpr int kRange = 32;   // stops covered by the table, from -16
    std::vector<Sample> curve(kRange * kSteps);
    for (size_t i = 0; i < curve.size(); ++i) {
        const double radiance = std::exp2(double(i) / kSteps - 16.0);
        const double v = std::min(1.0, std::pow(radiance, 1 / 2.2));
        curve[i] = static_cast<Sample>(v * kMax + 0.5);
    }
    // The three exposures lie one after another, each kPixels * kSpp samples long, in the order of
    // kFactors.
    std::vector<Sample> stack(3 * kPixels * kSpp);
    uint32_t noise = 12345;
    std::vector<float> stops(kPixels * kSpp);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // A fixed multiply-add advances the state from a constant seed, so the grain is
            // identical on every run.
            noise = noise * 1664525u + 1013904223u;
            // The top 24 bits of the state are scaled into noise n in [-0.1, 0.1).
            const float n = float(noise >> 8) / float(1u << 24) * 0.2f - 0.1f;
            // The ramp runs from -7 stops at the top row toward +2 at the bottom, with up to 1.5
            // stops of sine texture on top.
            const float base =
                9.0f * y / kHeight - 7.0f + 1.5f * std::sin(x / 37.0f) * std::sin(y / 53.0f) + n;
            float* s = &stops[(size_t(y) * kWidth + x) * kSpp];
            s[0] = base + 0.3f;
            s[1] = base;
            s[2] = base - 0.4f;
        }
    for (int k = 0; k < 3; ++k) {
        const float ev = std::log2(kFactors[k]);
        Sample* dst = stack.data() + size_t(k) * kPixels * kSpp;
        for (size_t i = 0; i < kPixels * kSpp; ++i) {
            // For example, stop 0 at ev 0 gives (0 + 0 + 16) * 256 = 4096, full scale. Clamping
            // then sends anything below -16 stops to entry 0 and anything past the table to its
            // last entry, which produces the black and clipped areas.
            int idx = int((stops[i] + ev + 16.0f) * kSteps);
            idx = idx < 0 ? 0 : (idx >= int(curve.size()) ? int(curve.size()) - 1 : idx);
            dst[i] = curve[idx];
        }
    }
    return stack;
}

template <typename Sample>
const std::vector<Sample>& bracket() {
    // This function-local static builds each Sample type's bracket once, on first use, and both
    // the in-process merge and the TIFF writer share it.
    static const std::vector<Sample> b = makeBracket<Sample>();
    return b;
}

// kind: 0 plain merge, 1 and 2 ripple options, 11 and 12 ghost modes.
template <typename Sample>
void BM_Merge(benchmark::State& state) {
    const int kind = int(state.range(0));
    const int bits = sizeof(Sample) == 2 ? 16 : 8;
    const auto& stack = bracket<Sample>();
    std::vector<uint8_t> out(4 * kPixels);
    std::vector<float> table(bits == 16 ? 65536 : 256);
    float stats[3];
    for (auto _ : state) {
        // The factors are copied afresh on every iteration, so each run starts from kFactors
        // whatever the call does with the array.
        float factors[3] = {kFactors[0], kFactors[1], kFactors[2]};
        int32_t r;
        if (kind < 10) {
            // For kinds below 10 the option number goes into the first output byte before
            // calc_hdr. Kinds from 10 go to hdr_unghost with kind - 10, so 11 becomes 1 and 12
            // becomes 2.
            out[0] = uint8_t(kind);
            r = calc_hdr(1, 3, kWidth, kHeight, kSpp, bits, 0, table.data(), 1.0f, factors, stack.data(),
                         stats, out.data());
        } else {
            r = hdr_unghost(1, kind - 10, 3, kWidth, kHeight, kSpp, bits, 0, table.data(), 1.0f, factors,
                            stack.data(), stats, out.data());
        }
        // A completed merge returns the row count, so any other value marks the run as failed.
        if (r != kHeight) state.SkipWithError("merge failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kPixels));
    // Per pixel this counts three exposures of 3 samples read plus 4 bytes written: 13 bytes at 8
    // bits, 22 at 16 bits.
    state.SetBytesProcessed(state.iterations() * int64_t(kPixels) * (3 * kSpp * int64_t(sizeof(Sample)) + 4));
    state.counters["MP/s"] =
        benchmark::Counter(double(kPixels) / 1e6 * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The bracket as uncompressed TIFF files with exposure times, written once
// into a folder removed at exit.
struct BracketFiles {
    std::filesystem::path dir;
    BracketFiles() {
        // The process id in the folder name keeps concurrent runs from sharing files.
        dir = std::filesystem::temp_directory_path() / ("vm_merge_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
    }
    ~BracketFiles() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(dir, ec);
    }
    template <typename Sample>
    std::string arguments() {
        const int bits = sizeof(Sample) == 2 ? 16 : 8;
        std::string args;
        for (int k = 0; k < 3; ++k) {
            const std::filesystem::path path =
                dir / ("b" + std::to_string(bits) + "_" + std::to_string(k) + ".tif");
            // Files are written only when missing, so the second thread count reuses the first
            // one's bracket.
            if (!std::filesystem::exists(path)) {
                int32_t info[VM_INFO_SLOTS] = {kWidth, kHeight, kSpp, bits, 300, 300, 0};
                int32_t exif[VM_EXIF_SLOTS] = {};
                exif[VM_EXIF_EXPTIME_NUM] = 1;
                // The exposure times are 1/400, 1/100 and 1/25 s, each four times the previous
                // one, which matches kFactors.
                exif[VM_EXIF_EXPTIME_DEN] = 400 >> (2 * k);
                exif[VM_EXIF_FNUMBER_NUM] = 8;
                exif[VM_EXIF_FNUMBER_DEN] = 1;
                exif[VM_EXIF_ISO] = 100;
                int32_t settings[16] = {};
                const Sample* image = bracket<Sample>().data() + size_t(k) * kPixels * kSpp;
                // The row stride is tightly packed, without padding. A result other than kHeight
                // returns an empty string, which the caller treats as failure.
                if (buf2tif(image, info, kWidth * kSpp * int32_t(sizeof(Sample)), nullptr, exif, 0, settings,
                            path.c_str()) != kHeight)
                    return {};
            }
            // Each path is quoted, with a leading space, ready to append to the shell command.
            args += " \"" + path.string() + "\"";
        }
        return args;
    }
};

BracketFiles& bracketFiles() {
    // Being static, the object's destructor runs at exit and deletes the folder and its files.
    static BracketFiles files;
    return files;
}

// threads: the program's workers (real time; the program's own threads).
template <typename Sample>
void BM_MergeProgram(benchmark::State& state) {
    const std::string sources = bracketFiles().arguments<Sample>();
    if (sources.empty()) return state.SkipWithError("bracket not written");
    const std::string out = (bracketFiles().dir / "merged").string();
    // The worker count goes to the program through the environment variable, and its output to the
    // console is discarded.
    const std::string command = "VELUMETRIC_THREADS=" + std::to_string(state.range(0)) +
                                " \"" VM_MERGE_PROGRAM "\" -3 -m -o \"" + out + "\"" + sources +
                                " > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) return state.SkipWithError("merge program failed");
    state.SetBytesProcessed(state.iterations() * int64_t(kPixels) * (3 * kSpp * int64_t(sizeof(Sample)) + 4));
    state.counters["MP/s"] =
        benchmark::Counter(double(kPixels) / 1e6 * double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

// Real time is used because the work happens in a child process, whose time the benchmark thread's
// CPU clock would not see.
BENCHMARK_TEMPLATE(BM_MergeProgram, uint8_t)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_MergeProgram, uint16_t)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Merge, uint8_t)
    ->ArgName("kind")
    ->Arg(0)
    ->Arg(1)
    ->Arg(11)
    ->Arg(12)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Merge, uint16_t)
    ->ArgName("kind")
    ->Arg(0)
    ->Arg(1)
    ->Arg(11)
    ->Arg(12)
    ->Unit(benchmark::kMillisecond);
