#include <cstdlib>
#include <thread>

#include "engine_internal.h"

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

int threadCount() {
    // VM3_THREADS overrides the number of cores (tests compare 1 with many).
    static const int count = [] {
        if (const char* v = std::getenv("VM3_THREADS")) {
            const int n = std::atoi(v);
            if (n > 0) return std::min(n, 64);
        }
        return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 16u));
    }();
    return count;
}

void parallelFor(int count, const std::function<void(int, int)>& body) {
    if (count <= 0) return;
    const int threads = threadCount();
    const int chunks = std::min(count, threads);
    if (chunks <= 1) {
        body(0, count);
        return;
    }
    std::vector<std::thread> pool;
    pool.reserve(chunks - 1);
    const int step = (count + chunks - 1) / chunks;
    for (int c = 1; c < chunks; ++c) {
        const int a = c * step, b = std::min(count, a + step);
        if (a < b) pool.emplace_back([&body, a, b] { body(a, b); });
    }
    body(0, std::min(count, step));
    for (auto& t : pool) t.join();
}

Decoder::Decoder(int docType_, int width_, int height_, int spp_, const uint8_t* source_, const float* expLut_,
                 const float* curve_)
    : docType(docType_), width(width_), height(height_), spp(spp_), source(source_), expLut(expLut_),
      curve(curve_) {
    if (!expLut) {
        ownLut[0] = 0.0f;
        for (int e = 1; e < 256; ++e) ownLut[e] = std::ldexp(1.0f, e - 136);
        expLut = ownLut;
    }
    if (docType != kDocRgbe && !curve) {
        const int n = docType == kDoc16 ? 65536 : 256;
        ownCurve.resize(n);
        for (int i = 0; i < n; ++i) ownCurve[i] = static_cast<float>((n - 1) * std::pow(i / double(n - 1), 2.2));
        curve = ownCurve.data();
    }
}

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
    const float scale = docType == kDoc16 ? 1.0f / 65535.0f : 1.0f / 255.0f;
    if (docType == kDoc16) {
        const uint16_t* p = reinterpret_cast<const uint16_t*>(source) + y * stride;
        if (spp == 3) {
            for (int x = 0; x < width; ++x) {
                b[x] = curve[p[3 * x]] * scale;
                g[x] = curve[p[3 * x + 1]] * scale;
                r[x] = curve[p[3 * x + 2]] * scale;
            }
        } else {
            for (int x = 0; x < width; ++x) r[x] = g[x] = b[x] = curve[p[x]] * scale;
        }
    } else {
        const uint8_t* p = source + y * stride;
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
    std::vector<float> tmp(static_cast<size_t>(width) * height);
    boxRows(in, tmp.data(), width, height, radius, wrapX);
    boxColumns(tmp.data(), out, width, height, radius);
}

namespace {

// Mean coefficients A (into meanA) and B (into meanB) of the guided filter.
void guidedCoefficients(const float* guide, int width, int height, int radius, float eps, bool wrapX,
                        std::vector<float>& meanA, std::vector<float>& meanB) {
    const size_t n = static_cast<size_t>(width) * height;
    std::vector<float> mean(n), corr(n), sq(n);
    boxMean(guide, mean.data(), width, height, radius, wrapX);
    for (size_t i = 0; i < n; ++i) sq[i] = guide[i] * guide[i];
    boxMean(sq.data(), corr.data(), width, height, radius, wrapX);
    for (size_t i = 0; i < n; ++i) {
        const float var = std::max(0.0f, corr[i] - mean[i] * mean[i]);
        const float a = var / (var + eps);
        corr[i] = a;
        sq[i] = mean[i] - a * mean[i];
    }
    meanA.resize(n);
    meanB.resize(n);
    boxMean(corr.data(), meanA.data(), width, height, radius, wrapX);
    boxMean(sq.data(), meanB.data(), width, height, radius, wrapX);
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
    std::vector<float> coarse(static_cast<size_t>(cw) * ch, 0.0f);
    parallelFor(ch, [&](int c0, int c1) {
        std::vector<double> acc(cw);
        for (int cy = c0; cy < c1; ++cy) {
            std::fill(acc.begin(), acc.end(), 0.0);
            const int y0 = cy * step, y1 = std::min(height, y0 + step);
            for (int y = y0; y < y1; ++y) {
                const float* row = guide + static_cast<int64_t>(y) * width;
                for (int x = 0; x < width; ++x) acc[x / step] += row[x];
            }
            for (int cx = 0; cx < cw; ++cx) {
                const int x0 = cx * step, x1 = std::min(width, x0 + step);
                coarse[static_cast<size_t>(cy) * cw + cx] = static_cast<float>(acc[cx] / ((x1 - x0) * (y1 - y0)));
            }
        }
    });
    const bool wrapGrid = wrapX && width % step == 0 && radius < cw;
    std::vector<float> A, B;
    guidedCoefficients(coarse.data(), cw, ch, radius, eps, wrapGrid, A, B);
    const std::vector<Tap> tx = taps(width, cw, step, wrapGrid);
    const std::vector<Tap> ty = taps(height, ch, step, false);
    parallelFor(height, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const Tap v = ty[y];
            const float* a0 = A.data() + static_cast<size_t>(v.i0) * cw;
            const float* a1 = A.data() + static_cast<size_t>(v.i1) * cw;
            const float* b0 = B.data() + static_cast<size_t>(v.i0) * cw;
            const float* b1 = B.data() + static_cast<size_t>(v.i1) * cw;
            const float* g = guide + static_cast<int64_t>(y) * width;
            float* o = out + static_cast<int64_t>(y) * width;
            for (int x = 0; x < width; ++x) {
                const Tap h = tx[x];
                const float a = (a0[h.i0] * (1 - h.t) + a0[h.i1] * h.t) * (1 - v.t) +
                                (a1[h.i0] * (1 - h.t) + a1[h.i1] * h.t) * v.t;
                const float b = (b0[h.i0] * (1 - h.t) + b0[h.i1] * h.t) * (1 - v.t) +
                                (b1[h.i0] * (1 - h.t) + b1[h.i1] * h.t) * v.t;
                o[x] = a * g[x] + b;
            }
        }
    });
}

void guidedFilter(const float* guide, float* out, int width, int height, int radius, float eps, bool wrapX) {
    const size_t n = static_cast<size_t>(width) * height;
    std::vector<float> mean(n), corr(n), sq(n);
    boxMean(guide, mean.data(), width, height, radius, wrapX);
    for (size_t i = 0; i < n; ++i) sq[i] = guide[i] * guide[i];
    boxMean(sq.data(), corr.data(), width, height, radius, wrapX);
    // a into corr, b into sq.
    for (size_t i = 0; i < n; ++i) {
        const float var = std::max(0.0f, corr[i] - mean[i] * mean[i]);
        const float a = var / (var + eps);
        corr[i] = a;
        sq[i] = mean[i] - a * mean[i];
    }
    boxMean(corr.data(), mean.data(), width, height, radius, wrapX);
    boxMean(sq.data(), corr.data(), width, height, radius, wrapX);
    for (size_t i = 0; i < n; ++i) out[i] = mean[i] * guide[i] + corr[i];
}

void RowEncoder::encode(int width, const float* r, const float* g, const float* b, const float* yd,
                        const float* satExp, float* scratch, uint8_t* out, int64_t* histogram) const {
    float* vy = scratch;
    float* vr = scratch + width;
    float* vg = scratch + 2 * width;
    float* vb = scratch + 3 * width;
    const float clipScale = 1.0f / (1.0f - shadowClip);
    auto display = [&](float v) {
        v = fastPow(std::clamp(v, 0.0f, 1.0f), encodeExp);
        return std::max(0.0f, (v - shadowClip) * clipScale);
    };
    for (int x = 0; x < width; ++x) vy[x] = display(yd[x]);
    const float maxOut = bits == 16 ? 65535.0f : 255.0f;
    for (int x = 0; x < width; ++x) histogram[std::clamp(static_cast<int>(vy[x] * 255.0f + 0.5f), 0, 255)] += 1;
    if (spp == 1) {
        if (bits == 16) {
            uint16_t* o = reinterpret_cast<uint16_t*>(out);
            for (int x = 0; x < width; ++x) o[x] = static_cast<uint16_t>(vy[x] * maxOut + 0.5f);
        } else {
            for (int x = 0; x < width; ++x) out[x] = static_cast<uint8_t>(vy[x] * maxOut + 0.5f);
        }
        return;
    }
    for (int x = 0; x < width; ++x) {
        const float yin = luminance(r[x], g[x], b[x]);
        const float inv = yin > 0 ? 1.0f / yin : 0.0f;
        float cr = r[x] * inv * tempR, cg = g[x] * inv, cb = b[x] * inv * tempB;
        const float n = luminance(cr, cg, cb);
        const float nInv = n > 0 ? 1.0f / n : 0.0f;
        cr = yin > 0 ? cr * nInv : 1.0f;
        cg = yin > 0 ? cg * nInv : 1.0f;
        cb = yin > 0 ? cb * nInv : 1.0f;
        const float se = satExp[x];
        vr[x] = display(yd[x] * fastPow(cr, se));
        vg[x] = display(yd[x] * fastPow(cg, se));
        vb[x] = display(yd[x] * fastPow(cb, se));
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

float Percentiles::at(double fraction) const {
    if (total_ <= 0) return lo_;
    const double target = std::clamp(fraction, 0.0, 1.0) * static_cast<double>(total_);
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
