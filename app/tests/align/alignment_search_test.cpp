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

namespace {

// A featureless grey ramp, dark at the left edge and bright at the right
// (tilted when rise is not 0): one stop up it clips over most of the frame.
Scene greyRamp(int width, int height, double rise) {
    Scene s;
    s.width = width;
    s.height = height;
    s.rgb.resize(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double t = std::clamp((x + rise * y) / (width + rise * height), 0.0, 1.0);
            const float v = float(0.01 + 0.85 * t);
            for (int c = 0; c < 3; ++c) s.rgb[(size_t(y) * width + x) * 3 + c] = v;
        }
    return s;
}

// A patch of a loud pattern drawn into an image at (x, y), rows from the top;
// its bright squares clipped, or just below the clipping.
void paintObject(Ldr& image, int x0, int y0, int side, bool clipped = true) {
    const int on8 = clipped ? 250 : 220, off8 = clipped ? 5 : 30;
    for (int y = y0; y < y0 + side; ++y)
        for (int x = x0; x < x0 + side; ++x)
            for (int k = 0; k < image.spp; ++k) {
                const bool on = ((x - x0) / 6 + (y - y0) / 6 + k) % 2 == 0;
                const size_t at = size_t(y) * image.stride + size_t(x) * image.spp + k;
                if (image.bits == 8)
                    image.bytes[at] = uint8_t(on ? on8 : off8);
                else if (clipped)
                    reinterpret_cast<uint16_t*>(image.bytes.data())[at] = on ? 64000 : 1200;
                else
                    reinterpret_cast<uint16_t*>(image.bytes.data())[at] = uint16_t((on ? on8 : off8) * 257);
            }
}

}  // namespace

// A bracket of a featureless ramp whose bright or dark frame clips: nothing
// in it tells a motion apart from staying put, so the result is no move at
// all, never a shift or a turn.
TEST(AlignmentSearch, FeaturelessClippedBracketStaysPut) {
    struct Ramp {
        double rise, gain;
        int bits;
    };
    const Ramp cases[] = {{0.0, 4.0, 8}, {0.0, 0.25, 8}, {0.6, 4.0, 8}, {0.6, 0.25, 16}, {-0.3, 4.0, 16}};
    for (const Ramp& c : cases) {
        const Scene ramp = greyRamp(600, 400, c.rise);
        const Ldr reference = align_test::render(ramp, Motion{}, 1.0, c.bits);
        const Ldr source = align_test::render(ramp, Motion{}, c.gain, c.bits);
        const AlignmentPair pair = pairOf(reference, source);
        for (SearchKind kind : {SearchKind::Shift, SearchKind::ShiftRotate}) {
            const SearchOutcome found = kind == SearchKind::Shift ? AlignShift(pair) : AlignShiftRotate(pair);
            SCOPED_TRACE(testing::Message() << "rise " << c.rise << " gain " << c.gain << " bits " << c.bits
                                            << (kind == SearchKind::Shift ? " shift" : " rotation")
                                            << " found " << found.params[0] << "," << found.params[1]
                                            << " a " << found.params[4] << " cost " << found.cost);
            ASSERT_TRUE(found.found);
            EXPECT_EQ(found.params[0], 0);
            EXPECT_EQ(found.params[1], 0);
            EXPECT_EQ(found.params[4], 0);
        }
    }
}

// Something of 1.5 % of the frame (and of 8 to 12 %) moved between the shots
// while the camera moved too: the camera's motion is found to within a pixel,
// not pulled toward the object.
TEST(AlignmentSearch, SmallMovingObjectDoesNotPullTheResult) {
    struct Case {
        Motion camera;
        double gain;
        int bits;
        int objectDx, objectDy;
        double share = 0.015;
        bool clipped = true;
    };
    const Case cases[] = {
        {{8, -5}, 2.0, 8, 40, 25},
        {{-14, 9}, 0.5, 8, -30, 35},
        {{3, 11}, 0.25, 16, 45, -20},
        {{-6, -4, 300, 200, 0.003}, 2.0, 8, 35, 30},
        {{8, -5}, 2.0, 8, 4, 3},     // the object moved a little: its own match lies near
        {{5, 5}, 8.0, 8, 12, 0},     // three stops apart, much of the bright frame clipped
        {{-9, 2}, 0.125, 8, 12, 0},  // three stops apart, the dark frame mostly black
        {{5, 5}, 2.0, 8, 12, 0, 0.12},  // a larger object too
        // Loud but nowhere clipped, moved a few pixels: every one of its
        // places would count against the camera's motion, unless the worst
        // differences are left out.
        {{8, -5}, 2.0, 8, 3, 0, 0.12, false},
        {{8, -5}, 2.0, 8, 3, 3, 0.08, false},
        {{-6, 4}, 0.5, 16, 3, 0, 0.12, false},
    };
    const Scene& s = scene("MtTamWest_607.exr");
    for (const Case& c : cases) {
        Ldr reference = align_test::render(s, Motion{}, 1.0, c.bits);
        Ldr source = align_test::render(s, c.camera, c.gain, c.bits);
        const int side = int(std::lround(std::sqrt(c.share * reference.width * reference.height)));
        const int ox = reference.width / 2 + 60 - side / 2, oy = reference.height / 3 - side / 3;
        paintObject(reference, ox, oy, side, c.clipped);
        // The object where the camera's motion takes its reference place, moved on by its own motion.
        double X, Y;
        c.camera.apply(ox, oy, X, Y);
        paintObject(source, int(std::lround(X)) + c.objectDx, int(std::lround(Y)) + c.objectDy, side, c.clipped);
        const AlignmentPair pair = pairOf(reference, source);
        const bool rotated = c.camera.angle != 0.0;
        const SearchOutcome found = rotated ? AlignShiftRotate(pair) : AlignShift(pair);
        ASSERT_TRUE(found.found);
        double worst = 0;
        for (auto [col, row] : {std::pair{60.0, 60.0}, std::pair{reference.width - 60.0, 60.0},
                                std::pair{60.0, reference.height - 60.0},
                                std::pair{reference.width - 60.0, reference.height - 60.0}}) {
            double tx, ty, fx, fy;
            c.camera.apply(col, row, tx, ty);
            mapped(found.params, col, row, fx, fy);
            worst = std::max({worst, std::fabs(fx - tx), std::fabs(fy - ty)});
        }
        EXPECT_LT(worst, 1.0) << "camera " << c.camera.dx << "," << c.camera.dy << " found "
                              << found.params[0] << "," << found.params[1] << " a " << found.params[4];
    }
}

// The compare rectangle is 10 % to 90 % of the narrower image, its width and
// its height both taken from that image, halves rounded to the even side.
TEST(AlignmentSearch, CompareRectangleComesFromTheNarrowerImage) {
    struct Case {
        int32_t refW, refH, srcW, srcH;
        Rect expected;
    };
    const Case cases[] = {
        {600, 400, 600, 400, {60, 540, 40, 360}},
        {600, 400, 500, 450, {50, 450, 45, 405}},  // source narrower, though taller
        {600, 400, 500, 300, {50, 450, 30, 270}},  // source narrower and lower
        {600, 400, 700, 300, {60, 540, 40, 360}},  // source wider, though lower
        {600, 400, 700, 500, {60, 540, 40, 360}},  // source wider and taller
        {605, 415, 605, 415, {60, 544, 42, 374}},  // 60.5, 544.5, 41.5, 373.5
        {605, 415, 625, 235, {60, 544, 42, 374}},
    };
    for (const Case& c : cases) {
        const AlignmentPair pair{
            8, {nullptr, c.refW, c.refH, 3 * c.refW, 3}, {nullptr, c.srcW, c.srcH, 3 * c.srcW, 3}};
        EXPECT_EQ(compareRectangle(pair), c.expected)
            << "reference " << c.refW << "x" << c.refH << " source " << c.srcW << "x" << c.srcH;
    }
}

// The semi-automatic window moves the control points' rotation centre to the
// middle of the image before the search: the same motion, every point of the
// image still mapped to within a pixel, for the turns of a hand-held camera.
TEST(ControlPointEstimate, RecentredMotionMapsEveryPointAlike) {
    constexpr int32_t W = 6000, H = 4000;
    struct Case {
        Params estimate;
    };
    const Case cases[] = {
        {{0, 0, 1200, 3500, 20}},  {{4, -3, 5200, 600, 30}},   {{-7, 12, 300, 300, 40}},
        {{0, 0, 4800, 3900, 50}},  {{9, 2, 800, 2500, -20}},   {{-3, -8, 5900, 100, -35}},
        {{0, 0, -2000, 6000, 45}}, {{15, -15, 3000, 2000, -50}},
    };
    for (const Case& c : cases) {
        const Params moved = recentred(c.estimate, W / 2, H / 2);
        EXPECT_EQ(moved[2], W / 2);
        EXPECT_EQ(moved[3], H / 2);
        EXPECT_EQ(moved[4], c.estimate[4]);
        for (auto [col, row] : {std::pair{0.0, 0.0}, std::pair{double(W), 0.0}, std::pair{0.0, double(H)},
                                std::pair{double(W), double(H)}, std::pair{W / 2.0, H / 2.0},
                                std::pair{double(c.estimate[2]), double(c.estimate[3])}}) {
            double bx, by, ax, ay;
            mapped(c.estimate, col, row, bx, by);
            mapped(moved, col, row, ax, ay);
            EXPECT_LE(std::fabs(ax - bx), 1.0) << "angle " << c.estimate[4] << " at " << col << "," << row;
            EXPECT_LE(std::fabs(ay - by), 1.0) << "angle " << c.estimate[4] << " at " << col << "," << row;
        }
    }
}
