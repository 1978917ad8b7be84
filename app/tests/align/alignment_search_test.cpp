// The alignment search on brackets rendered from real photographs with known
// motions, its repeatability, its ends, and the control-point estimate.
#include "align/alignment_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "rendered_bracket.h"

using namespace vm::align;
using align_test::Ldr;
using align_test::Motion;
using align_test::Scene;

namespace {

const Scene& scene(const std::string& name) {
    static std::map<std::string, Scene> scenes;
    Scene& s = scenes[name];
    if (s.width == 0 && !s.load(align_test::testData(name))) ADD_FAILURE() << "cannot read " << name;
    return s;
}

AlignmentPair pairOf(const Ldr& reference, const Ldr& source) {
    return {reference.bits,
            {reference.bytes.data(), reference.width, reference.height, reference.stride, reference.spp},
            {source.bytes.data(), source.width, source.height, source.stride, source.spp}};
}

// Where the found parameters take a reference point, as the library reads them.
void mapped(const Params& p, double c, double r, double& X, double& Y) {
    Motion{double(p[0]), double(p[1]), double(p[2]), double(p[3]), p[4] / 1000.0}.apply(c, r, X, Y);
}

struct Case {
    const char* photo;
    Motion motion;
    double sourceGain;  // the reference is rendered at gain 1
    int bits;
    int scale = 1;  // rotations need room: a thousandth of a radian moves a point 1000 pixels out by 1
};

}  // namespace

// Known shifts up to 60 pixels, and shifts with rotations up to 1 degree,
// between exposures one or two stops apart: the shift is found to within a
// pixel and the angle to within a thousandth of a radian.
TEST(AlignmentSearch, FindsKnownMotionsOfRenderedPhotographs) {
    constexpr double kDegree = M_PI / 180.0;
    const Case cases[] = {
        {"MtTamWest_607.exr", {12, -7}, 2.0, 8},
        {"MtTamWest_607.exr", {-60, 41}, 0.5, 8},
        {"MtTamWest_607.exr", {55, 60}, 0.25, 16},
        {"Desk_322.exr", {-23, -58}, 2.0, 8},
        {"Desk_322.exr", {3, 1}, 0.5, 8},
        {"MtTamWest_607.exr", {17, -9, 607, 366, 1.0 * kDegree}, 0.5, 8, 2},
        {"MtTamWest_607.exr", {-40, 25, 600, 366, -0.6 * kDegree}, 2.0, 8, 2},
        {"MtTamWest_607.exr", {-5, 8, 200, 600, 0.35 * kDegree}, 0.25, 16, 2},
        {"MtTamWest_607.exr", {52, -33, 900, 100, -0.9 * kDegree}, 4.0, 8, 2},
    };
    for (const Case& c : cases) {
        const Scene& s = scene(c.photo);
        const Ldr reference = align_test::render(s, Motion{}, 1.0, c.bits, 3, c.scale);
        const Ldr source = align_test::render(s, c.motion, c.sourceGain, c.bits, 3, c.scale);
        const AlignmentPair pair = pairOf(reference, source);
        const bool rotated = c.motion.angle != 0.0;
        const SearchOutcome found = rotated ? AlignShiftRotate(pair) : AlignShift(pair);
        ASSERT_TRUE(found.found);
        // The shift of the image centre, which the rotation centre's choice does not change.
        const double mc = reference.width / 2.0, mr = reference.height / 2.0;
        double tx, ty, fx, fy;
        c.motion.apply(mc, mr, tx, ty);
        mapped(found.params, mc, mr, fx, fy);
        SCOPED_TRACE(testing::Message()
                     << c.photo << " motion " << c.motion.dx << "," << c.motion.dy << " angle "
                     << c.motion.angle * 1000 << " found " << found.params[0] << "," << found.params[1]
                     << " c " << found.params[2] << "," << found.params[3] << " a " << found.params[4]
                     << " evaluations " << found.evaluations);
        EXPECT_LE(std::fabs(fx - tx), 1.0);
        EXPECT_LE(std::fabs(fy - ty), 1.0);
        EXPECT_LE(std::fabs(found.params[4] - c.motion.angle * 1000.0), 1.0);
    }
}

// The generator starts the same way at every program start, so a run repeats;
// its sequence runs on, so the next run draws other simplices.
TEST(AlignmentSearch, RepeatsFromAFreshStartAndRunsOnAfterwards) {
    const Scene& s = scene("MtTamWest_607.exr");
    const Ldr reference = align_test::render(s, Motion{}, 1.0);
    const Ldr source = align_test::render(s, Motion{9, -4, 300, 180, 0.004}, 2.0);
    const AlignmentPair pair = pairOf(reference, source);

    AlignmentRandom& random = AlignmentRandom::instance();
    random.restart();
    const SearchOutcome first = AlignShiftRotate(pair);
    const float after = random.next();
    random.restart();
    const SearchOutcome again = AlignShiftRotate(pair);
    EXPECT_EQ(again.params, first.params);
    EXPECT_EQ(again.evaluations, first.evaluations);
    EXPECT_EQ(random.next(), after);

    random.restart();
    const float r0 = random.next();
    EXPECT_GE(r0, 0.0f);
    EXPECT_LT(r0, 1.0f);
    EXPECT_NE(random.next(), r0);
}

// A source that equals the reference: cost 0 at the start ends the search
// there, and the resampled image is the source itself.
TEST(AlignmentSearch, IdenticalImagesEndAtOnceWithTheSourceUnchanged) {
    const Scene& s = scene("Desk_322.exr");
    const Ldr image = align_test::render(s, Motion{}, 1.0);
    const AlignmentPair pair = pairOf(image, image);
    for (SearchKind kind : {SearchKind::Shift, SearchKind::ShiftRotate}) {
        const SearchOutcome found = kind == SearchKind::Shift ? AlignShift(pair) : AlignShiftRotate(pair);
        ASSERT_TRUE(found.found);
        EXPECT_EQ(found.cost, 0);
        EXPECT_EQ(found.params[0], 0);
        EXPECT_EQ(found.params[1], 0);
        EXPECT_EQ(found.params[4], 0);
        EXPECT_EQ(resampleSource(pair, kind, found.params), image.bytes);
    }
}

// Images small enough for the library's grid step to round to 0, a grey and
// a 16-bit pair: the search ends and finds the shift.
TEST(AlignmentSearch, SmallGreyAndSixteenBitPairsEnd) {
    const Scene& s = scene("MtTamWest_607.exr");
    struct Small {
        int bits, spp;
    };
    for (const Small c : {Small{8, 1}, Small{16, 3}, Small{16, 1}}) {
        Scene part = s;  // the left 200 x 150 pixels
        part.width = 200;
        part.height = 150;
        part.rgb.clear();
        for (int y = 0; y < 150; ++y)
            part.rgb.insert(part.rgb.end(), s.rgb.begin() + size_t(y) * s.width * 3,
                            s.rgb.begin() + (size_t(y) * s.width + 200) * 3);
        const Ldr reference = align_test::render(part, Motion{}, 1.0, c.bits, c.spp);
        const Ldr source = align_test::render(part, Motion{4, -3}, 1.0, c.bits, c.spp);
        const SearchOutcome found = AlignShift(pairOf(reference, source));
        ASSERT_TRUE(found.found) << c.bits << " bits " << c.spp << " samples";
        EXPECT_NEAR(found.params[0], 4, 1) << c.bits << " bits " << c.spp << " samples";
        EXPECT_NEAR(found.params[1], -3, 1) << c.bits << " bits " << c.spp << " samples";
    }
}

// A start that compares nothing makes no result; a restart whose draw
// fails keeps the last defined vertex.
TEST(AlignmentSearch, StartWithoutSamplesFindsNothing) {
    int calls = 0;
    const CostFunction never = [&](const Params&) -> std::optional<int64_t> {
        ++calls;
        return std::nullopt;
    };
    EXPECT_FALSE(runSimplexSearch(kShiftSearch, Params{}, never, {}).found);
    EXPECT_EQ(calls, 1);

    // Only the start compares: every drawn vertex fails, every restart ends at once.
    const CostFunction onlyStart = [](const Params& p) -> std::optional<int64_t> {
        if (p == Params{3, 4, 0, 0, 0}) return 77;
        return std::nullopt;
    };
    const SearchOutcome found = runSimplexSearch(kShiftSearch, Params{3, 4, 0, 0, 0}, onlyStart, {});
    ASSERT_TRUE(found.found);
    EXPECT_EQ(found.params, (Params{3, 4, 0, 0, 0}));
    EXPECT_EQ(found.cost, 77);
}

// The progress stays within restarts x steps; Stop ends the search within one
// simplex step and keeps the best vertex so far.
TEST(AlignmentSearch, ProgressStaysInRangeAndStopEndsWithinAStep) {
    const CostFunction bowl = [](const Params& p) -> std::optional<int64_t> {
        return int64_t(p[0] - 40) * (p[0] - 40) + int64_t(p[1] + 25) * (p[1] + 25) +
               int64_t(p[4] - 7) * (p[4] - 7) + 1;
    };
    for (const SearchRules& rules : {kShiftSearch, kShiftRotateSearch}) {
        int32_t highest = -1;
        SearchHooks hooks;
        hooks.progress = [&](int32_t v) { highest = std::max(highest, v); };
        const SearchOutcome found = runSimplexSearch(rules, Params{}, bowl, hooks);
        ASSERT_TRUE(found.found);
        EXPECT_LE(highest, rules.restarts * rules.stepsPerRestart);
        EXPECT_GE(highest, 0);

        int polls = 0;
        int evaluationsAtStop = 0;
        int evaluations = 0;
        const CostFunction counted = [&](const Params& p) {
            ++evaluations;
            return bowl(p);
        };
        SearchHooks stopping;
        stopping.stopRequested = [&] {
            if (++polls == 3) evaluationsAtStop = evaluations;
            return polls >= 3;
        };
        const SearchOutcome stopped = runSimplexSearch(rules, Params{}, counted, stopping);
        ASSERT_TRUE(stopped.found);
        EXPECT_EQ(polls, 3);
        EXPECT_EQ(evaluations, evaluationsAtStop);  // nothing after the Stop
        EXPECT_LE(stopped.cost, *bowl(Params{}));   // the best vertex, not the start
    }
}

// The motion that two control-point pairs mark.
TEST(ControlPointEstimate, ShiftsAndRotations) {
    constexpr int32_t H = 400;  // both images; y counts up from the bottom row
    auto pt = [](int32_t col, int32_t row) { return ControlPoint{col, H - row}; };
    struct Case {
        const char* what;
        ControlPoint srcA, refA, srcB, refB;
        Params expected;
    };
    const Case cases[] = {
        {"same shift on both pairs",
         pt(112, 105),
         pt(100, 100),
         pt(312, 305),
         pt(300, 300),
         {12, 5, 0, 0, 0}},
        {"purely vertical shift", pt(50, 120), pt(50, 100), pt(250, 320), pt(250, 300), {0, 20, 0, 0, 0}},
        {"purely horizontal shift", pt(70, 100), pt(50, 100), pt(270, 300), pt(250, 300), {20, 0, 0, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(estimateFromControlPoints(c.srcA, c.refA, c.srcB, c.refB, H, H), c.expected) << c.what;

    // A rotation of 20 thousandths about (200, 180): the mapping of the
    // estimate takes each reference point onto its source point.
    const Motion truth{0, 0, 200, 180, 0.020};
    auto sourceOf = [&](int32_t col, int32_t row) {
        double X, Y;
        truth.apply(col, row, X, Y);
        return pt(int32_t(std::lround(X)), int32_t(std::lround(Y)));
    };
    const Params r =
        estimateFromControlPoints(sourceOf(40, 30), pt(40, 30), sourceOf(360, 60), pt(360, 60), H, H);
    EXPECT_NEAR(r[4], 20, 1);
    for (auto [col, row] : {std::pair{40, 30}, std::pair{360, 60}}) {
        double X, Y, tx, ty;
        mapped(r, col, row, X, Y);
        truth.apply(col, row, tx, ty);
        EXPECT_NEAR(X, tx, 1.5) << col << "," << row;
        EXPECT_NEAR(Y, ty, 1.5) << col << "," << row;
    }

    // A quarter turn (dot product 0) and a centre on a point give an angle, not a failure.
    const Params quarter =
        estimateFromControlPoints(pt(200, 100), pt(100, 200), pt(300, 300), pt(300, 200), H, H);
    EXPECT_GE(quarter[4], -1571);
    EXPECT_LE(quarter[4], 1571);
}

// A zone marked over the upper quarter of a 400-row reference leaves out rows
// near the top, whichever corner was pressed first.
TEST(ControlPointEstimate, ZoneRowsCountFromTheTop) {
    EXPECT_EQ(excludedZone({10, 390, 200, 300}, 400), (Rect{10, 200, 10, 100}));
    EXPECT_EQ(excludedZone({200, 300, 10, 390}, 400), (Rect{10, 200, 10, 100}));
}

// Something that moved between the shots covers a third of the frame; with
// it marked as the zone, the motion of the rest is found.
TEST(AlignmentSearch, ZoneKeepsAMovedObjectOutOfTheComparison) {
    const Scene& s = scene("MtTamWest_607.exr");
    const Ldr reference = align_test::render(s, Motion{}, 1.0);
    Ldr source = align_test::render(s, Motion{8, -5}, 2.0);
    const Rect object{150, 450, 60, 220};  // in reference pixels, rows from the top
    for (int y = object[2] - 5; y < object[3] - 5; ++y)
        for (int x = object[0] + 8; x < object[1] + 8; ++x)
            for (int k = 0; k < 3; ++k)
                source.bytes[size_t(y) * source.stride + size_t(x) * 3 + k] = uint8_t(40 * k + 60);
    const AlignmentPair pair = pairOf(reference, source);
    const Params still{0, 0, reference.width / 2, reference.height / 2, 0};
    const SearchOutcome found = searchPyramid(
        kShiftRotateSearch, pair, still, Rect{object[0] - 2, object[1] + 2, object[2] - 2, object[3] + 2});
    ASSERT_TRUE(found.found);
    double fx, fy;
    mapped(found.params, reference.width / 2.0, reference.height / 2.0, fx, fy);
    EXPECT_NEAR(fx - reference.width / 2.0, 8, 1);
    EXPECT_NEAR(fy - reference.height / 2.0, -5, 1);
    EXPECT_NEAR(found.params[4], 0, 1);
}
