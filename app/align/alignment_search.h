#pragma once
// The alignment search: a downhill simplex (Nelder–Mead) on whole-number
// parameter vectors, restarted from randomly drawn simplices, minimising the
// library's sampled colour-difference cost between a reference and a moved
// source; then the resampling of the source with the parameters found. No
// widgets here: the windows hand in their pixels and get progress, message
// pumping and Stop through hooks.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace vm::align {

// dx, dy (pixels), cx, cy (rotation centre, pixels, rows from the top),
// angle (thousandths of a radian). The shift search uses the first two.
using Params = std::array<int32_t, 5>;
// x0, x1, y0, y1 in reference pixels.
using Rect = std::array<int32_t, 4>;

// The program's one pseudo-random generator. It starts from the same seed at
// every program start and its sequence runs on across searches, so the same
// commands after a start give the same alignments.
class AlignmentRandom {
public:
    static AlignmentRandom& instance();
    float next();  // uniform in [0, 1)
    // Back to the sequence of a fresh start; for tests that repeat a run.
    void restart();

private:
    static constexpr uint32_t kSeed = 20061209u;
    std::mt19937 engine_{kSeed};
};

// Pixels of one image in LdrImage layout.
struct ImageView {
    const void* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;  // samples per row
    int32_t spp = 0;
};

struct AlignmentPair {
    int32_t bits = 8;
    ImageView reference;
    ImageView source;
};

// 10 % to 90 % of the narrower image's width and height.
Rect compareRectangle(const AlignmentPair& pair);

// Cost of a parameter set, or nothing when it cannot be compared.
using CostFunction = std::function<std::optional<int64_t>(const Params&)>;

// Shift moves (dx, dy); ShiftRotate moves (dx, dy, angle) about the centre
// its start names.
enum class SearchKind { Shift, ShiftRotate };

struct SearchRules {
    SearchKind kind = SearchKind::Shift;
    int restarts = 7;
    int stepsPerRestart = 15;
};
// The automatic window's two searches and the semi-automatic one.
inline constexpr SearchRules kShiftSearch{SearchKind::Shift, 7, 15};
inline constexpr SearchRules kShiftRotateSearch{SearchKind::ShiftRotate, 10, 15};

struct SearchHooks {
    std::function<void(int32_t)> progress;  // progress-bar value, 0 .. restarts x steps
    std::function<void()> pumpEvents;       // lets pending window messages run
    std::function<bool()> stopRequested;    // read before every simplex step
};

struct SearchOutcome {
    bool found = false;  // false: not even the start could be compared
    Params params{};
    int64_t cost = 0;
    int evaluations = 0;
};

// The random-restart simplex from start. The result is the lowest vertex seen
// at the end of any restart, including the one a convergence or Stop ends.
SearchOutcome runSimplexSearch(const SearchRules& rules, const Params& start, const CostFunction& cost,
                               const SearchHooks& hooks = {},
                               AlignmentRandom& random = AlignmentRandom::instance());

// The simplex search coarse to fine: first on the pair halved until the
// shorter side is small, then on each finer level from the coarser result,
// so that large motions are found as reliably as small ones. It compares
// brightness, the source's matched to the reference's exposure so that
// images two stops apart still agree, leaves out clipped places and the
// worst fifth of the differences (something that moved between the shots),
// and keeps the start ("no move") unless the motion found clearly beats it.
// The rotation search turns only on the full-size level. A zone (in
// full-size reference pixels, rows from the top) is left out of the
// comparison. found is false only when the start compares nothing.
// The reference's brightness at every level of the search: made once when
// several images are aligned to one reference, and handed to each search.
struct ReferenceLevels;
std::shared_ptr<const ReferenceLevels> referenceLevels(const ImageView& reference, int32_t bits);

SearchOutcome searchPyramid(const SearchRules& rules, const AlignmentPair& pair, const Params& start,
                            const std::optional<Rect>& zone, const SearchHooks& hooks = {},
                            const ReferenceLevels* reference = nullptr);

// The two searches of the automatic alignment, from no motion (the rotation
// about the middle of the image).
SearchOutcome AlignShift(const AlignmentPair& pair, const SearchHooks& hooks = {},
                         const ReferenceLevels* reference = nullptr);
SearchOutcome AlignShiftRotate(const AlignmentPair& pair, const SearchHooks& hooks = {},
                               const ReferenceLevels* reference = nullptr);

// The source resampled with params into a new buffer of the source's layout;
// places that fall outside the source are white.
std::vector<uint8_t> resampleSource(const AlignmentPair& pair, SearchKind kind, const Params& params);

// A control point: x from the left edge, y upwards from the bottom edge
// (1 = bottom row); (0, 0) is not set.
struct ControlPoint {
    int32_t x = 0;
    int32_t y = 0;
    bool isSet() const { return x != 0 || y != 0; }
};

// The rigid motion that two control-point pairs mark: a shift, or a rotation
// about the crossing of the pairs' perpendicular bisectors.
Params estimateFromControlPoints(ControlPoint srcA, ControlPoint refA, ControlPoint srcB, ControlPoint refB,
                                 int32_t sourceHeight, int32_t referenceHeight);

// The zone the cost leaves out, from its two corners (x1, y1, x2, y2) in
// control-point coordinates: columns from the left, rows from the top.
Rect excludedZone(const std::array<int32_t, 4>& corners, int32_t referenceHeight);

// The same motion written with its rotation centre at (cx, cy).
Params recentred(const Params& p, int32_t cx, int32_t cy);

}  // namespace vm::align
