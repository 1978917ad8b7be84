// The merge's vector loops of every instruction set this processor runs
// give the plain loops' bytes and statistics, for every mode, sample size and
// layout, at the widths where a row has no, one or several vectors of pixels
// and a remainder.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "Velumetric25Lib.h"
#include "merge_setup.h"

namespace {

struct Call {
    int32_t kind;  // 0..2: calc_hdr with that ripple option; 11, 12: hdr_unghost modes
    int32_t order;
    int32_t curveType;
};

void PrintTo(const Call& call, std::ostream* os) {
    *os << "kind " << call.kind << " order " << call.order << " curve " << call.curveType;
}

struct Result {
    int32_t rows;
    std::vector<uint8_t> out;
    float stats[3];
    std::vector<float> factors;
    bool operator==(const Result& o) const {
        return rows == o.rows && out == o.out && std::memcmp(stats, o.stats, sizeof stats) == 0 &&
               factors == o.factors;
    }
};

template <typename Sample>
Result merge(const Call& call, int32_t w, int32_t h, int32_t spp, const std::vector<float>& factors,
             const std::vector<Sample>& stack) {
    const int32_t bits = sizeof(Sample) == 2 ? 16 : 8;
    Result r{0, std::vector<uint8_t>(4u * w * h + 1, 0), {-1, -1, -1}, factors};
    std::vector<float> table(bits == 16 ? 65536 : 256, 0.0f);
    table[0] = 1.8f;  // gamma of curve type 1
    const int32_t count = static_cast<int32_t>(factors.size());
    if (call.kind < 10) {
        r.out[0] = static_cast<uint8_t>(call.kind);
        r.rows = calc_hdr(call.order, count, w, h, spp, bits, call.curveType, table.data(), 1.0f,
                          r.factors.data(), stack.data(), r.stats, r.out.data());
    } else {
        r.rows = hdr_unghost(call.order, call.kind - 10, count, w, h, spp, bits, call.curveType, table.data(),
                             1.0f, r.factors.data(), stack.data(), r.stats, r.out.data());
    }
    return r;
}

// A bracket whose pixels hit every branch of the loops: ordinary exposures
// of a textured scene, pixels clipped or black in some or all photographs,
// and noise that disagrees with the exposures (ripple test, ghosts).
template <typename Sample>
std::vector<Sample> bracket(int32_t count, int32_t w, int32_t h, int32_t spp, uint32_t seed) {
    const int maxValue = sizeof(Sample) == 2 ? 65535 : 255;
    std::vector<Sample> stack(static_cast<size_t>(count) * w * h * spp);
    uint32_t rnd = seed;
    auto next = [&rnd] { return rnd = rnd * 1664525u + 1013904223u; };
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t kind = next() >> 28;
            const double scene = std::exp2(((next() >> 8) & 0xffff) / 65536.0 * 12.0 - 9.0);
            for (int32_t k = 0; k < count; ++k)
                for (int32_t c = 0; c < spp; ++c) {
                    double lin = std::min(1.0, scene * (1.0 + 0.2 * c) * std::exp2(2.0 * k - count + 1));
                    int v = static_cast<int>(std::pow(lin, 1 / 2.2) * maxValue);
                    if (kind == 0)
                        v = maxValue;  // clipped everywhere
                    else if (kind == 1)
                        v = 0;  // black everywhere
                    else if (kind == 2)
                        v = static_cast<int>(next() % (maxValue + 1));  // noise
                    else if (kind == 3 && k == count - 1)
                        v = maxValue;  // clipped in the brightest
                    else if (kind == 4 && k == 0)
                        v = static_cast<int>(next() % 8);  // dark in the darkest
                    stack[((static_cast<size_t>(k) * h + y) * w + x) * spp + c] = static_cast<Sample>(v);
                }
        }
    return stack;
}

template <typename Sample>
void expectSameOnBothLevels(const Call& call, int32_t w, int32_t h, int32_t spp,
                            const std::vector<float>& factors, uint32_t seed) {
    const auto stack = bracket<Sample>(static_cast<int32_t>(factors.size()), w, h, spp, seed);
    vm::merge::useLoops(vm::merge::kPlainLoops);
    const Result plain = merge(call, w, h, spp, factors, stack);
    ASSERT_EQ(plain.rows, h);
    for (int64_t loops : vm::merge::vectorTargets()) {
        vm::merge::useLoops(loops);
        const Result vector = merge(call, w, h, spp, factors, stack);
        EXPECT_TRUE(plain == vector) << "loops " << vm::merge::loopsName(loops) << " kind " << call.kind
                                     << " order " << call.order << " curve " << call.curveType << " width "
                                     << w << " height " << h << " spp " << spp << " photographs "
                                     << factors.size();
    }
    vm::merge::useLoops(vm::merge::kBestLoops);
}

// Every loop (plain, ripple test, both ghost modes) once, then with the
// other ripple option, orders and response curves.
const Call kEachLoop[] = {{0, 1, 0}, {1, 0, 1}, {11, 1, 0}, {12, 2, 2}};
const Call kCalls[] = {{0, 1, 0},  {1, 1, 0},  {2, 0, 1},  {0, 2, 2},
                       {11, 1, 0}, {12, 0, 2}, {11, 2, 1}, {12, 1, 0}};

}  // namespace

// One instance per loop, so that the sanitizer build, where each call's
// tables cost most of the time, runs them side by side.
class MergeLevelsAtEdgeSizes : public testing::TestWithParam<Call> {};

TEST_P(MergeLevelsAtEdgeSizes, VectorLoopsEqualPlainLoops) {
    // Rows with no, one or two blocks of eight or sixteen and a remainder,
    // one row or two; odd pixel strides (2, 4, 5 samples) are read lane by lane.
    const std::vector<float> three = {0.25f, 1.0f, 4.0f};
    const Call& call = GetParam();
    for (int32_t w = 1; w <= 33; ++w) {
        const uint32_t seed = static_cast<uint32_t>(w * 131);
        for (int32_t h : {1, 2})
            for (int32_t spp : {1, 3}) {
                expectSameOnBothLevels<uint8_t>(call, w, h, spp, three, seed + spp);
                expectSameOnBothLevels<uint16_t>(call, w, h, spp, three, seed + spp);
            }
        if (w == 8 || w == 9 || w == 16 || w == 17 || w == 31 || w == 33)
            for (int32_t spp : {2, 4, 5}) {
                expectSameOnBothLevels<uint8_t>(call, w, 2, spp, three, seed);
                expectSameOnBothLevels<uint16_t>(call, w, 2, spp, three, seed);
            }
    }
}

INSTANTIATE_TEST_SUITE_P(EachLoop, MergeLevelsAtEdgeSizes, testing::ValuesIn(kEachLoop),
                         [](const testing::TestParamInfo<Call>& info) {
                             return "kind" + std::to_string(info.param.kind);
                         });

TEST(MergeLevels, VectorLoopsEqualPlainLoopsForOtherBrackets) {
    const float nan = std::nanf("");
    const std::vector<std::vector<float>> brackets = {
        {1.0f, 4.0f},                    // two photographs
        {0.5f, 1.0f, 2.0f, 4.0f, 8.0f},  // five
        {4.0f, nan, 0.25f, 1.0f},        // one left out, out of order
        {1.0f, 1.0f, 1.0f},              // equal exposures
        {1e-30f, 1.0f, 1e30f},           // factors beyond the float range
    };
    for (const auto& factors : brackets)
        for (const Call& call : kCalls)
            for (int32_t spp : {1, 3}) {
                expectSameOnBothLevels<uint8_t>(call, 61, 5, spp, factors, 99);
                expectSameOnBothLevels<uint16_t>(call, 61, 5, spp, factors, 99);
            }
}

// The weights the vector loops compute are the tables' at every index, for
// the hat and for the thresholds of brackets of two to five photographs.
TEST(MergeLevels, ComputedWeightsEqualTheTables) {
    std::vector<float> table(vm::merge::kTableSize), computed(vm::merge::kTableSize);
    for (int64_t loops : vm::merge::vectorTargets()) {
        vm::merge::buildHat(table.data());
        ASSERT_TRUE(vm::merge::vectorWeights(loops, -1, computed.data()));
        EXPECT_EQ(0, std::memcmp(table.data(), computed.data(), table.size() * sizeof(float)))
            << "hat, loops " << vm::merge::loopsName(loops);
        for (int32_t threshold : {60160, 61120, 62080, 62720, 63040, 64000}) {
            vm::merge::buildWeightTable(threshold, table.data());
            ASSERT_TRUE(vm::merge::vectorWeights(loops, threshold, computed.data()));
            EXPECT_EQ(0, std::memcmp(table.data(), computed.data(), table.size() * sizeof(float)))
                << "threshold " << threshold << ", loops " << vm::merge::loopsName(loops);
        }
    }
}

// Every luminance index the samples can give, in each photograph and in
// other neighbours, so the weights the vector loops compute instead of
// looking up match the tables at every index.
TEST(MergeLevels, VectorLoopsEqualPlainLoopsAtEveryLuminanceIndex) {
    std::vector<int32_t> firstOf(65536, -1);
    for (int32_t r = 0; r < 256; ++r)
        for (int32_t g = 0; g < 256; ++g)
            for (int32_t b = 0; b < 256; ++b) {
                int32_t& slot = firstOf[static_cast<size_t>(54 * r + 183 * g + 19 * b)];
                if (slot < 0) slot = (r << 16) | (g << 8) | b;
            }
    std::vector<int32_t> sweep;
    for (int32_t rgb : firstOf)
        if (rgb >= 0) sweep.push_back(rgb);
    const int32_t w = 256, h = static_cast<int32_t>((sweep.size() + w - 1) / w);
    const size_t pixels = static_cast<size_t>(w) * h;
    const std::vector<float> factors = {0.25f, 1.0f, 4.0f};
    std::vector<uint8_t> stack8(3 * pixels * 3);
    std::vector<uint16_t> stack16(stack8.size());
    for (size_t k = 0; k < 3; ++k)
        for (size_t i = 0; i < pixels; ++i) {
            const int32_t rgb = sweep[(i + k * 7919) % sweep.size()];  // other neighbours per photograph
            for (size_t c = 0; c < 3; ++c) {
                const size_t at = (k * pixels + i) * 3 + c;
                stack8[at] = static_cast<uint8_t>(rgb >> (16 - 8 * c));
                stack16[at] = static_cast<uint16_t>(stack8[at] << 8 | ((i * 37 + c) & 0xff));
            }
        }
    for (const Call& call : kCalls) {
        vm::merge::useLoops(vm::merge::kPlainLoops);
        const Result plain8 = merge(call, w, h, 3, factors, stack8);
        const Result plain16 = merge(call, w, h, 3, factors, stack16);
        for (int64_t loops : vm::merge::vectorTargets()) {
            vm::merge::useLoops(loops);
            EXPECT_TRUE(plain8 == merge(call, w, h, 3, factors, stack8))
                << "8-bit, loops " << vm::merge::loopsName(loops) << " kind " << call.kind;
            EXPECT_TRUE(plain16 == merge(call, w, h, 3, factors, stack16))
                << "16-bit, loops " << vm::merge::loopsName(loops) << " kind " << call.kind;
        }
    }
    vm::merge::useLoops(vm::merge::kBestLoops);
}

// The comparisons at the limits of the loops: a photograph whose pixel has a
// luminance index exactly at its clipping threshold counts as not clipped,
// one above as clipped, on every level alike; the same at the ghost modes'
// fixed limit and at the black limit. Every other pixel of the photograph,
// and a whole row, sits on the boundary, so each lane of a vector meets it.
TEST(MergeLevels, VectorLoopsEqualPlainLoopsAtTheClippingThreshold) {
    const std::vector<float> factors = {0.25f, 1.0f, 4.0f};
    const int32_t count = static_cast<int32_t>(factors.size());
    const std::vector<int32_t> clip =
        vm::merge::saturationThresholds(vm::merge::normaliseExposures(count, 1.0f, factors.data()), count);
    struct Boundary {
        const char* what;
        int32_t photograph;
        int32_t index;
    };
    std::vector<Boundary> boundaries;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t own = clip[static_cast<size_t>(k)];
        const std::vector<Boundary> ofPhotograph = {
            {"at its threshold", k, own},
            {"one above its threshold", k, own + 1},
            {"at the ghost modes' limit", k, 64000},
            {"one above the ghost modes' limit", k, 64001},
            {"one below the black limit", k, vm::merge::kDarkLuminance - 1},
            {"at the black limit", k, vm::merge::kDarkLuminance}};
        boundaries.insert(boundaries.end(), ofPhotograph.begin(), ofPhotograph.end());
    }
    // Samples of an 8-bit pixel with the luminance index.
    auto samplesOf = [](int32_t index) {
        for (int32_t r = 0; r < 256; ++r)
            for (int32_t g = 0; g < 256; ++g) {
                const int32_t rest = index - 54 * r - 183 * g;
                if (rest >= 0 && rest % 19 == 0 && rest / 19 < 256)
                    return std::array<int32_t, 3>{r, g, rest / 19};
            }
        return std::array<int32_t, 3>{-1, -1, -1};
    };
    const int32_t w = 40, h = 2, spp = 3;  // a block of sixteen, one of eight and a remainder
    for (const Boundary& b : boundaries) {
        const std::array<int32_t, 3> rgb = samplesOf(b.index);
        ASSERT_GE(rgb[0], 0) << "no pixel has the index " << b.index;
        auto stack8 = bracket<uint8_t>(count, w, h, spp, static_cast<uint32_t>(b.index));
        auto stack16 = bracket<uint16_t>(count, w, h, spp, static_cast<uint32_t>(b.index));
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; x += y == 0 ? 2 : 1)
                for (int32_t c = 0; c < spp; ++c) {
                    const size_t at = ((static_cast<size_t>(b.photograph) * h + y) * w + x) * spp + c;
                    stack8[at] = static_cast<uint8_t>(rgb[static_cast<size_t>(c)]);
                    // The low byte takes no part in the index, only in the response lookup.
                    stack16[at] =
                        static_cast<uint16_t>(rgb[static_cast<size_t>(c)] << 8 | ((x * 37 + c * 91) & 0xff));
                }
        for (const Call& call : kCalls) {
            vm::merge::useLoops(vm::merge::kPlainLoops);
            const Result plain8 = merge(call, w, h, spp, factors, stack8);
            const Result plain16 = merge(call, w, h, spp, factors, stack16);
            for (int64_t loops : vm::merge::vectorTargets()) {
                vm::merge::useLoops(loops);
                EXPECT_TRUE(plain8 == merge(call, w, h, spp, factors, stack8))
                    << "8-bit, photograph " << b.photograph << " " << b.what << " (" << b.index << "), loops "
                    << vm::merge::loopsName(loops) << " kind " << call.kind << " order " << call.order;
                EXPECT_TRUE(plain16 == merge(call, w, h, spp, factors, stack16))
                    << "16-bit, photograph " << b.photograph << " " << b.what << " (" << b.index
                    << "), loops " << vm::merge::loopsName(loops) << " kind " << call.kind << " order "
                    << call.order;
            }
        }
    }
    vm::merge::useLoops(vm::merge::kBestLoops);
}

// The comparisons above run every instruction set this processor has: a
// build or dispatch that lost one would leave it untested.
TEST(MergeLevels, EveryInstructionSetOfThisProcessorIsCompared) {
    std::vector<std::string> names;
    for (int64_t loops : vm::merge::vectorTargets()) names.emplace_back(vm::merge::loopsName(loops));
    std::string all;
    for (const std::string& n : names) all += n + " ";
    auto has = [&](const char* name) { return std::find(names.begin(), names.end(), name) != names.end(); };
#if defined(__x86_64__) && defined(__GNUC__)
    if (__builtin_cpu_supports("sse4.2")) {
        EXPECT_TRUE(has("SSE4")) << all;
    }
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
        EXPECT_TRUE(has("AVX2")) << all;
    }
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl")) {
        EXPECT_TRUE(has("AVX3")) << all;
    }
#endif
    EXPECT_STREQ("plain", vm::merge::loopsName(vm::merge::kPlainLoops));
    std::cout << "vector loops compared: " << all << "\n";
}
