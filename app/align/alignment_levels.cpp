// The search coarse to fine: exposure-matched brightness planes halved level by level,
// the simplex on each from the coarser result, and a last settling on the
// cheapest whole-number neighbour.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "alignment_planes.h"
#include "alignment_search.h"
#include "search_internal.h"

namespace vm::align {

using detail::Coordinates;
using detail::coordinatesOf;
using detail::roundEven;
using namespace detail;

namespace {

// Coarser levels down to about this many pixels on the shorter side: there a
// hand-held shift of a few per cent of the frame is a few pixels, well inside
// the reach of the first restarts.
constexpr int32_t kCoarsestSide = 64;
constexpr int kMostLevels = 8;
// Levels on which the rotation search runs (the others search shifts only).
constexpr int kFinestRotationLevels = 1;
// Below this many comparable places at full size the images say too little
// about a motion (about 1 % of the grid).
constexpr int32_t kFewestSamples = 280;
// How far the coarsest level is scanned: a quarter of its shorter side.
constexpr int32_t kScanReachPercent = 25;
// What a motion's cost must undercut staying put by: a share, and at least
// half a brightness level (the cost's unit is a thousandth of one), more than
// the rounding of two exposures' brightness to whole levels can give.
constexpr double kClearGain = 0.05;
constexpr int64_t kClearGainLeast = 500;

Params scaled(const Params& p, int kind, double factor) {
    Params out = p;
    const int shiftAndCentre = kind == int(SearchKind::Shift) ? 2 : 4;
    for (int k = 0; k < shiftAndCentre; ++k) out[k] = roundEven(p[k] * factor);
    return out;
}

// Settles a search's result on the whole-number lattice. The simplex often
// ends where its vertices cost the same although a neighbour costs less,
// above all along the angle, whose effect is small next to a pixel's shift,
// and shift and angle may have to move together to get out. So: long steps
// along the angle first, then moves to the cheapest of all neighbours within
// one pixel and two thousandths, until none is cheaper.
void polish(SearchKind kind, const CostFunction& cost, SearchOutcome& found) {
    auto tryMove = [&](const Params& p) {
        ++found.evaluations;
        const std::optional<int64_t> c = cost(p);
        if (c && *c < found.cost) {
            found.params = p;
            found.cost = *c;
            return true;
        }
        return false;
    };
    constexpr int kMostMoves = 32;  // per stage; a lattice walk cannot run away
    if (kind == SearchKind::ShiftRotate) {
        for (int step : {8, 4}) {
            for (int moves = 0; moves < kMostMoves; ++moves) {
                Params up = found.params, down = found.params;
                up[4] += step;
                down[4] -= step;
                if (!tryMove(up) && !tryMove(down)) break;
            }
        }
    }
    const int angleReach = kind == SearchKind::ShiftRotate ? 2 : 0;
    for (int moves = 0; moves < kMostMoves; ++moves) {
        const Params centre = found.params;
        bool moved = false;
        for (int da = -angleReach; da <= angleReach; ++da)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    if (dx == 0 && dy == 0 && da == 0) continue;
                    Params p = centre;
                    p[0] += dx;
                    p[1] += dy;
                    p[4] += da;
                    moved = tryMove(p) || moved;
                }
        if (!moved) break;
    }
}

// Every shift within reach of start's, on every second place of the grid,
// each judged with the exposure matching of what it compares: on the
// coarsest level this is cheap, and it finds a large motion that a simplex
// drawn about no motion could miss. Of equal costs the shift nearest the
// start wins, so a featureless image does not wander.
Params scanShifts(const Plane& reference, const Plane& source, const Rect& rect,
                  const std::optional<Rect>& zone, int32_t fewest, const Params& start, int32_t reach,
                  int& evaluations) {
    constexpr int32_t kThinning = 2;
    Params best = start;
    std::optional<int64_t> bestCost;
    int64_t bestDistance = 0;
    for (int32_t dy = -reach; dy <= reach; ++dy)
        for (int32_t dx = -reach; dx <= reach; ++dx) {
            Params p = start;
            p[0] += dx;
            p[1] += dy;
            ++evaluations;
            const ToneMap tones = matchedTones(reference, source, rect, zone, p, kThinning);
            const std::optional<int64_t> c =
                planeCost(reference, source, tones, rect, zone, fewest, kThinning)(p);
            if (!c) continue;
            const int64_t distance = int64_t(dx) * dx + int64_t(dy) * dy;
            if (!bestCost || *c < *bestCost || (*c == *bestCost && distance < bestDistance)) {
                best = p;
                bestCost = c;
                bestDistance = distance;
            }
        }
    return best;
}

}  // namespace

std::shared_ptr<const ReferenceLevels> referenceLevels(const ImageView& reference, int32_t bits) {
    auto levels = std::make_shared<ReferenceLevels>();
    std::vector<Plane>& planes = levels->planes;
    planes.reserve(kMostLevels);
    planes.push_back(brightnessPlane(reference, bits));
    while (int(planes.size()) < kMostLevels &&
           std::min(planes.back().width, planes.back().height) / 2 >= kCoarsestSide)
        planes.push_back(halfOf(planes.back()));
    return levels;
}

SearchOutcome searchPyramid(const SearchRules& rules, const AlignmentPair& pair, const Params& start,
                            const std::optional<Rect>& zone, const SearchHooks& hooks,
                            const ReferenceLevels* reference) {
    std::shared_ptr<const ReferenceLevels> own;
    if (!reference) {
        own = referenceLevels(pair.reference, pair.bits);
        reference = own.get();
    }
    // references[0] and sources[0] are the full-size planes; each further
    // level halves both, down to the coarsest that both images have.
    const std::vector<Plane>& references = reference->planes;
    std::vector<Plane> sources;
    sources.reserve(references.size());
    sources.push_back(brightnessPlane(pair.source, pair.bits));
    while (sources.size() < references.size() &&
           std::min(sources.back().width, sources.back().height) / 2 >= kCoarsestSide)
        sources.push_back(halfOf(sources.back()));
    auto rectangleAt = [&](int level) {
        return compareRectangleOf(references[level].width, references[level].height, sources[level].width,
                                  sources[level].height);
    };

    // The evidence at full size: the cost of staying at the start.
    SearchOutcome outcome;
    outcome.params = start;
    const Rect fullRect = rectangleAt(0);
    const int32_t startSamples = comparedSamples(references[0], sources[0], fullRect, zone, start);
    if (startSamples == 0) return outcome;  // not even the start can be compared
    // Each motion is judged with the exposure matching of what it compares.
    auto fullCost = [&](const Params& p) {
        const ToneMap tones = matchedTones(references[0], sources[0], fullRect, zone, p);
        return planeCost(references[0], sources[0], tones, fullRect, zone, 1)(p);
    };
    outcome.found = true;
    outcome.cost = *fullCost(start);
    outcome.evaluations = 1;
    if (startSamples < kFewestSamples) return outcome;  // too little usable to say where it moved

    const int count = int(sources.size());
    const int32_t full = rules.restarts * rules.stepsPerRestart;
    bool stop = false;
    Params next = scaled(start, int(rules.kind), std::ldexp(1.0, -(count - 1)));
    Params reached = start;
    for (int level = count - 1; level >= 0; --level) {
        const Rect rect = rectangleAt(level);
        std::optional<Rect> levelZone;
        if (zone) {
            const double f = std::ldexp(1.0, -level);
            levelZone = Rect{roundEven((*zone)[0] * f), roundEven((*zone)[1] * f), roundEven((*zone)[2] * f),
                             roundEven((*zone)[3] * f)};
        }
        // A motion that leaves less than a third of the start's places in
        // view is not compared: a sliver that happens to match proves nothing.
        const int32_t levelSamples =
            comparedSamples(references[level], sources[level], rect, levelZone, next);
        const int32_t fewest = std::max(kFewestSamples / 4, levelSamples / 3);
        if (level == count - 1 && count > 1) {
            const int32_t reach =
                std::min(references[level].width, references[level].height) * kScanReachPercent / 100;
            next = scanShifts(references[level], sources[level], rect, levelZone, fewest / 4, next, reach,
                              outcome.evaluations);
        }
        const ToneMap tones = matchedTones(references[level], sources[level], rect, levelZone, next);
        const CostFunction cost =
            planeCost(references[level], sources[level], tones, rect, levelZone, fewest);
        // A small image barely shows a rotation of a few thousandths, and
        // the angle would only wander there: coarse levels look for the shift
        // of the rotation centre alone.
        const bool shiftOnly = rules.kind == SearchKind::Shift || level >= kFinestRotationLevels;
        SearchRules levelRules = rules;
        if (shiftOnly) levelRules.kind = SearchKind::Shift;
        // Each level fills its own part of the progress range.
        const int done = count - 1 - level;
        SearchHooks levelHooks = hooks;
        levelHooks.progress = [&](int32_t v) {
            if (hooks.progress) hooks.progress(int32_t((int64_t(done) * full + v) / count));
        };
        levelHooks.stopRequested = [&] {
            return stop = stop || (hooks.stopRequested && hooks.stopRequested());
        };
        SearchOutcome found = runSimplexSearch(levelRules, next, cost, levelHooks);
        if (found.found && !stop) polish(levelRules.kind, cost, found);
        outcome.evaluations += found.evaluations;
        const Params best = found.found ? found.params : next;
        if (level == 0 || stop) {
            reached = scaled(best, int(rules.kind), std::ldexp(1.0, level));
            break;
        }
        next = scaled(best, int(rules.kind), 2.0);
    }
    // A motion must beat the one without it clearly; otherwise the images
    // hold too little to tell (a featureless or clipped frame) and it is not
    // made: first the turn, against the best shift without it, then the shift,
    // against staying put.
    auto clearlyBetter = [](const std::optional<int64_t>& cost, int64_t than, int64_t least) {
        return cost && double(*cost) < double(than) * (1.0 - kClearGain) && *cost <= than - least;
    };
    ++outcome.evaluations;
    std::optional<int64_t> reachedCost = fullCost(reached);
    if (reachedCost && reached[4] != start[4]) {
        SearchOutcome unturned;
        unturned.params = reached;
        unturned.params[4] = start[4];
        const std::optional<int64_t> c = fullCost(unturned.params);
        if (c) {
            unturned.cost = *c;
            polish(SearchKind::Shift, fullCost, unturned);
            outcome.evaluations += unturned.evaluations + 1;
            if (!clearlyBetter(reachedCost, unturned.cost, 0)) {
                reached = unturned.params;
                reachedCost = unturned.cost;
            }
        }
    }
    if (clearlyBetter(reachedCost, outcome.cost, kClearGainLeast)) {
        outcome.params = reached;
        outcome.cost = *reachedCost;
    }
    return outcome;
}

SearchOutcome AlignShift(const AlignmentPair& pair, const SearchHooks& hooks,
                         const ReferenceLevels* reference) {
    return searchPyramid(kShiftSearch, pair, Params{}, std::nullopt, hooks, reference);
}

SearchOutcome AlignShiftRotate(const AlignmentPair& pair, const SearchHooks& hooks,
                               const ReferenceLevels* reference) {
    // No motion, with the centre in the middle of the image: there shift and
    // angle change the cost independently, so the simplex does not have to
    // trade one for the other.
    const Params still{0, 0, pair.reference.width / 2, pair.reference.height / 2, 0};
    return searchPyramid(kShiftRotateSearch, pair, still, std::nullopt, hooks, reference);
}

}  // namespace vm::align
