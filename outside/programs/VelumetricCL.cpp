// VelumetricCL: merges a bracket of TIFF files into a Radiance HDR file strip
// by strip, so memory stays bounded whatever the image size; the strips are
// merged side by side on every processor the program may use, and the result
// is the same as one merge of the whole bracket.
//
//   VelumetricCL -3 -m [-e spacing] -o "output" "image1" "image2" ...
//
// The output gets ".hdr" appended. Exposures come from the files' EXIF data;
// with -e the images are ordered by brightness and spaced by that many EV.
// Result codes: the rows written (above 0) on success; -1 bad command line,
// -4 memory, -5 the output names a source, -6 output not written, -8 output write-protected, -110 a source
// cannot be opened, -111 no exposure data and no spacing, -113 a source cannot be read (or is not 8 or 16
// bits), -201 sources of different width or height, -202 sources of different depth or channels, -301 a
// compressed TIFF. An output not written is told by an "error N" line (the writer's error number) before the
// result; one that cannot be written (no regular file, a read-only disk) is refused so before any work.
#include <sched.h>
#include <sys/mman.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>
#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Velumetric25Lib.h"
#include "merge_setup.h"
#include "program_result.h"
#include "vm_regular_file.h"
#include "vm_safe_file.h"
#include "vm_thread_sanitizer.h"
#include "vm_tiff_claim.h"
#include "vm_worker_threads.h"

namespace {

constexpr int32_t kBadCommandLine = -1;
constexpr int32_t kCannotOpen = -110;
constexpr int32_t kNoExposure = -111;
constexpr int32_t kCannotRead = -113;
constexpr int32_t kSizesDiffer = -201;
constexpr int32_t kLayoutsDiffer = -202;
constexpr int32_t kCompressed = -301;
constexpr int64_t kStripBudget = int64_t(256) << 20;  // bytes per worker: source rows, or the whole result
constexpr int64_t kStripTarget = int64_t(4) << 20;    // source rows merged while they are still in the cache

int64_t positiveEnv(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::max<int64_t>(0, std::atoll(v)) : 0;
}

// The memory budget; VELUMETRIC_STRIP_BUDGET overrides it (tests).
int64_t stripBudget() {
    const int64_t b = positiveEnv("VELUMETRIC_STRIP_BUDGET");
    return b > 0 ? b : kStripBudget;
}

// Rows per strip: about kStripTarget bytes of source rows, never more than
// the budget; VELUMETRIC_STRIP_ROWS overrides both (tests).
int stripRowsFor(int64_t rowBytes, int count, int height) {
    if (const int64_t rows = positiveEnv("VELUMETRIC_STRIP_ROWS"))
        return static_cast<int>(std::min<int64_t>(rows, height));
    const int64_t bytes = std::min(kStripTarget, stripBudget());
    return static_cast<int>(std::clamp<int64_t>(bytes / (rowBytes * count), 1, height));
}

// Workers wanted: the processors this process may run on;
// VELUMETRIC_THREADS overrides (tests).
int workerCount() {
    if (const int64_t n = positiveEnv("VELUMETRIC_THREADS"))
        return static_cast<int>(std::min<int64_t>(n, 256));
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// The program's threads: oneTBB's, as many of workerCount() as the system
// lets the program start, beside this one, which writes the result
// meanwhile. With one or none, this thread does all the work.
int workerThreads() {
    static const int started = vm::reserveWorkerThreads(workerCount());
    return std::max(started, 1);
}

tbb::task_arena& workerArena() {
    static tbb::task_arena arena(workerThreads(), 0);
    return arena;
}

// A buffer of n bytes, not cleared, on large pages where the system offers
// them: touching a large buffer page by page for the first time costs more
// than the merge of it on some machines.
struct FreeBytes {
    void operator()(uint8_t* p) const { std::free(p); }
};
using Bytes = std::unique_ptr<uint8_t[], FreeBytes>;

Bytes largeBuffer(size_t n) {
    constexpr size_t kPage = size_t(2) << 20;
    const size_t rounded = (std::max<size_t>(n, 1) + kPage - 1) / kPage * kPage;
    Bytes b(static_cast<uint8_t*>(std::aligned_alloc(kPage, rounded)));
    if (!b) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    madvise(b.get(), rounded, MADV_HUGEPAGE);  // a hint: without it the pages are only smaller
#endif
    return b;
}

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

struct Source {
    std::string path;
    TiffPtr tif;
    uint32_t width = 0, height = 0;
    uint16_t bits = 0, spp = 0;
    std::vector<uint8_t> line;
};

// Read without memory-mapping, so that memory stays bounded by the strips
// whatever the files' sizes; only a regular file is read.
TIFF* openTiff(const std::string& path) {
    const int fd = vm::openRegular(path.c_str());
    if (fd < 0) return nullptr;
    TIFF* tif = TIFFFdOpen(fd, path.c_str(), "rm");
    if (!tif) ::close(fd);  // libtiff closes it only with a TIFF it returns
    return tif;
}

int32_t openSource(Source& s) {
    s.tif.reset(openTiff(s.path));
    if (!s.tif) return kCannotOpen;
    uint16_t compression = COMPRESSION_NONE, planar = PLANARCONFIG_CONTIG;
    TIFFGetField(s.tif.get(), TIFFTAG_IMAGEWIDTH, &s.width);
    TIFFGetField(s.tif.get(), TIFFTAG_IMAGELENGTH, &s.height);
    TIFFGetFieldDefaulted(s.tif.get(), TIFFTAG_BITSPERSAMPLE, &s.bits);
    TIFFGetFieldDefaulted(s.tif.get(), TIFFTAG_SAMPLESPERPIXEL, &s.spp);
    TIFFGetFieldDefaulted(s.tif.get(), TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(s.tif.get(), TIFFTAG_PLANARCONFIG, &planar);
    if (compression != COMPRESSION_NONE) return kCompressed;
    if ((s.bits != 8 && s.bits != 16) || (s.spp != 1 && s.spp != 3) || planar != PLANARCONFIG_CONTIG ||
        s.width == 0 || s.height == 0 || s.width > 1000000 || s.height > 1000000 ||
        !vm::tiffHoldsClaim(s.tif.get()))
        return kCannotRead;
    const tmsize_t need = static_cast<tmsize_t>(s.width) * s.spp * (s.bits / 8);
    if (TIFFScanlineSize(s.tif.get()) < need) return kCannotRead;
    s.line.resize(static_cast<size_t>(TIFFScanlineSize(s.tif.get())));
    return 0;
}

// Sequential strip readers cannot go back: a source is opened again for
// another pass over its rows.
bool reopen(Source& s) {
    s.tif.reset(openTiff(s.path));
    return s.tif != nullptr;
}

// Brightness of each source from every eighth row, for ordering by EV; the
// sources are read side by side.
int32_t brightness(std::vector<Source>& sources, std::vector<int32_t>& out) {
    const Source& first = sources[0];
    const uint32_t rows = (first.height + 7) / 8;
    const size_t rowBytes = static_cast<size_t>(first.width) * first.spp * (first.bits / 8);
    std::vector<uint8_t> stack(rowBytes * rows * sources.size());
    std::vector<int32_t> results(sources.size(), 0);
    auto sample = [&](size_t k) {
        for (uint32_t y = 0, r = 0; y < first.height; y += 8, ++r) {
            if (TIFFReadScanline(sources[k].tif.get(), sources[k].line.data(), y, 0) < 0) {
                results[k] = kCannotRead;
                return;
            }
            std::copy_n(sources[k].line.data(), rowBytes, stack.data() + (k * rows + r) * rowBytes);
        }
        // Sequential strip readers cannot go back: open again for the merge.
        if (!reopen(sources[k])) results[k] = kCannotOpen;
    };
    if (workerThreads() > 1) {
        // oneTBB hands the files to its threads (the loop itself too: this
        // thread has no place in the arena), and waits for them, under locks
        // ThreadSanitizer cannot see.
        const vm::HandedOutWork handedOut;
        auto piece = [&](size_t k) {
            const vm::HandedOutWork::Piece inLoop(handedOut);
            sample(k);
        };
        handedOut.execute(workerArena(), [&] { tbb::parallel_for(size_t(0), sources.size(), piece); });
    } else {
        for (size_t k = 0; k < sources.size(); ++k) sample(k);
    }
    for (const int32_t r : results)
        if (r < 0) return r;
    out.assign(sources.size() + 1, 0);
    moy_images(static_cast<int32_t>(sources.size()), static_cast<int32_t>(first.width),
               static_cast<int32_t>(rows), static_cast<int32_t>(first.width) * first.spp, first.spp,
               first.bits, stack.data(), out.data());
    return 0;
}

// Runs work(i, worker) for strips 0 .. n - 1 on `workers` of the program's
// threads and then then(i) on this thread in strip order, each as soon as its
// strip is done (the strip writer keeps its file per thread).
// A strip starts only once the one `window` strips before it has been handed
// over, so at most `window` strips are in hand at a time. Returns 0, or the
// first failure (in strip order) of either.
template <class Work, class Then>
int32_t inStripOrder(int n, int workers, int window, Work work, Then then) {
    std::mutex m;
    std::condition_variable changed;
    std::vector<int32_t> result(static_cast<size_t>(n), 0);
    std::vector<char> done(static_cast<size_t>(n), 0);
    int next = 0, handed = 0;
    bool stop = false;
    auto loop = [&](int worker) {
        for (;;) {
            int i;
            {
                std::unique_lock<std::mutex> lock(m);
                changed.wait(lock, [&] { return stop || next >= n || next < handed + window; });
                if (stop || next >= n) return;
                i = next++;
            }
            const int32_t r = work(i, worker);
            std::lock_guard<std::mutex> lock(m);
            result[i] = r;
            done[i] = 1;
            changed.notify_all();
        }
    };
    if (workers <= 1) {
        for (int i = 0; i < n; ++i) {
            const int32_t r = work(i, 0);
            const int32_t failure = r < 0 ? r : then(i);
            if (failure < 0) return failure;
        }
        return 0;
    }
    // The workers wait for strips to be handed over: a task each, on threads
    // that do nothing else meanwhile.
    // oneTBB hands each task to its thread (the loop that starts them and
    // the wait for them too: this thread has no place in the arena), and
    // ends the wait, under locks ThreadSanitizer cannot see; the strips
    // themselves change hands under m.
    tbb::task_group group;
    const vm::HandedOutWork handedOut;
    handedOut.execute(workerArena(), [&] {
        for (int t = 0; t < workers; ++t)
            group.run([&handedOut, &loop, t] {
                const vm::HandedOutWork::Piece task(handedOut);
                loop(t);
            });
    });
    int32_t failure = 0;
    for (int i = 0; i < n && failure == 0; ++i) {
        {
            std::unique_lock<std::mutex> lock(m);
            changed.wait(lock, [&] { return done[i] != 0; });
        }
        failure = result[i] < 0 ? result[i] : then(i);
        std::lock_guard<std::mutex> lock(m);
        handed = i + 1;
        if (failure < 0) stop = true;
        changed.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(m);
        stop = true;
        changed.notify_all();
    }
    handedOut.execute(workerArena(), [&] { group.wait(); });
    return failure;
}

int32_t run(int argc, char** argv) {
    double spacing = 0;
    std::string output;
    std::vector<Source> sources;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-3" || a == "-m") continue;
        if (a == "-e" && i + 1 < argc) {
            if (!vmprog::number(argv[++i], spacing) || !(spacing > 0) || spacing > 10) return kBadCommandLine;
        } else if (a == "-o" && i + 1 < argc) {
            output = vmprog::unquoted(argv[++i]);
        } else {
            Source s;
            s.path = vmprog::unquoted(argv[i]);
            sources.push_back(std::move(s));
        }
    }
    if (output.empty() || sources.size() < 2) {
        std::fprintf(stderr, "usage: VelumetricCL -3 -m [-e spacing] -o output image1 image2 ...\n");
        return kBadCommandLine;
    }
    for (const auto& s : sources) {
        if (vmprog::sameFile(output + ".hdr", s.path)) {
            std::fprintf(stderr, "VelumetricCL: the output would overwrite %s\n", s.path.c_str());
            return vmprog::kResultIsSource;
        }
    }
    if (const int32_t refused = vmprog::refusedResult("VelumetricCL", output + ".hdr")) return refused;
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
    for (auto& s : sources) {
        const int32_t r = openSource(s);
        if (r < 0) {
            std::fprintf(stderr, "VelumetricCL: %s (%d)\n", s.path.c_str(), r);
            return r;
        }
    }
    const Source& first = sources[0];
    for (const auto& s : sources) {
        if (s.width != first.width || s.height != first.height) return kSizesDiffer;
        if (s.bits != first.bits || s.spp != first.spp) return kLayoutsDiffer;
    }
    const int K = static_cast<int>(sources.size());
    const int w = static_cast<int>(first.width), h = static_cast<int>(first.height);
    const int spp = first.spp, bits = first.bits;

    // Exposure factors, one per image.
    std::vector<float> rows(static_cast<size_t>(K) * VM_ROW_SLOTS, 0.0f);
    if (spacing > 0) {
        std::vector<int32_t> level;
        const int32_t r = brightness(sources, level);
        if (r < 0) return r;
        guess_ev(0, K, static_cast<float>(spacing), level.data(), rows.data());
    } else {
        for (int k = 0; k < K; ++k) {
            int32_t exif[VM_EXIF_SLOTS] = {};
            if (tif_exif(sources[k].path.c_str(), exif) < 0 || exif[VM_EXIF_EXPTIME_NUM] <= 0 ||
                exif[VM_EXIF_EXPTIME_DEN] <= 0)
                return kNoExposure;
            float* row = &rows[static_cast<size_t>(k) * VM_ROW_SLOTS];
            row[VM_ROW_EXPTIME_NUM] = static_cast<float>(exif[VM_EXIF_EXPTIME_NUM]);
            row[VM_ROW_EXPTIME_DEN] = static_cast<float>(exif[VM_EXIF_EXPTIME_DEN]);
            row[VM_ROW_FNUMBER_NUM] = static_cast<float>(exif[VM_EXIF_FNUMBER_NUM]);
            row[VM_ROW_FNUMBER_DEN] = static_cast<float>(exif[VM_EXIF_FNUMBER_DEN]);
            row[VM_ROW_ISO] = static_cast<float>(exif[VM_EXIF_ISO]);
        }
        get_ev(K, rows.data());
    }
    const std::vector<float> factors(rows.begin(), rows.begin() + K);

    // Strips of rows that keep the sources' rows within the budget, merged
    // by the workers, each with its own handles on the sources and rows.
    const int64_t rowBytes = int64_t(w) * spp * (bits / 8);
    const int stripRows = stripRowsFor(rowBytes, K, h);
    const int strips = (h + stripRows - 1) / stripRows;
    const int workers = std::min(workerThreads(), strips);
    std::vector<float> curve(bits == 16 ? 65536 : 256, 0.0f), f(factors);
    const vm::merge::StripMerger merger(1, K, w, spp, bits, 0, curve.data(), 1.0f, f.data(), 0);
    const size_t stripOut = static_cast<size_t>(w) * stripRows * 4;

    struct Worker {
        std::vector<Source> sources;
        Bytes stack;
        float stats[3] = {};
    };
    std::vector<Worker> hands(static_cast<size_t>(workers));
    for (Worker& hand : hands) {
        for (const Source& s : sources) {
            Source own;
            own.path = s.path;
            own.tif.reset(openTiff(s.path));
            if (!own.tif) return kCannotOpen;
            own.line.resize(s.line.size());
            hand.sources.push_back(std::move(own));
        }
        hand.stack = largeBuffer(static_cast<size_t>(rowBytes) * stripRows * K);
    }
    sources.clear();  // the workers read through their own handles

    // Merges strip i into out; seen and whole as StripMerger::merge.
    auto mergeStrip = [&](Worker& hand, int i, uint8_t* out, vm::merge::MergeExtremes* seen,
                          const vm::merge::MergeExtremes* whole, bool fill) -> int32_t {
        const int y0 = i * stripRows, n = std::min(stripRows, h - y0);
        for (int k = 0; k < K; ++k) {
            Source& s = hand.sources[k];
            uint8_t* image = hand.stack.get() + static_cast<size_t>(k) * rowBytes * n;
            for (int y = 0; y < n; ++y) {
                if (TIFFReadScanline(s.tif.get(), s.line.data(), static_cast<uint32_t>(y0 + y), 0) < 0)
                    return kCannotRead;
                std::copy_n(s.line.data(), rowBytes, image + static_cast<size_t>(y) * rowBytes);
            }
        }
        return merger.merge(n, hand.stack.get(), hand.stats, out, seen, whole, fill);
    };
    // Sequential strip readers cannot go back: open again for another pass.
    auto rewind = [&]() -> bool {
        for (Worker& hand : hands)
            for (Source& s : hand.sources)
                if (!reopen(s)) return false;
        return true;
    };

    const std::string path = output + ".hdr";
    // The strips grow a hidden part file until the last one renames it over
    // the output; a merge that stops early removes it and keeps any earlier
    // output whole.
    struct PartFile {
        std::string path;
        ~PartFile() { std::remove(path.c_str()); }
    } unfinished{vm::partPathFor(path)};

    // Clipped and black pixels take the brightest and darkest values of the
    // whole image. When the whole result fits the budget, the strips are
    // merged once with their marks kept, and written in order as they come
    // until one has marked pixels; that one and the rest are filled and
    // written at the end. Otherwise a first pass gathers the extremes and a
    // second merges and writes.
    std::vector<vm::merge::MergeExtremes> seen(static_cast<size_t>(strips));
    vm::merge::MergeExtremes whole;
    const bool keepWhole = strips == 1 || int64_t(w) * h * 4 <= stripBudget();
    auto write = [&](int i, const uint8_t* rgbe) -> int32_t {
        errno = 0;
        if (vm_write_strip_rgbe(path.c_str(), i, stripRows, w, h, 0, rgbe) >= 0) return 0;
        vmprog::reportWriteError(errno);
        return vmprog::kResultNotWritten;
    };
    if (keepWhole) {
        const Bytes rgbe = largeBuffer(static_cast<size_t>(w) * h * 4);
        auto stripAt = [&](int i) { return rgbe.get() + static_cast<size_t>(i) * stripOut; };
        int unwritten = 0;  // strips before it are in the file
        const int32_t merged = inStripOrder(
            strips, workers, strips,
            [&](int i, int worker) {
                return mergeStrip(hands[worker], i, stripAt(i), &seen[i], nullptr, false);
            },
            [&](int i) {
                whole.add(seen[i]);
                if (unwritten < i || seen[i].marks || seen[i].blacks) return 0;
                ++unwritten;
                return write(i, stripAt(i));
            });
        if (merged < 0) return merged;
        for (int i = unwritten; i < strips; ++i) {
            const int rows = std::min(stripRows, h - i * stripRows);
            merger.fillMarked(rows, stripAt(i), whole);
            if (const int32_t r = write(i, stripAt(i)); r < 0) return r;
        }
        return h;
    }
    std::vector<std::vector<uint8_t>> slots(static_cast<size_t>(workers), std::vector<uint8_t>(stripOut));
    const int32_t gathered = inStripOrder(
        strips, workers, workers,
        [&](int i, int worker) {
            return mergeStrip(hands[worker], i, slots[i % workers].data(), &seen[i], nullptr, false);
        },
        [&](int i) {
            whole.add(seen[i]);
            return 0;
        });
    if (gathered < 0) return gathered;
    if (!rewind()) return kCannotOpen;
    const int32_t written = inStripOrder(
        strips, workers, workers,
        [&](int i, int worker) {
            return mergeStrip(hands[worker], i, slots[i % workers].data(), nullptr, &whole, true);
        },
        [&](int i) { return write(i, slots[i % workers].data()); });
    return written < 0 ? written : h;
}

}  // namespace

int main(int argc, char** argv) {
    // Stopped (the application ending, a log-out, Ctrl+C), the program leaves
    // no unfinished result file behind.
    vm::removeTemporariesOnTerminationSignals();
    return vmprog::runProgram([&] {
        workerThreads();  // started before any buffer takes the address space their stacks need
        return run(argc, argv);
    });
}
