#include <sched.h>
#include <sys/mman.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

#include "Velumetric25Lib3.h"
#include "engine_internal.h"
#include "rgbe_pixel.h"
#include "vm_kept_buffers.h"

namespace vm3 {

int64_t sourceBytes(int docType, int width, int height, int spp) {
    if (docType == kDocRgbe) return static_cast<int64_t>(width) * height * 4;
    const int64_t stride = ldrStride(width, spp);
    return stride * height * (docType == kDoc16 ? 2 : 1);
}

bool validImage(int docType, int width, int height, int spp) {
    if (width <= 0 || height <= 0) return false;
    if (docType == kDocRgbe) return spp == 3;
    if (docType == kDoc16 || docType == kDoc8) return spp == 1 || spp == 3;
    return false;
}

constexpr int kMaxThreads = 64;

int threadCount() {
    // VM3_THREADS overrides the number of cores (tests compare 1 with many);
    // otherwise the cores this process may run on, not all the machine has.
    static const int count = [] {
        if (const char* v = std::getenv("VM3_THREADS")) {
            const int n = std::atoi(v);
            if (n > 0) return std::min(n, kMaxThreads);
        }
        int n = 0;
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof(set), &set) == 0) n = CPU_COUNT(&set);
        if (n <= 0) n = static_cast<int>(std::thread::hardware_concurrency());
        return std::clamp(n, 1, kMaxThreads);
    }();
    return count;
}

namespace {

// Marks a thread while it runs a loop body, so a loop started from inside a
// body runs its pieces where it is instead of waiting on busy threads (and
// the slot of the outer piece stays its own).
thread_local bool tInsideLoop = false;
// The arena slot of the piece this thread is running; 0 outside any loop.
thread_local int tSlot = 0;

// Pieces a loop is cut into, whatever the number of threads: the cut is a
// function of the count alone, so even results that depend on the grouping
// would come out the same. Enough pieces that a core slowed by other work
// simply takes fewer, few enough that per-piece scratch stays negligible.
constexpr int kLoopPieces = 64;

int pieceSize(int count) { return std::max(1, (count + kLoopPieces - 1) / kLoopPieces); }

// One arena per thread count in use (in practice only threadCount()); the
// threads are oneTBB's, shared with everything else in the process.
tbb::task_arena& arenaFor(int threads) {
    static std::mutex mutex;
    static std::unique_ptr<tbb::task_arena> arenas[kMaxThreads + 1];
    std::lock_guard<std::mutex> lock(mutex);
    std::unique_ptr<tbb::task_arena>& arena = arenas[std::clamp(threads, 1, kMaxThreads)];
    if (!arena) arena = std::make_unique<tbb::task_arena>(std::clamp(threads, 1, kMaxThreads));
    return *arena;
}

// Runs one piece with the marks of a loop body; restores them afterwards,
// also for a piece that throws.
void runPiece(const std::function<void(int, int)>& body, int first, int last, int slot) {
    struct Marks {
        bool inside = tInsideLoop;
        int slot = tSlot;
        ~Marks() { tInsideLoop = inside, tSlot = slot; }
    } saved;
    tInsideLoop = true;
    tSlot = slot;
    body(first, last);
}

}  // namespace

void parallelForOn(int threads, int count, const std::function<void(int, int)>& body) {
    if (count <= 0) return;
    const int size = pieceSize(count), pieces = (count + size - 1) / size;
    auto piece = [&](int k, int slot) { runPiece(body, k * size, std::min(count, (k + 1) * size), slot); };
    if (threads <= 1 || pieces == 1 || tInsideLoop) {
        for (int k = 0; k < pieces; ++k) piece(k, tSlot);
        return;
    }
    // oneTBB hands the pieces to its threads, and waits for their end, under
    // locks ThreadSanitizer cannot see: each piece starts after what this
    // thread wrote, and this one goes on after every piece.
    const vm::HandedOutWork handedOut;
    handedOut.execute(arenaFor(threads), [&] {
        tbb::parallel_for(
            tbb::blocked_range<int>(0, pieces, 1),
            [&](const tbb::blocked_range<int>& r) {
                const vm::HandedOutWork::Piece inLoop(handedOut);
                const int slot = tbb::this_task_arena::current_thread_index();
                for (int k = r.begin(); k < r.end(); ++k) piece(k, slot);
            },
            tbb::simple_partitioner());
    });
}

void totalHistogram(const std::vector<Histogram>& parts, int32_t* histogram) {
    for (int i = 0; i < 256; ++i) {
        int64_t s = 0;
        for (const Histogram& h : parts) s += h[i];
        histogram[i] = static_cast<int32_t>(std::min<int64_t>(s, std::numeric_limits<int32_t>::max()));
    }
}

void parallelFor(int count, const std::function<void(int, int)>& body) {
    parallelForOn(threadCount(), count, body);
}

namespace {

constexpr size_t kHugePage = size_t(2) << 20;

}  // namespace

void adviseHugePages(void* p, size_t bytes) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    const uintptr_t first = (a + kHugePage - 1) / kHugePage * kHugePage,
                    last = (a + bytes) / kHugePage * kHugePage;
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);  // only a hint
}

namespace {

// A fresh 4 KB page costs microseconds on first touch here, more than its
// arithmetic, so even a buffer of half a huge page takes a whole one.
constexpr size_t kLeastHugeBytes = kHugePage / 2;
// Released blocks kept for reuse: preview planes up to this large each,
// and together up to kPreviewBytes, for as long as the process runs.
constexpr size_t kLargestPreviewBlock = size_t(16) << 20;
constexpr size_t kPreviewBytes = size_t(32) << 20;
// Full-size planes are kept too, a few of them, for the run that follows
// within seconds: memory given back to the system is handed on to the host
// on this kind of machine, and a first touch of fresh memory costs more than
// the stage that writes it.
constexpr size_t kMostFullSizeBlocks = 4;
constexpr auto kFullSizeKept = std::chrono::seconds(5);

size_t roundedToHugePages(size_t bytes) {
    return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

struct FreeBlock {
    void operator()(void* p) const { std::free(p); }
};
using HeldBlock = std::unique_ptr<void, FreeBlock>;
using KeptBlocks = vm::KeptBuffers<HeldBlock>;

// Never destroyed: buffers may be released at exit.
KeptBlocks& keptPreviewBlocks() {
    static KeptBlocks* kept =
        new KeptBlocks({kPreviewBytes / kLeastHugeBytes, kPreviewBytes, KeptBlocks::Clock::duration::max()});
    return *kept;
}
KeptBlocks& keptFullSizeBlocks() {
    static KeptBlocks* kept =
        new KeptBlocks({kMostFullSizeBlocks, std::numeric_limits<size_t>::max(),
                        std::chrono::duration_cast<KeptBlocks::Clock::duration>(kFullSizeKept)});
    return *kept;
}

KeptBlocks& keptBlocksOf(size_t rounded) {
    return rounded <= kLargestPreviewBlock ? keptPreviewBlocks() : keptFullSizeBlocks();
}

}  // namespace

void* allocateLarge(size_t bytes) {
    if (bytes < kLeastHugeBytes) {
        if (void* p = std::malloc(std::max<size_t>(bytes, 1))) return p;
        throw std::bad_alloc();
    }
    const size_t rounded = roundedToHugePages(bytes);
    if (std::optional<HeldBlock> kept = keptBlocksOf(rounded).take(rounded, rounded)) return kept->release();
    void* p = std::aligned_alloc(kHugePage, rounded);
    if (!p) throw std::bad_alloc();
    adviseHugePages(p, rounded);
    return p;
}

void releaseLarge(void* p, size_t bytes) {
    if (!p) return;
    if (bytes < kLeastHugeBytes) return std::free(p);
    const size_t rounded = roundedToHugePages(bytes);
    keptBlocksOf(rounded).keep(HeldBlock(p), rounded);
}

}  // namespace vm3

extern "C" int32_t expire_kept_blocks(void) {
    return static_cast<int32_t>(vm3::keptFullSizeBlocks().expire());
}

namespace vm3 {

void parallelCopy(void* dst, const void* src, size_t n) {
    constexpr size_t kPiece = size_t(1) << 20;
    const int pieces = static_cast<int>((n + kPiece - 1) / kPiece);
    parallelFor(pieces, [&](int p0, int p1) {
        const size_t a = static_cast<size_t>(p0) * kPiece, b = std::min(n, static_cast<size_t>(p1) * kPiece);
        std::memcpy(static_cast<uint8_t*>(dst) + a, static_cast<const uint8_t*>(src) + a, b - a);
    });
}

int workerSlots() { return threadCount(); }

void parallelForSlots(int count, const std::function<void(int, int, int)>& body) {
    parallelFor(count, [&](int first, int last) { body(first, last, tSlot); });
}

Decoder::Decoder(int docType_, int width_, int height_, int spp_, const uint8_t* source_, const float* expLut_,
                 const float* curve_)
    : docType(docType_), width(width_), height(height_), spp(spp_), source(source_), expLut(expLut_),
      curve(curve_) {
    if (!expLut) expLut = vm::rgbeScale().t;
    if (docType != kDocRgbe && !curve) {
        const int n = docType == kDoc16 ? 65536 : 256;
        ownCurve.resize(n);
        for (int i = 0; i < n; ++i) ownCurve[i] = static_cast<float>((n - 1) * std::pow(i / double(n - 1), 2.2));
        curve = ownCurve.data();
    }
}

namespace {

// One row of 8- or 16-bit blue-green-red (or grey) samples through the
// linearising curve; inlined into each build of Decoder::row.
template <class T>
__attribute__((always_inline)) inline void decodeLdrRow(const T* p, int width, int spp, const float* curve,
                                                        float scale, float* r, float* g, float* b) {
    if (spp == 3) {
        for (int x = 0; x < width; ++x) {
            b[x] = curve[p[3 * x]] * scale;
            g[x] = curve[p[3 * x + 1]] * scale;
            r[x] = curve[p[3 * x + 2]] * scale;
        }
    } else {
        for (int x = 0; x < width; ++x) r[x] = g[x] = b[x] = curve[p[x]] * scale;
    }
}

}  // namespace

VM3_PIXEL_LOOP
void Decoder::row(int y, float* r, float* g, float* b) const {
    if (docType == kDocRgbe) {
        const uint8_t* p = source + static_cast<int64_t>(y) * width * 4;
        const uint8_t *pr = p, *pg = p + width, *pb = p + 2 * width, *pe = p + 3 * width;
        for (int x = 0; x < width; ++x) {
            const float s = pe[x] ? expLut[pe[x]] : 0.0f;
            r[x] = pr[x] * s;
            g[x] = pg[x] * s;
            b[x] = pb[x] * s;
        }
        return;
    }
    const int64_t stride = ldrStride(width, spp);
    if (docType == kDoc16)
        decodeLdrRow(reinterpret_cast<const uint16_t*>(source) + y * stride, width, spp, curve, 1.0f / 65535.0f,
                     r, g, b);
    else
        decodeLdrRow(source + y * stride, width, spp, curve, 1.0f / 255.0f, r, g, b);
}

namespace {

void boxRows(const float* in, float* out, int width, int height, int radius, bool wrapX) {
    parallelFor(height, [&](int y0, int y1) {
        std::vector<double> prefix(static_cast<size_t>(width) + 1);
        for (int y = y0; y < y1; ++y) {
            const float* src = in + static_cast<int64_t>(y) * width;
            float* dst = out + static_cast<int64_t>(y) * width;
            prefix[0] = 0;
            for (int x = 0; x < width; ++x) prefix[x + 1] = prefix[x] + src[x];
            const double total = prefix[width];
            if (wrapX && radius < width) {
                const double n = 2.0 * radius + 1;
                for (int x = 0; x < width; ++x) {
                    int a = x - radius, b = x + radius + 1;  // [a, b) modulo width
                    double s;
                    if (a < 0)
                        s = prefix[b] + (total - prefix[width + a]);
                    else if (b > width)
                        s = (total - prefix[a]) + prefix[b - width];
                    else
                        s = prefix[b] - prefix[a];
                    dst[x] = static_cast<float>(s / n);
                }
            } else {
                for (int x = 0; x < width; ++x) {
                    const int a = std::max(0, x - radius), b = std::min(width, x + radius + 1);
                    dst[x] = static_cast<float>((prefix[b] - prefix[a]) / (b - a));
                }
            }
        }
    });
}

void boxColumns(const float* in, float* out, int width, int height, int radius) {
    constexpr int kBlock = 256;
    const int blocks = (width + kBlock - 1) / kBlock;
    parallelFor(blocks, [&](int c0, int c1) {
        std::vector<double> acc(kBlock);
        for (int c = c0; c < c1; ++c) {
            const int x0 = c * kBlock, n = std::min(kBlock, width - x0);
            std::fill(acc.begin(), acc.begin() + n, 0.0);
            // Window [y - radius, y + radius] clamped; start with rows 0..radius-1.
            const int pre = std::min(radius, height);
            for (int y = 0; y < pre; ++y) {
                const float* src = in + static_cast<int64_t>(y) * width + x0;
                for (int i = 0; i < n; ++i) acc[i] += src[i];
            }
            for (int y = 0; y < height; ++y) {
                const int add = y + radius, drop = y - radius - 1;
                if (add < height) {
                    const float* src = in + static_cast<int64_t>(add) * width + x0;
                    for (int i = 0; i < n; ++i) acc[i] += src[i];
                }
                if (drop >= 0) {
                    const float* src = in + static_cast<int64_t>(drop) * width + x0;
                    for (int i = 0; i < n; ++i) acc[i] -= src[i];
                }
                const int count = std::min(height - 1, y + radius) - std::max(0, y - radius) + 1;
                const double inv = 1.0 / count;
                float* dst = out + static_cast<int64_t>(y) * width + x0;
                for (int i = 0; i < n; ++i) dst[i] = static_cast<float>(acc[i] * inv);
            }
        }
    });
}

}  // namespace

void boxMean(const float* in, float* out, int width, int height, int radius, bool wrapX) {
    Plane tmp = newPlane(static_cast<size_t>(width) * height);
    boxRows(in, tmp.get(), width, height, radius, wrapX);
    boxColumns(tmp.get(), out, width, height, radius);
}

namespace {

// Mean coefficients A (into meanA) and B (into meanB) of the guided filter.
void guidedCoefficients(const float* guide, int width, int height, int radius, float eps, bool wrapX,
                        Plane& meanA, Plane& meanB) {
    const size_t n = static_cast<size_t>(width) * height;
    Plane mean = newPlane(n), corr = newPlane(n), sq = newPlane(n);
    boxMean(guide, mean.get(), width, height, radius, wrapX);
    parallelFor(height, [&](int y0, int y1) {
        for (size_t i = static_cast<size_t>(y0) * width; i < static_cast<size_t>(y1) * width; ++i)
            sq[i] = guide[i] * guide[i];
    });
    boxMean(sq.get(), corr.get(), width, height, radius, wrapX);
    parallelFor(height, [&](int y0, int y1) {
        for (size_t i = static_cast<size_t>(y0) * width; i < static_cast<size_t>(y1) * width; ++i) {
            const float var = std::max(0.0f, corr[i] - mean[i] * mean[i]);
            const float a = var / (var + eps);
            corr[i] = a;
            sq[i] = mean[i] - a * mean[i];
        }
    });
    meanA = newPlane(n);
    meanB = newPlane(n);
    boxMean(corr.get(), meanA.get(), width, height, radius, wrapX);
    boxMean(sq.get(), meanB.get(), width, height, radius, wrapX);
}

struct Tap {
    int i0, i1;
    float t;
};

// Interpolation taps from full-resolution positions to grid cells.
std::vector<Tap> taps(int full, int cells, int step, bool wrap) {
    std::vector<Tap> out(full);
    for (int x = 0; x < full; ++x) {
        const float f = (x + 0.5f) / step - 0.5f;
        int i0 = static_cast<int>(std::floor(f));
        float t = f - i0;
        int i1 = i0 + 1;
        if (wrap) {
            i0 = (i0 % cells + cells) % cells;
            i1 = (i1 % cells + cells) % cells;
        } else {
            if (i0 < 0) {
                i0 = 0;
                t = 0;
            }
            if (i1 > cells - 1) {
                i1 = cells - 1;
                if (i0 > cells - 1) i0 = cells - 1;
            }
        }
        out[x] = {i0, i1, t};
    }
    return out;
}

}  // namespace

void fastGuidedFilter(const float* guide, float* out, int width, int height, int step, int radius, float eps,
                      bool wrapX) {
    step = std::max(1, step);
    const int cw = (width + step - 1) / step, ch = (height + step - 1) / step;
    Plane coarse = newPlane(static_cast<size_t>(cw) * ch);
    parallelFor(ch, [&](int c0, int c1) {
        std::vector<double> acc(cw);
        for (int cy = c0; cy < c1; ++cy) {
            std::fill(acc.begin(), acc.end(), 0.0);
            const int y0 = cy * step, y1 = std::min(height, y0 + step);
            for (int y = y0; y < y1; ++y) {
                const float* row = guide + static_cast<int64_t>(y) * width;
                for (int cx = 0, x = 0; cx < cw; ++cx) {
                    const int x1 = std::min(width, x + step);
                    double sum = acc[cx];
                    for (; x < x1; ++x) sum += row[x];
                    acc[cx] = sum;
                }
            }
            for (int cx = 0; cx < cw; ++cx) {
                const int x0 = cx * step, x1 = std::min(width, x0 + step);
                coarse[static_cast<size_t>(cy) * cw + cx] = static_cast<float>(acc[cx] / ((x1 - x0) * (y1 - y0)));
            }
        }
    });
    const bool wrapGrid = wrapX && width % step == 0 && radius < cw;
    Plane A, B;
    guidedCoefficients(coarse.get(), cw, ch, radius, eps, wrapGrid, A, B);
    const std::vector<Tap> tx = taps(width, cw, step, wrapGrid);
    const std::vector<Tap> ty = taps(height, ch, step, false);
    // Each grid row is interpolated across once for all the rows between it
    // and its neighbours (the same products as pixel by pixel: across first,
    // then down).
    parallelFor(height, [&](int y0, int y1) {
        std::vector<float> across(4 * static_cast<size_t>(width));
        int rowOf[2] = {-1, -1};  // grid row held by each half of across
        // Grid row i across, computed unless held; keep is the other row in use.
        auto acrossRow = [&](int i, int keep) -> const float* {
            for (int k = 0; k < 2; ++k)
                if (rowOf[k] == i) return &across[2 * k * static_cast<size_t>(width)];
            const int k = rowOf[0] == keep ? 1 : 0;
            float* ab = &across[2 * k * static_cast<size_t>(width)];
            const float* a = A.get() + static_cast<size_t>(i) * cw;
            const float* b = B.get() + static_cast<size_t>(i) * cw;
            for (int x = 0; x < width; ++x) {
                const Tap h = tx[x];
                ab[x] = a[h.i0] * (1 - h.t) + a[h.i1] * h.t;
                ab[width + x] = b[h.i0] * (1 - h.t) + b[h.i1] * h.t;
            }
            rowOf[k] = i;
            return ab;
        };
        for (int y = y0; y < y1; ++y) {
            const Tap v = ty[y];
            const float* ab0 = acrossRow(v.i0, v.i1);
            const float* ab1 = acrossRow(v.i1, v.i0);
            const float* g = guide + static_cast<int64_t>(y) * width;
            float* o = out + static_cast<int64_t>(y) * width;
            for (int x = 0; x < width; ++x) {
                const float a = ab0[x] * (1 - v.t) + ab1[x] * v.t;
                const float b = ab0[width + x] * (1 - v.t) + ab1[width + x] * v.t;
                o[x] = a * g[x] + b;
            }
        }
    });
}

bool simdForcedToBaseline() {
    // VM3_SIMD=baseline runs the plain build of the explicitly
    // dispatched loops on any processor (tests compare it with the others).
    static const bool forced = [] {
        const char* v = std::getenv("VM3_SIMD");
        return v && std::strcmp(v, "baseline") == 0;
    }();
    return forced;
}

namespace {

// The encoder's pixel loops, inlined into one build per instruction set.
// Every per-pixel step is a plain loop over the row without branches (the
// selects become compares and blends), so the compiler runs each in vectors;
// the operations and their order are those of one pixel at a time.
__attribute__((always_inline)) inline void encodeRow(const RowEncoder& enc, int width,
                                                     const float* __restrict r, const float* __restrict g,
                                                     const float* __restrict b, const float* __restrict yd,
                                                     const float* __restrict satExp,
                                                     float* __restrict scratch, uint8_t* __restrict out,
                                                     int64_t* __restrict histogram) {
    constexpr float kShoulder = RowEncoder::kShoulder;
    float* __restrict vr = scratch;
    float* __restrict vg = scratch + width;
    float* __restrict vb = scratch + 2 * width;
    float* __restrict luma = scratch + 3 * width;  // first the log2 display luminance, then the output level
    const float e = enc.encodeExp, clip = enc.shadowClip, clipScale = 1.0f / (1.0f - enc.shadowClip);
    const float tR = enc.tempR, tB = enc.tempB;
    const int spp = enc.spp, bits = enc.bits;
    const float maxOut = bits == 16 ? 65535.0f : 255.0f;
    // Output level of a log2 display value (at most white): display
    // encoding, then shadow clipping; black where the display luminance is 0.
    auto encoded = [&](float logValue, float y) {
        const float v = maxf(0.0f, (fastExp2(e * minf(logValue, 0.0f)) - clip) * clipScale);
        return y > 0 ? v : 0.0f;
    };
    for (int x = 0; x < width; ++x) luma[x] = fastLog2(maxf(yd[x], 1e-30f));
    if (spp != 1) {
        // In three passes over blocks of the row: one pixel's steps form a
        // long chain of dependent polynomials, and short loops let the
        // processor overlap the chains of many pixels.
        constexpr int kBlock = 256;
        float shrink[kBlock];
        for (int x0 = 0; x0 < width; x0 += kBlock) {
            const int x1 = std::min(width, x0 + kBlock);
            for (int x = x0; x < x1; ++x) {
                // Log colour ratios to luminance (after the temperature), times
                // the saturation exponent. Black source pixels have no colour:
                // they take the luminance.
                const float cr = r[x] * tR, cg = g[x], cb = b[x] * tB;
                const float l = fastLog2(luminance(cr, cg, cb) + 1e-30f);
                const float keep = luminance(r[x], g[x], b[x]) > 0 ? satExp[x] : 0.0f;
                vr[x] = keep * (fastLog2(cr + 1e-30f) - l);
                vg[x] = keep * (fastLog2(cg + 1e-30f) - l);
                vb[x] = keep * (fastLog2(cb + 1e-30f) - l);
            }
            for (int x = x0; x < x1; ++x) {
                // A colour whose brightest channel nears or passes white is
                // moved towards its luminance (the ratios shrink together, so
                // the hue stays) until that channel sits on a soft shoulder
                // below white, instead of each channel being cut at white on
                // its own.
                const float qmax = maxf(vr[x], maxf(vg[x], vb[x]));
                const float top = yd[x] * fastExp2(qmax);
                const float over = maxf(top - kShoulder, 0.0f);
                const float limit = top - over + (1.0f - kShoulder) * over / (over + (1.0f - kShoulder));
                shrink[x - x0] =
                    minf(1.0f, maxf(0.0f, (fastLog2(limit + 1e-30f) - luma[x]) / maxf(qmax, 1e-6f)));
            }
            for (int x = x0; x < x1; ++x) {
                const float y = yd[x], ly = luma[x], s = shrink[x - x0];
                vr[x] = encoded(ly + s * vr[x], y);
                vg[x] = encoded(ly + s * vg[x], y);
                vb[x] = encoded(ly + s * vb[x], y);
            }
        }
    }
    for (int x = 0; x < width; ++x) luma[x] = encoded(luma[x], yd[x]);
    // The luma histogram: bins computed in vectors, counted in four tables
    // in turn, so that runs of equal bins do not wait on each other's counts.
    constexpr int kBlock = 256;
    uint32_t counts[4][256] = {};
    int bins[kBlock];
    for (int x0 = 0; x0 < width; x0 += kBlock) {
        const int n = std::min(kBlock, width - x0);
        for (int i = 0; i < n; ++i) bins[i] = static_cast<int>(minf(luma[x0 + i], 1.0f) * 255.0f + 0.5f);
        for (int i = 0; i < n; ++i) counts[i & 3][bins[i]] += 1;
    }
    for (int i = 0; i < 256; ++i)
        histogram[i] += int64_t(counts[0][i]) + counts[1][i] + counts[2][i] + counts[3][i];
    if (spp == 1) {
        if (bits == 16) {
            uint16_t* o = reinterpret_cast<uint16_t*>(out);
            for (int x = 0; x < width; ++x) o[x] = static_cast<uint16_t>(luma[x] * maxOut + 0.5f);
        } else {
            for (int x = 0; x < width; ++x) out[x] = static_cast<uint8_t>(luma[x] * maxOut + 0.5f);
        }
        return;
    }
    if (bits == 16) {
        uint16_t* o = reinterpret_cast<uint16_t*>(out);
        for (int x = 0; x < width; ++x) {
            o[3 * x] = static_cast<uint16_t>(vb[x] * maxOut + 0.5f);
            o[3 * x + 1] = static_cast<uint16_t>(vg[x] * maxOut + 0.5f);
            o[3 * x + 2] = static_cast<uint16_t>(vr[x] * maxOut + 0.5f);
        }
    } else {
        for (int x = 0; x < width; ++x) {
            out[3 * x] = static_cast<uint8_t>(vb[x] * maxOut + 0.5f);
            out[3 * x + 1] = static_cast<uint8_t>(vg[x] * maxOut + 0.5f);
            out[3 * x + 2] = static_cast<uint8_t>(vr[x] * maxOut + 0.5f);
        }
    }
}

void encodeBaseline(const RowEncoder& enc, int width, const float* r, const float* g, const float* b,
                    const float* yd, const float* satExp, float* scratch, uint8_t* out, int64_t* histogram) {
    encodeRow(enc, width, r, g, b, yd, satExp, scratch, out, histogram);
}

// What one build of the encoder's loops offers.
struct EncoderBuild {
    int64_t target;  // Highway's bit of the instruction set
    void (*encode)(const RowEncoder&, int, const float*, const float*, const float*, const float*, const float*,
                   float*, uint8_t*, int64_t*);
};

}  // namespace
}  // namespace vm3

// The same loops built once per instruction set (no fused multiply-adds: the
// file is built with -ffp-contract=off, so the roundings are the baseline's).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "row_encoder_builds-inl.h"
#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS HWY_SSSE3  // those processors take the plain build
#endif
#include <hwy/foreach_target.h>  // IWYU pragma: keep
// Must follow foreach_target.h.
#include <hwy/highway.h>

#include "row_encoder_builds-inl.h"

namespace vm3 {
namespace {

HWY_EXPORT(encoderBuild);

// The builds this processor runs, best first.
const std::vector<EncoderBuild>& encoderBuilds() {
    static const std::vector<EncoderBuild> builds = [] {
        std::vector<EncoderBuild> all;
        const int64_t supported = hwy::SupportedTargets();
        for (const auto& buildOf : HWY_DISPATCH_TABLE(encoderBuild)) {
            if (!buildOf) continue;
            const EncoderBuild b = buildOf();
            if (!(b.target & supported)) continue;
            if (std::none_of(all.begin(), all.end(), [&](const EncoderBuild& o) { return o.target == b.target; }))
                all.push_back(b);
        }
        // Highway's better instruction sets have the lower bits.
        std::sort(all.begin(), all.end(),
                  [](const EncoderBuild& a, const EncoderBuild& b) { return a.target < b.target; });
        return all;
    }();
    return builds;
}

}  // namespace

std::vector<SimdLevel> simdLevels() {
    std::vector<SimdLevel> levels{SimdLevel::Baseline};
    for (const EncoderBuild& b : encoderBuilds()) levels.push_back(static_cast<SimdLevel>(b.target));
    return levels;
}

bool simdLevelAvailable(SimdLevel level) {
    const std::vector<SimdLevel> levels = simdLevels();
    return std::find(levels.begin(), levels.end(), level) != levels.end();
}

SimdLevel dispatchedSimdLevel() {
    static const SimdLevel level = simdForcedToBaseline() || encoderBuilds().empty()
                                       ? SimdLevel::Baseline
                                       : static_cast<SimdLevel>(encoderBuilds().front().target);
    return level;
}

void RowEncoder::encodeAt(SimdLevel level, int width, const float* r, const float* g, const float* b,
                          const float* yd, const float* satExp, float* scratch, uint8_t* out,
                          int64_t* histogram) const {
    for (const EncoderBuild& build : encoderBuilds())
        if (static_cast<SimdLevel>(build.target) == level)
            return build.encode(*this, width, r, g, b, yd, satExp, scratch, out, histogram);
    encodeBaseline(*this, width, r, g, b, yd, satExp, scratch, out, histogram);
}

void RowEncoder::encode(int width, const float* r, const float* g, const float* b, const float* yd,
                        const float* satExp, float* scratch, uint8_t* out, int64_t* histogram) const {
    encodeAt(dispatchedSimdLevel(), width, r, g, b, yd, satExp, scratch, out, histogram);
}

void Percentiles::addAll(const float* values, int64_t count) {
    const int n = static_cast<int>(counts_.size());
    const float lo = lo_, range = hi_ - lo_;
    constexpr int kBlock = 256;
    int bins[kBlock];
    for (int64_t i0 = 0; i0 < count; i0 += kBlock) {
        const int m = static_cast<int>(std::min<int64_t>(kBlock, count - i0));
        for (int i = 0; i < m; ++i) {
            const float t = (values[i0 + i] - lo) / range * n;  // as add() does
            bins[i] = t > 0 ? (t < n ? static_cast<int>(t) : n - 1) : 0;
        }
        for (int i = 0; i < m; ++i) counts_[bins[i]] += 1;
    }
}

void Percentiles::mergeAll(std::vector<Percentiles>& parts) {
    if (parts.size() < 2) return;
    std::vector<int64_t>& total = parts[0].counts_;
    constexpr int kBinsPerPiece = 256;
    const int pieces = static_cast<int>((total.size() + kBinsPerPiece - 1) / kBinsPerPiece);
    parallelFor(pieces, [&](int p0, int p1) {
        const size_t end = std::min(total.size(), static_cast<size_t>(p1) * kBinsPerPiece);
        for (size_t k = 1; k < parts.size(); ++k) {
            const std::vector<int64_t>& counts = parts[k].counts_;
            for (size_t i = static_cast<size_t>(p0) * kBinsPerPiece; i < end; ++i) total[i] += counts[i];
        }
    });
}

float Percentiles::at(double fraction) const {
    int64_t total = 0;
    for (int64_t c : counts_) total += c;
    if (total <= 0) return lo_;
    const double target = std::clamp(fraction, 0.0, 1.0) * static_cast<double>(total);
    const int n = static_cast<int>(counts_.size());
    double run = 0;
    for (int i = 0; i < n; ++i) {
        const double next = run + static_cast<double>(counts_[i]);
        if (next >= target && counts_[i] > 0) {
            const double within = (target - run) / static_cast<double>(counts_[i]);
            return lo_ + static_cast<float>((i + std::clamp(within, 0.0, 1.0)) / n) * (hi_ - lo_);
        }
        run = next;
    }
    return hi_;
}

}  // namespace vm3
