// The row encoder's builds (plain x86-64 and AVX2, in vectors) against the
// encoder as first written, one pixel at a time: the same bytes and the same
// histogram for every width, depth and layout.
#include <gtest/gtest.h>

#include <random>

#include "engine_internal.h"

namespace {

using namespace vm3;

// The encoder before it was split into loops over the row, kept verbatim as
// the reference.
void referenceEncode(const RowEncoder& enc, int width, const float* r, const float* g, const float* b,
                     const float* yd, const float* satExp, uint8_t* out, int64_t* histogram) {
    // kShoulder is where the bright-colour compression starts.
    constexpr float kShoulder = RowEncoder::kShoulder;
    std::vector<float> vr(width), vg(width), vb(width), luma(width);
    // clipScale stretches what lies above shadowClip back to 0..1: with a clip of 0.19, a level of
    // 0.19 becomes 0 and 1 stays 1.
    const float e = enc.encodeExp, clip = enc.shadowClip, clipScale = 1.0f / (1.0f - enc.shadowClip);
    const float tR = enc.tempR, tB = enc.tempB;
    const float maxOut = enc.bits == 16 ? 65535.0f : 255.0f;
    auto encoded = [&](float logValue, float y) {
        // Capping the log at 0 keeps levels at or below 1; exp2(e*log) raises the value to e, so
        // with e=1/2.2 a value of 0.5 encodes near 0.73.
        const float v = maxf(0.0f, (fastExp2(e * minf(logValue, 0.0f)) - clip) * clipScale);
        // A display luminance of 0, below 0 or NaN fails y > 0 and encodes as black.
        return y > 0 ? v : 0.0f;
    };
    // The 1e-30 floor keeps the log finite when the display luminance is 0.
    for (int x = 0; x < width; ++x) luma[x] = encoded(fastLog2(maxf(yd[x], 1e-30f)), yd[x]);
    // Grey rows skip the colour pass; vr, vg and vb stay 0 and only luma is written.
    if (enc.spp != 1) {
        for (int x = 0; x < width; ++x) {
            // Temperature scales red and blue; green stays the reference.
            const float cr = r[x] * tR, cg = g[x], cb = b[x] * tB;
            const float l = fastLog2(luminance(cr, cg, cb) + 1e-30f);
            // Black pixels get no chroma, so their logs of 1e-30 cannot reach the output.
            const float keep = luminance(r[x], g[x], b[x]) > 0 ? satExp[x] : 0.0f;
            // Each q is the channel's log ratio to luminance, scaled by the saturation exponent.
            const float qr = keep * (fastLog2(cr + 1e-30f) - l);
            const float qg = keep * (fastLog2(cg + 1e-30f) - l);
            const float qb = keep * (fastLog2(cb + 1e-30f) - l);
            const float y = yd[x], ly = fastLog2(maxf(y, 1e-30f));
            const float qmax = maxf(qr, maxf(qg, qb));
            const float top = y * fastExp2(qmax);
            const float over = maxf(top - kShoulder, 0.0f);
            // Above kShoulder the excess is squeezed: an excess equal to 1-kShoulder leaves the
            // brightest channel halfway from kShoulder to 1, and it never reaches 1.
            const float limit = top - over + (1.0f - kShoulder) * over / (over + (1.0f - kShoulder));
            // s is the share of chroma kept so the brightest channel lands at the limit, clamped
            // to 0..1.
            const float s = minf(1.0f, maxf(0.0f, (fastLog2(limit + 1e-30f) - ly) / maxf(qmax, 1e-6f)));
            vr[x] = encoded(ly + s * qr, y);
            vg[x] = encoded(ly + s * qg, y);
            vb[x] = encoded(ly + s * qb, y);
        }
    }
    // Luma clamped to 1 and rounded falls into one of 256 bins.
    for (int x = 0; x < width; ++x) histogram[static_cast<int>(minf(luma[x], 1.0f) * 255.0f + 0.5f)] += 1;
    for (int x = 0; x < width; ++x) {
        // Samples go out in blue, green, red order.
        const float v[3] = {vb[x], vg[x], vr[x]};
        for (int c = 0; c < enc.spp; ++c) {
            const float level = enc.spp == 1 ? luma[x] : v[c];
            if (enc.bits == 16)
                reinterpret_cast<uint16_t*>(out)[enc.spp * x + c] =
                    static_cast<uint16_t>(level * maxOut + 0.5f);
            else
                out[enc.spp * x + c] = static_cast<uint8_t>(level * maxOut + 0.5f);
        }
    }
}

// A row of colours over the whole range the stages give: black, near black,
// mid-tones, bright colours past white, saturated primaries, display
// luminance of 0, 1, in between and not a number.
struct Row {
    std::vector<float> r, g, b, yd, sat;
    explicit Row(int width, uint32_t seed) : r(width), g(width), b(width), yd(width), sat(width) {
        std::mt19937 rng(seed);
        // Luminance spans 2^-30 to 2^12, far below black and past white.
        std::uniform_real_distribution<float> stops(-30.0f, 12.0f), unit(0.0f, 1.0f);
        for (int x = 0; x < width; ++x) {
            // Kinds 0 to 5 give black, a pure red, display luminance 0, 1, very dark or NaN on
            // every third pixel; kinds 6 and 7 stay random.
            const int kind = static_cast<int>(rng() % 8);
            const float l = std::exp2(stops(rng));
            r[x] = l * unit(rng), g[x] = l * unit(rng), b[x] = l * unit(rng);
            if (kind == 0) r[x] = g[x] = b[x] = 0.0f;
            if (kind == 1) g[x] = b[x] = 0.0f;  // a pure primary
            yd[x] = kind == 2 ? 0.0f : kind == 3 ? 1.0f : unit(rng);
            if (kind == 4) yd[x] = std::exp2(stops(rng) - 12.0f);
            if (kind == 5 && x % 3 == 0) yd[x] = std::numeric_limits<float>::quiet_NaN();
            sat[x] = 2.5f * unit(rng);
        }
    }
};

TEST(RowEncoder, EveryBuildGivesTheReferenceBytes) {
    const std::vector<SimdLevel> levels = simdLevels();
    struct Settings {
        float tempR, encodeExp, shadowClip;
    };
    const Settings settings[] = {{1.0f, 1 / 2.2f, 0.0f}, {1.27f, 0.31f, 0.19f}, {0.8f, 0.7f, 0.05f}};
    std::vector<int> widths;
    // Every width from 1 to 17 plus widths around 256 and a larger odd one.
    for (int w = 1; w <= 17; ++w) widths.push_back(w);
    for (int w : {255, 256, 257, 1031}) widths.push_back(w);
    for (int w : widths)
        for (const Settings& st : settings)
            for (int bits : {8, 16})
                for (int spp : {3, 1}) {
                    // The seed comes from width, depth and layout, so each combination gets its
                    // own row yet runs the same every time.
                    const Row row(w, static_cast<uint32_t>(w * 131 + bits + spp));
                    RowEncoder enc;
                    // tempB is always the reciprocal of tempR.
                    enc.tempR = st.tempR, enc.tempB = 1.0f / st.tempR, enc.encodeExp = st.encodeExp;
                    enc.shadowClip = st.shadowClip, enc.bits = bits, enc.spp = spp;
                    const size_t bytes = static_cast<size_t>(w) * spp * (bits / 8);
                    std::vector<uint8_t> want(bytes);
                    Histogram wantHist{};
                    referenceEncode(enc, w, row.r.data(), row.g.data(), row.b.data(), row.yd.data(),
                                    row.sat.data(), want.data(), wantHist.data());
                    for (SimdLevel level : levels) {
                        // Only got[bytes] is checked, the first byte past the row.
                        std::vector<uint8_t> got(bytes + 7, 0xAB);  // bytes past the row stay untouched
                        // encodeAt takes four floats of scratch for each pixel.
                        std::vector<float> scratch(4 * static_cast<size_t>(w));
                        Histogram hist{};
                        enc.encodeAt(level, w, row.r.data(), row.g.data(), row.b.data(), row.yd.data(),
                                     row.sat.data(), scratch.data(), got.data(), hist.data());
                        SCOPED_TRACE(testing::Message() << "width " << w << ", " << bits << " bits, " << spp
                                                        << " samples, build " << static_cast<int>(level));
                        EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()));
                        EXPECT_EQ(got[bytes], 0xAB);
                        EXPECT_EQ(hist, wantHist);
                    }
                }
}

}  // namespace
