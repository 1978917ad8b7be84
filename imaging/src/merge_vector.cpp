// The merge's pixel loops, a vector of pixels at a time, written once for
// every vector width and compiled for each instruction set a processor may
// have (SSE4, AVX2, AVX-512; NEON and SVE on ARM); merge.cpp picks one at run
// time. Each lane does the plain loop's float operations in the same order
// (no reciprocals, no fused multiply-adds: no MulAdd here, and the file is
// built with -ffp-contract=off; the luminance sum still grows pixel by
// pixel), so the bytes equal the plain loops'; the pixels a vector cannot
// reach at a row's end go through the plain per-pixel merge.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "merge_vector.cpp"
// Processors with SSSE3 but not SSE4 take the portable build.
#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS HWY_SSSE3
#endif
#include <hwy/foreach_target.h>  // IWYU pragma: keep
// Must follow foreach_target.h.
#include <hwy/cache_control.h>
#include <hwy/highway.h>

#include <algorithm>
#include <vector>

#include "merge_rows.h"

HWY_BEFORE_NAMESPACE();
namespace vm::merge {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR

using DF = hn::ScalableTag<float>;
using DI = hn::RebindToSigned<DF>;
using DD = hn::Repartition<double, DF>;  // half as many lanes
using DH = hn::Half<DF>;                 // the floats of one double vector
using DIH = hn::Half<DI>;
using VF = hn::Vec<DF>;
using VI = hn::Vec<DI>;
using VD = hn::Vec<DD>;
using MF = hn::Mask<DF>;
using MI = hn::Mask<DI>;

constexpr size_t kMaxLanes = HWY_MAX_BYTES / sizeof(float);
// How far ahead of the block the photographs are read into the cache.
constexpr size_t kPrefetchBytes = 2048;

// The three samples of each pixel of the block, as 32-bit lanes. RGB pixels
// are read as they lie where a vector holds eight or more, grey ones always;
// other layouts lane by lane.
template <typename Sample>
HWY_INLINE void loadSamples(const Sample* HWY_RESTRICT first, size_t spp, const Slots& sl, VI& r, VI& g,
                            VI& b) {
    const DI di;
    const hn::Rebind<Sample, DI> ds;
    if constexpr (hn::MaxLanes(ds) >= 8) {
        if (spp == 3) {
            hn::Vec<decltype(ds)> vr, vg, vb;
            hn::LoadInterleaved3(ds, first, vr, vg, vb);
            r = hn::PromoteTo(di, vr);
            g = hn::PromoteTo(di, vg);
            b = hn::PromoteTo(di, vb);
            return;
        }
    }
    if (spp == 1) {
        r = g = b = hn::PromoteTo(di, hn::LoadU(ds, first));
        return;
    }
    HWY_ALIGN int32_t lr[kMaxLanes], lg[kMaxLanes], lb[kMaxLanes];
    for (size_t i = 0; i < hn::Lanes(di); ++i) {
        const Sample* s = first + i * spp;
        lr[i] = s[0];
        lg[i] = s[sl.c1];
        lb[i] = s[sl.c2];
    }
    r = hn::Load(di, lr);
    g = hn::Load(di, lg);
    b = hn::Load(di, lb);
}

template <typename Sample>
HWY_INLINE VI luminanceIndex(VI r, VI g, VI b) {
    constexpr int sh = sizeof(Sample) == 2 ? 8 : 0;
    const DI di;
    return hn::Add(hn::Add(hn::Mul(hn::ShiftRight<sh>(r), hn::Set(di, 54)),
                           hn::Mul(hn::ShiftRight<sh>(g), hn::Set(di, 183))),
                   hn::Mul(hn::ShiftRight<sh>(b), hn::Set(di, 19)));
}

// table[index] lane by lane, by plain loads: gathers cost about twice as
// much per value on the processors measured, even from the first-level cache.
HWY_INLINE VF lookup(const float* HWY_RESTRICT table, VI index) {
    const DF df;
    const DI di;
    HWY_ALIGN int32_t at[kMaxLanes];
    HWY_ALIGN float values[kMaxLanes];
    hn::Store(index, di, at);
    for (size_t i = 0; i < hn::Lanes(df); ++i) values[i] = table[at[i]];
    return hn::Load(df, values);
}

// table[s] for one channel's samples of the block, read where they lie (no
// lane extracts): RGB pixels with fixed offsets.
template <typename Sample>
HWY_INLINE VF lookupStep(const float* HWY_RESTRICT table, const Sample* HWY_RESTRICT s, size_t step) {
    const DF df;
    HWY_ALIGN float values[kMaxLanes];
    for (size_t i = 0; i < hn::Lanes(df); ++i) values[i] = table[s[i * step]];
    return hn::Load(df, values);
}

template <typename Sample>
HWY_INLINE VF lookupSamples(const float* HWY_RESTRICT table, const Sample* HWY_RESTRICT s, size_t spp) {
    return spp == 3 ? lookupStep(table, s, 3) : lookupStep(table, s, spp);
}

// The lanes of two double vectors as floats, the first in the lower half.
HWY_INLINE VF toFloats(VD lo, VD hi) {
    const DF df;
    const DH dh;
    return hn::Combine(df, hn::DemoteTo(dh, hi), hn::DemoteTo(dh, lo));
}

// The plain hat from integers: with k = j - 32768, 1 - 4 d^2 is
// (2^30 - k^2) / 2^30 without rounding, so only the square rounds, in double
// as in the table, then to float; the power of two comes off exactly.
HWY_INLINE VF hat(VI j) {
    const DI di;
    const DIH dih;
    const DD dd;
    const VI k = hn::Sub(j, hn::Set(di, 32768));
    const VI m = hn::Sub(hn::Set(di, 1 << 30), hn::Mul(k, k));
    const VD lo = hn::PromoteTo(dd, hn::LowerHalf(dih, m)), hi = hn::PromoteTo(dd, hn::UpperHalf(dih, m));
    return hn::Mul(toFloats(hn::Mul(lo, lo), hn::Mul(hi, hi)), hn::Set(DF(), 0x1p-60f));
}

// The narrowed right half of buildWeightTable's curve, in double as the table.
HWY_INLINE VD narrowedHalf(hn::Vec<DIH> j, VD c) {
    const DD dd;
    const VD jd = hn::PromoteTo(dd, j);
    const VD d = hn::Sub(hn::Mul(jd, hn::Set(dd, 1.0 / 65536.0)), hn::Set(dd, 0.5));
    const VD h = hn::Sub(hn::Set(dd, 1.0), hn::Mul(hn::Mul(c, d), d));
    return hn::Mul(h, h);
}

// The weight curve of buildWeightTable, computed as the table was built:
// cheaper here than a lookup in a table of 65536 values. Each half of the
// curve only where a lane needs it.
HWY_INLINE VF weight(VI j, int32_t threshold, double cRight) {
    const DF df;
    const DI di;
    const DIH dih;
    const MI right = hn::Gt(j, hn::Set(di, 32769));
    VF w = hn::AllTrue(di, right) ? hn::Zero(df) : hat(j);
    if (!hn::AllFalse(di, right)) {
        const VD c = hn::Set(DD(), cRight);
        w = hn::IfThenElse(
            hn::RebindMask(df, right),
            toFloats(narrowedHalf(hn::LowerHalf(dih, j), c), narrowedHalf(hn::UpperHalf(dih, j), c)), w);
    }
    return hn::IfThenZeroElse(hn::RebindMask(df, hn::Gt(j, hn::Set(di, threshold))), w);
}

HWY_INLINE VF positivePart(VF a) {
    return hn::IfThenElseZero(hn::Gt(a, hn::Zero(DF())), a);
}

// acc + x in the lanes of m, acc elsewhere.
HWY_INLINE VF addWhere(MF m, VF acc, VF x) {
    return hn::IfThenElse(m, hn::Add(acc, x), acc);
}

// The extremes that do not depend on the pixels' order, lane by lane (the
// lower and upper halves of a block); the finisher gets them at the end of
// the loop.
struct LaneExtremes {
    HWY_ALIGN double yMax[kMaxLanes];
    HWY_ALIGN double yMin[kMaxLanes];
    bool marks = false, blacks = false;
    LaneExtremes() {
        std::fill(yMax, yMax + kMaxLanes, 0.0);
        std::fill(yMin, yMin + kMaxLanes, 1e11);
    }
    void handTo(Finisher& fin) const {
        MergeExtremes& e = fin.extremes();
        for (size_t i = 0; i < hn::Lanes(DF()); ++i) {
            if (yMax[i] > e.yMax) e.yMax = yMax[i];
            if (yMin[i] < e.yMin) e.yMin = yMin[i];
        }
        e.marks |= marks;
        e.blacks |= blacks;
    }
};

// Luminance of half a block in double, as the plain loop; its lanes that
// count go into the lane extremes at `at` and their values (others +0) into
// `summed`. The mask: lanes at or above the mark.
HWY_INLINE hn::Mask<DD> measureHalf(LaneExtremes& lx, size_t at, double* summed, size_t& counted,
                                    hn::Vec<DH> c0, hn::Vec<DH> c1, hn::Vec<DH> c2) {
    const DD dd;
    const VD lum = hn::Add(hn::Add(hn::Mul(hn::Set(dd, 0.3), hn::PromoteTo(dd, c0)),
                                   hn::Mul(hn::Set(dd, 0.6), hn::PromoteTo(dd, c1))),
                           hn::Mul(hn::Set(dd, 0.1), hn::PromoteTo(dd, c2)));
    const VD mark = hn::Set(dd, kMarkLuminance);
    const hn::Mask<DD> below = hn::Lt(lum, mark);
    counted += hn::CountTrue(dd, below);
    const VD seen = hn::IfThenElseZero(below, lum);
    hn::Store(hn::Max(seen, hn::Load(dd, lx.yMax + at)), dd, lx.yMax + at);
    const hn::Mask<DD> positive = hn::And(below, hn::Gt(lum, hn::Zero(dd)));
    hn::Store(hn::Min(hn::IfThenElse(positive, lum, hn::Set(dd, 1e300)), hn::Load(dd, lx.yMin + at)), dd,
              lx.yMin + at);
    hn::Store(seen, dd, summed + at);
    return hn::Ge(lum, mark);
}

// Finisher::put for the pixels of a block at (x .., y).
HWY_INLINE void putBlock(Finisher& fin, LaneExtremes& lx, size_t width, size_t x, size_t y, VF v0, VF v1,
                         VF v2) {
    const DF df;
    const DI di;
    const DD dd;
    const DH dh;
    const size_t half = hn::Lanes(dd);
    HWY_ALIGN double summed[kMaxLanes];
    size_t counted = 0;
    const hn::Mask<DD> brightLo = measureHalf(lx, 0, summed, counted, hn::LowerHalf(dh, v0),
                                              hn::LowerHalf(dh, v1), hn::LowerHalf(dh, v2));
    const hn::Mask<DD> brightHi = measureHalf(lx, half, summed, counted, hn::UpperHalf(dh, v0),
                                              hn::UpperHalf(dh, v1), hn::UpperHalf(dh, v2));
    MergeExtremes& e = fin.extremes();
    double sum = e.ySum;
    for (size_t i = 0; i < hn::Lanes(df); ++i) sum += summed[i];  // + 0 leaves the sum as it is
    e.ySum = sum;
    e.counted += static_cast<int64_t>(counted);

    // Marked pixels: the largest channel as the plain loop finds it.
    VF m = v0;
    m = hn::IfThenElse(hn::Gt(v1, m), v1, m);
    m = hn::IfThenElse(hn::Gt(v2, m), v2, m);
    const VD oneD = hn::Set(dd, 1.0);
    const VF bright = toFloats(hn::IfThenElseZero(brightLo, oneD), hn::IfThenElseZero(brightHi, oneD));
    const MF marked = hn::And(hn::Gt(bright, hn::Zero(df)), hn::Gt(m, hn::Set(df, 1e-32f)));

    // encodeRgbe, lane by lane.
    const VF red = positivePart(fin.redFirst() ? v0 : v2), green = positivePart(v1),
             blue = positivePart(fin.redFirst() ? v2 : v0);
    const VF top = hn::Max(blue, hn::Max(green, red));
    const MI black = hn::RebindMask(di, hn::Not(hn::Gt(top, hn::Set(df, 1e-32f))));
    const VI ex =
        hn::Sub(hn::And(hn::ShiftRight<23>(hn::BitCast(di, top)), hn::Set(di, 0xff)), hn::Set(di, 126));
    const MI over = hn::Or(hn::Gt(ex, hn::Set(di, 127)), hn::RebindMask(di, marked));  // also infinity
    const VF scale = hn::BitCast(df, hn::ShiftLeft<23>(hn::Sub(hn::Set(di, 135), ex)));
    const VI full = hn::Set(di, 255);
    // 255 where the pixel is saturated, 0 where it is black.
    auto byteOf = [&](VI value) { return hn::IfThenZeroElse(black, hn::IfThenElse(over, full, value)); };
    auto mantissa = [&](VF c) { return byteOf(hn::Min(hn::ConvertTo(di, hn::Mul(c, scale)), full)); };
    const VI exponent = byteOf(hn::Add(ex, hn::Set(di, 128)));
    const hn::Rebind<uint8_t, DI> d8;
    uint8_t* row = fin.row(y) + x;
    hn::StoreU(hn::DemoteTo(d8, mantissa(red)), d8, row);
    hn::StoreU(hn::DemoteTo(d8, mantissa(green)), d8, row + width);
    hn::StoreU(hn::DemoteTo(d8, mantissa(blue)), d8, row + 2 * width);
    hn::StoreU(hn::DemoteTo(d8, exponent), d8, row + 3 * width);
    lx.marks |= !hn::AllFalse(di, hn::Eq(exponent, full));
    lx.blacks |= !hn::AllFalse(di, hn::Eq(exponent, hn::Zero(di)));
}

// calc_hdr of the block whose first pixel's samples start at `off`.
template <typename Sample, bool Ripple>
HWY_INLINE void mergeBlock(const RowArgs<Sample>& a, const Slots& sl, size_t off, VF& v0, VF& v1, VF& v2) {
    const DF df;
    const DI di;
    const size_t n = a.src.size();
    const size_t spp = static_cast<size_t>(a.c.spp);
    VF wSum = hn::Zero(df), s0 = wSum, s1 = wSum, s2 = wSum, dev = wSum;
    VI saturated = hn::Zero(di), uPrev = saturated;
    for (size_t p = 0; p < n; ++p) {
        const Source<Sample>& im = a.src[p];
        const Sample* first = im.image + off;
        hwy::Prefetch(reinterpret_cast<const char*>(first) + kPrefetchBytes);
        VI r, g, b;
        loadSamples(first, spp, sl, r, g, b);
        const VI u = luminanceIndex<Sample>(r, g, b);
        const MI clipped = hn::Gt(u, hn::Set(di, im.threshold));
        saturated = hn::Sub(saturated, hn::VecFromMask(di, clipped));
        const MF dark = hn::RebindMask(df, hn::AndNot(clipped, hn::Lt(u, hn::Set(di, kDarkLuminance))));
        wSum = hn::IfThenZeroElse(dark, wSum);
        s0 = hn::IfThenZeroElse(dark, s0);
        s1 = hn::IfThenZeroElse(dark, s1);
        s2 = hn::IfThenZeroElse(dark, s2);
        if (Ripple) {
            if (p > 0) {
                const VI mid = hn::ShiftRight<1>(hn::Add(u, uPrev));
                const VF h = hat(mid);
                const VF ref = lookup(a.rippleRef, hn::Max(mid, hn::Set(di, 1)));
                const VF e =
                    hn::Sub(ref, hn::Div(hn::ConvertTo(df, hn::Sub(u, uPrev)), hn::Set(df, im.step)));
                dev = hn::Add(dev, hn::Mul(hn::Mul(e, e), h));
            }
            uPrev = u;
        }
        const VF wt = weight(u, im.threshold, im.cRight);
        wSum = hn::Add(wSum, wt);
        const VF wr = hn::Mul(wt, hn::Set(df, im.recip));
        s0 = hn::Add(s0, hn::Mul(wr, lookupSamples(a.table, first, spp)));
        s1 = hn::Add(s1, hn::Mul(wr, lookupSamples(a.table, first + sl.c1, spp)));
        s2 = hn::Add(s2, hn::Mul(wr, lookupSamples(a.table, first + sl.c2, spp)));
    }
    const MF allClipped = hn::RebindMask(df, hn::Eq(saturated, hn::Set(di, static_cast<int32_t>(n))));
    const VF mark = hn::Set(df, kSaturationMark);
    wSum = hn::IfThenElse(allClipped, hn::Set(df, 1.0f), wSum);
    s0 = hn::IfThenElse(allClipped, mark, s0);
    s1 = hn::IfThenElse(allClipped, mark, s1);
    s2 = hn::IfThenElse(allClipped, mark, s2);
    const MF weighted = hn::Gt(wSum, hn::Zero(df));
    if (Ripple) {
        const VF nf = hn::Set(df, static_cast<float>(n));
        const MF moving = hn::And(weighted, hn::Gt(hn::Div(dev, nf), hn::Set(df, a.rippleLimit)));
        if (!hn::AllFalse(df, moving)) {
            // The photographs disagree with the expected response: the plain
            // mean, in stack order.
            VF m0 = hn::Zero(df), m1 = m0, m2 = m0;
            for (const Source<Sample>& im : a.byIndex) {
                if (!im.image) continue;
                const Sample* first = im.image + off;
                const VF recip = hn::Set(df, im.recip);
                m0 = hn::Add(m0, hn::Mul(lookupSamples(a.table, first, spp), recip));
                m1 = hn::Add(m1, hn::Mul(lookupSamples(a.table, first + sl.c1, spp), recip));
                m2 = hn::Add(m2, hn::Mul(lookupSamples(a.table, first + sl.c2, spp), recip));
            }
            wSum = hn::IfThenElse(moving, nf, wSum);
            s0 = hn::IfThenElse(moving, m0, s0);
            s1 = hn::IfThenElse(moving, m1, s1);
            s2 = hn::IfThenElse(moving, m2, s2);
        }
    }
    v0 = hn::IfThenElseZero(weighted, hn::Div(s0, wSum));
    v1 = hn::IfThenElseZero(weighted, hn::Div(s1, wSum));
    v2 = hn::IfThenElseZero(weighted, hn::Div(s2, wSum));
}

// var + (squares * wSum) / (sum * sum) - 1 where sum > 0.0001.
HWY_INLINE VF addSpread(VF var, VF sum, VF squares, VF wSum) {
    const DF df;
    const VF term = hn::Sub(hn::Div(hn::Mul(squares, wSum), hn::Mul(sum, sum)), hn::Set(df, 1.0f));
    return addWhere(hn::Gt(sum, hn::Set(df, 0.0001f)), var, term);
}

// hdr_unghost (mode 1: per channel, 2: on the luminance) of the block whose
// first pixel's samples start at `off`.
template <typename Sample, int Mode>
HWY_INLINE void unghostBlock(const RowArgs<Sample>& a, const Slots& sl, size_t off, VF& v0, VF& v1, VF& v2) {
    constexpr bool kWide = sizeof(Sample) == 2;
    const DF df;
    const DI di;
    const size_t n = a.src.size();
    const size_t spp = static_cast<size_t>(a.c.spp);
    const VF zero = hn::Zero(df), one = hn::Set(df, 1.0f);
    VF wSum = zero, sL = zero, s0 = zero, s1 = zero, s2 = zero;
    VF q0 = zero, q1 = zero, q2 = zero, qL = zero, r0 = zero, r1 = zero, r2 = zero;
    MF haveRef = hn::FirstN(df, 0);             // the middle exposure took part in this lane
    MF active = hn::FirstN(df, hn::Lanes(df));  // lanes still merging
    for (size_t p = 0; p < n && !hn::AllFalse(df, active); ++p) {
        const Source<Sample>& im = a.src[p];
        const Sample* first = im.image + off;
        hwy::Prefetch(reinterpret_cast<const char*>(first) + kPrefetchBytes);
        VI r, g, b;
        loadSamples(first, spp, sl, r, g, b);
        const VI u = luminanceIndex<Sample>(r, g, b);
        const MF clipped = hn::And(active, hn::RebindMask(df, hn::Gt(u, hn::Set(di, 64000))));
        MF fromPrev = hn::FirstN(df, 0);  // lanes that take the darker photograph's colour
        if (p == 0) {
            wSum = hn::IfThenElse(clipped, one, wSum);
            sL = s0 = s1 = s2 = hn::IfThenElseZero(clipped, hn::Set(df, kSaturationMark));
            active = hn::AndNot(clipped, active);
        } else if (!hn::AllFalse(df, clipped)) {
            // Clipped: keep going only when the darker photograph was dark
            // here, and then with its colour.
            VI pr, pg, pb;
            loadSamples(a.src[p - 1].image + off, spp, sl, pr, pg, pb);
            const VI uPrev = luminanceIndex<Sample>(pr, pg, pb);
            const MF stop =
                hn::And(clipped, hn::RebindMask(df, hn::Lt(hn::Sub(u, uPrev), hn::Set(di, 52000))));
            active = hn::AndNot(stop, active);
            fromPrev = hn::AndNot(stop, clipped);
        }
        const MF dark = hn::And(active, hn::RebindMask(df, hn::Lt(u, hn::Set(di, kDarkLuminance))));
        sL = hn::IfThenZeroElse(dark, sL);
        s0 = hn::IfThenZeroElse(dark, s0);
        s1 = hn::IfThenZeroElse(dark, s1);
        s2 = hn::IfThenZeroElse(dark, s2);
        wSum = hn::IfThenZeroElse(dark, wSum);
        if (p == n - 1) active = hn::AndNot(dark, active);

        const VF recip = hn::Set(df, im.recip);
        const VF wt = hat(u);
        const VF rL = hn::Mul(recip, lookup(a.table, kWide ? u : hn::ShiftRight<8>(u)));
        sL = addWhere(active, sL, hn::Mul(rL, wt));
        wSum = addWhere(active, wSum, wt);
        const VF wr = hn::Mul(wt, recip);
        // The response of the samples, read where they lie.
        VF t0 = lookupSamples(a.table, first, spp), t1 = lookupSamples(a.table, first + sl.c1, spp),
           t2 = lookupSamples(a.table, first + sl.c2, spp);
        if (!hn::AllFalse(df, fromPrev)) {
            const Sample* prev = a.src[p - 1].image + off;
            t0 = hn::IfThenElse(fromPrev, lookupSamples(a.table, prev, spp), t0);
            t1 = hn::IfThenElse(fromPrev, lookupSamples(a.table, prev + sl.c1, spp), t1);
            t2 = hn::IfThenElse(fromPrev, lookupSamples(a.table, prev + sl.c2, spp), t2);
        }
        if (Mode == 1) {
            const VF c0 = hn::Mul(recip, t0), c1 = hn::Mul(recip, t1), c2 = hn::Mul(recip, t2);
            s0 = addWhere(active, s0, hn::Mul(wr, t0));
            s1 = addWhere(active, s1, hn::Mul(wr, t1));
            s2 = addWhere(active, s2, hn::Mul(wr, t2));
            if (p == a.middle) {
                r0 = hn::IfThenElse(active, c0, r0);
                r1 = hn::IfThenElse(active, c1, r1);
                r2 = hn::IfThenElse(active, c2, r2);
                haveRef = hn::Or(haveRef, active);
            }
            q0 = addWhere(active, q0, hn::Mul(wt, hn::Mul(c0, c0)));
            q1 = addWhere(active, q1, hn::Mul(wt, hn::Mul(c1, c1)));
            q2 = addWhere(active, q2, hn::Mul(wt, hn::Mul(c2, c2)));
        } else {
            qL = addWhere(active, qL, hn::Mul(hn::Mul(rL, rL), wt));
            s0 = addWhere(active, s0, hn::Mul(wr, t0));
            s1 = addWhere(active, s1, hn::Mul(wr, t1));
            s2 = addWhere(active, s2, hn::Mul(wr, t2));
            if (p == a.middle) {
                r0 = hn::IfThenElse(active, hn::Mul(recip, t0), r0);
                r1 = hn::IfThenElse(active, hn::Mul(recip, t1), r1);
                r2 = hn::IfThenElse(active, hn::Mul(recip, t2), r2);
                haveRef = hn::Or(haveRef, active);
            }
        }
    }
    const MF weighted = hn::Gt(wSum, zero);
    v0 = hn::Div(s0, wSum);
    v1 = hn::Div(s1, wSum);
    v2 = hn::Div(s2, wSum);
    VF g;
    if (Mode == 1) {
        VF var = zero;
        var = addSpread(var, s0, q0, wSum);
        var = addSpread(var, s1, q1, wSum);
        var = addSpread(var, s2, q2, wSum);
        g = hn::Div(var, hn::Set(df, 0.15f));
    } else {
        const VF term = hn::Sub(hn::Div(hn::Mul(qL, wSum), hn::Mul(sL, sL)), one);
        const VF var = hn::IfThenElseZero(hn::Gt(sL, hn::Set(df, 0.0001f)), term);
        g = hn::Div(var, hn::Set(df, 0.18f));
    }
    g = hn::IfThenElse(hn::Lt(g, zero), zero, hn::IfThenElse(hn::Gt(g, one), one, g));
    g = hn::IfThenElseZero(haveRef, g);
    const VF keep = hn::Sub(one, g);
    v0 = hn::IfThenElseZero(weighted, hn::Add(hn::Mul(keep, v0), hn::Mul(g, r0)));
    v1 = hn::IfThenElseZero(weighted, hn::Add(hn::Mul(keep, v1), hn::Mul(g, r1)));
    v2 = hn::IfThenElseZero(weighted, hn::Add(hn::Mul(keep, v2), hn::Mul(g, r2)));
}

template <typename Sample, bool Ripple>
struct MergeKernel {
    static void block(const RowArgs<Sample>& a, const Slots& sl, size_t off, VF& v0, VF& v1, VF& v2) {
        mergeBlock<Sample, Ripple>(a, sl, off, v0, v1, v2);
    }
    static MergedPixel pixel(const RowArgs<Sample>& a, size_t off) {
        return mergePixel<Sample, Ripple>(a, off);
    }
};

template <typename Sample, int Mode>
struct UnghostKernel {
    static void block(const RowArgs<Sample>& a, const Slots& sl, size_t off, VF& v0, VF& v1, VF& v2) {
        unghostBlock<Sample, Mode>(a, sl, off, v0, v1, v2);
    }
    static MergedPixel pixel(const RowArgs<Sample>& a, size_t off) {
        return unghostPixel<Sample, Mode>(a, off);
    }
};

// Runs the rows: whole vectors of pixels, then the rest pixel by pixel.
template <typename Sample, typename Kernel>
void runRows(const RowArgs<Sample>& a, Finisher& fin) {
    const size_t lanes = hn::Lanes(DF());
    const Slots sl(a.c.spp);
    const size_t spp = static_cast<size_t>(a.c.spp);
    const size_t w = static_cast<size_t>(a.c.width);
    LaneExtremes lx;
    for (size_t y = 0; y < static_cast<size_t>(a.c.height); ++y) {
        size_t x = 0;
        for (; x + lanes <= w; x += lanes) {
            VF v0, v1, v2;
            Kernel::block(a, sl, (y * w + x) * spp, v0, v1, v2);
            putBlock(fin, lx, w, x, y, v0, v1, v2);
        }
        for (; x < w; ++x) {
            const MergedPixel v = Kernel::pixel(a, (y * w + x) * spp);
            fin.put(x, y, v.v0, v.v1, v.v2);
        }
    }
    lx.handTo(fin);
}

// The weights the loops compute, at every luminance index: the hat
// (threshold < 0) or buildWeightTable's curve.
void computedWeights(int32_t threshold, float* out) {
    const DF df;
    const DI di;
    const size_t lanes = hn::Lanes(df);
    const double cRight = narrowedCurve(threshold);
    auto at = [&](int32_t j) {
        return threshold < 0 ? hat(hn::Iota(di, j)) : weight(hn::Iota(di, j), threshold, cRight);
    };
    size_t j = 0;
    for (; j + lanes <= kTableSize; j += lanes) hn::StoreU(at(static_cast<int32_t>(j)), df, out + j);
    if (j < kTableSize) {
        HWY_ALIGN float rest[kMaxLanes];
        hn::Store(at(static_cast<int32_t>(j)), df, rest);
        std::copy(rest, rest + (kTableSize - j), out + j);
    }
}

const VectorLoops kLoops = {
    HWY_TARGET,
    hwy::TargetName(HWY_TARGET),
    {&runRows<uint8_t, MergeKernel<uint8_t, false>>, &runRows<uint8_t, MergeKernel<uint8_t, true>>},
    {&runRows<uint16_t, MergeKernel<uint16_t, false>>, &runRows<uint16_t, MergeKernel<uint16_t, true>>},
    {&runRows<uint8_t, UnghostKernel<uint8_t, 1>>, &runRows<uint8_t, UnghostKernel<uint8_t, 2>>},
    {&runRows<uint16_t, UnghostKernel<uint16_t, 1>>, &runRows<uint16_t, UnghostKernel<uint16_t, 2>>},
    &computedWeights,
};

#endif  // HWY_TARGET != HWY_SCALAR

}  // namespace

// This instruction set's loops; none for the one-lane build.
const VectorLoops* loopsOfTarget() {
#if HWY_TARGET != HWY_SCALAR
    return &kLoops;
#else
    return nullptr;
#endif
}

}  // namespace HWY_NAMESPACE
}  // namespace vm::merge
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace vm::merge {

HWY_EXPORT(loopsOfTarget);

std::vector<const VectorLoops*> compiledVectorLoops() {
    std::vector<const VectorLoops*> sets;
    const int64_t supported = hwy::SupportedTargets();
    for (const auto& ofTarget : HWY_DISPATCH_TABLE(loopsOfTarget)) {
        if (!ofTarget) continue;
        const VectorLoops* loops = ofTarget();
        if (!loops || !(loops->target & supported)) continue;
        if (std::none_of(sets.begin(), sets.end(),
                         [&](const VectorLoops* s) { return s->target == loops->target; }))
            sets.push_back(loops);
    }
    // Highway's better targets have the lower bits.
    std::sort(sets.begin(), sets.end(),
              [](const VectorLoops* a, const VectorLoops* b) { return a->target < b->target; });
    return sets;
}

}  // namespace vm::merge
#endif
