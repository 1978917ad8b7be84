// The search coarse to fine: exposure-matched copies halved level by level,
// the simplex on each from the coarser result, and a last settling on the
// cheapest whole-number neighbour.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "alignment_search.h"
#include "search_internal.h"

namespace vm::align {

using detail::Coordinates;
using detail::coordinatesOf;
using detail::roundEven;

namespace {

// An image at half the size: each sample the mean of a 2 x 2 block.
// Its buffer is left unset where the samples are written anyway: at camera
// size, clearing it first costs more than the search.
struct HalfImage {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
    ImageView view;
};

template <class Sample>
void halve(const ImageView& in, ImageView& out, Sample* dst) {
    const Sample* src = static_cast<const Sample*>(in.pixels);
    for (int32_t y = 0; y < out.height; ++y) {
        const Sample* a = src + size_t(2 * y) * in.stride;
        const Sample* b = a + in.stride;
        Sample* d = dst + size_t(y) * out.stride;
        for (int32_t x = 0; x < out.width; ++x)
            for (int32_t k = 0; k < in.spp; ++k) {
                const size_t i = size_t(2 * x) * in.spp + k, j = i + in.spp;
                d[size_t(x) * in.spp + k] =
                    static_cast<Sample>((uint32_t(a[i]) + a[j] + b[i] + b[j] + 2) / 4);
            }
    }
}

HalfImage halfOf(const ImageView& in, int32_t bits) {
    HalfImage h;
    h.view.width = in.width / 2;
    h.view.height = in.height / 2;
    h.view.spp = in.spp;
    h.view.stride = 4 * ((in.spp * h.view.width + 3) / 4);
    h.size = size_t(bits / 8) * h.view.stride * h.view.height;
    h.bytes.reset(new uint8_t[h.size]);
    if (bits == 8)
        halve(in, h.view, h.bytes.get());
    else
        halve(in, h.view, reinterpret_cast<uint16_t*>(h.bytes.get()));
    h.view.pixels = h.bytes.get();
    return h;
}

// The source's samples mapped so that each channel's histogram matches the
// reference's. The cost compares sample values, and a bracket's images differ
// in exposure: without this the cheapest place can lie beside the true one.
// The mapping keeps the order of values, so the detail that aligns stays.
template <class Sample>
void matchChannels(const ImageView& source, const ImageView& reference, Sample* out) {
    constexpr size_t kLevels = size_t(1) << (8 * sizeof(Sample));
    std::vector<uint64_t> hs(kLevels), hr(kLevels);
    std::vector<Sample> map(kLevels);
    const Sample* src = static_cast<const Sample*>(source.pixels);
    const Sample* ref = static_cast<const Sample*>(reference.pixels);
    for (int32_t k = 0; k < source.spp; ++k) {
        std::fill(hs.begin(), hs.end(), 0);
        std::fill(hr.begin(), hr.end(), 0);
        for (int32_t y = 0; y < source.height; ++y)
            for (int32_t x = 0; x < source.width; ++x)
                ++hs[src[size_t(y) * source.stride + size_t(x) * source.spp + k]];
        for (int32_t y = 0; y < reference.height; ++y)
            for (int32_t x = 0; x < reference.width; ++x)
                ++hr[ref[size_t(y) * reference.stride + size_t(x) * reference.spp + k]];
        const double ns = double(source.width) * source.height,
                     nr = double(reference.width) * reference.height;
        uint64_t cs = 0, cr = 0;
        size_t u = 0;
        for (size_t v = 0; v < kLevels; ++v) {
            if (hs[v] == 0) continue;
            // The middle of this value's share of the source, found in the reference.
            const double wanted = (double(cs) + hs[v] / 2.0) / ns * nr;
            while (u + 1 < kLevels && double(cr + hr[u]) <= wanted) cr += hr[u++];
            map[v] = static_cast<Sample>(u);
            cs += hs[v];
        }
        for (int32_t y = 0; y < source.height; ++y)
            for (int32_t x = 0; x < source.width; ++x) {
                const size_t at = size_t(y) * source.stride + size_t(x) * source.spp + k;
                out[at] = map[src[at]];
            }
    }
}

HalfImage matchedSource(const AlignmentPair& pair) {
    HalfImage m;
    m.view = pair.source;
    m.size = size_t(pair.bits / 8) * pair.source.stride * pair.source.height;
    m.bytes.reset(new uint8_t[m.size]);
    if (pair.reference.spp == pair.source.spp) {
        if (pair.bits == 8)
            matchChannels(pair.source, pair.reference, m.bytes.get());
        else
            matchChannels(pair.source, pair.reference, reinterpret_cast<uint16_t*>(m.bytes.get()));
    } else {
        std::copy_n(static_cast<const uint8_t*>(pair.source.pixels), m.size, m.bytes.get());
    }
    m.view.pixels = m.bytes.get();
    return m;
}

// Coarser levels down to about this many pixels on the shorter side: there a
// hand-held shift of a few per cent of the frame is a few pixels, well inside
// the reach of the first restarts.
constexpr int32_t kCoarsestSide = 64;
constexpr int kMostLevels = 8;
// Levels on which the rotation search runs (the others search shifts only).
constexpr int kFinestRotationLevels = 1;

// The shift search's cost; for the rotation search on a coarse level, the
// rotation cost with the centre and angle held at start.
CostFunction shiftOrCentreShift(const AlignmentPair& at, const Rect& rect, const std::optional<Rect>& zone,
                                const Params& start) {
    if (!zone && start[4] == 0) return shiftCost(at, rect);
    CostFunction rotation = rotationCost(at, rect, zone);
    return [rotation, start](const Params& p) {
        Params q = start;
        q[0] = p[0];
        q[1] = p[1];
        return rotation(q);
    };
}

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

}  // namespace

SearchOutcome searchPyramid(const SearchRules& rules, const AlignmentPair& pair, const Params& start,
                            const std::optional<Rect>& zone, const SearchHooks& hooks) {
    // levels[0] is the pair itself; each further level halves both images.
    std::vector<HalfImage> held;
    held.reserve(2 * kMostLevels + 1);
    held.push_back(matchedSource(pair));
    std::vector<AlignmentPair> levels{{pair.bits, pair.reference, held.back().view}};
    while (int(levels.size()) < kMostLevels) {
        const AlignmentPair& fine = levels.back();
        const int32_t side =
            std::min({fine.reference.width, fine.reference.height, fine.source.width, fine.source.height});
        if (side / 2 < kCoarsestSide) break;
        held.push_back(halfOf(fine.reference, pair.bits));
        held.push_back(halfOf(fine.source, pair.bits));
        levels.push_back({pair.bits, held[held.size() - 2].view, held.back().view});
    }
    const int count = int(levels.size());
    const int32_t full = rules.restarts * rules.stepsPerRestart;
    bool stop = false;
    SearchOutcome outcome;
    Params next = scaled(start, int(rules.kind), std::ldexp(1.0, -(count - 1)));
    for (int level = count - 1; level >= 0; --level) {
        const AlignmentPair& at = levels[level];
        const Rect rect = compareRectangle(at);
        std::optional<Rect> levelZone;
        if (zone) {
            const double f = std::ldexp(1.0, -level);
            levelZone = Rect{roundEven((*zone)[0] * f), roundEven((*zone)[1] * f), roundEven((*zone)[2] * f),
                             roundEven((*zone)[3] * f)};
        }
        // A small image barely shows a rotation of a few thousandths, and
        // the angle would only wander there: coarse levels look for the shift
        // of the rotation centre alone.
        const bool shiftOnly = rules.kind == SearchKind::Shift || level >= kFinestRotationLevels;
        const CostFunction cost =
            shiftOnly ? shiftOrCentreShift(at, rect, levelZone, next) : rotationCost(at, rect, levelZone);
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
        if (shiftOnly && found.found) {  // the centre and angle stay as they came
            for (int k = 2; k < 5; ++k) found.params[k] = next[k];
        }
        if (found.found && !stop) polish(levelRules.kind, cost, found);
        outcome.evaluations += found.evaluations;
        if (found.found) {
            outcome.found = true;
            outcome.params = found.params;
            outcome.cost = found.cost;
        } else if (level == 0) {
            // The full-size start cannot be compared: keep what the coarser levels found.
            outcome.params = next;
        }
        if (level == 0) break;
        const Params best = found.found ? found.params : next;
        if (stop) {
            outcome.params = scaled(best, int(rules.kind), std::ldexp(1.0, level));
            outcome.found = found.found || outcome.found;
            return outcome;
        }
        next = scaled(best, int(rules.kind), 2.0);
    }
    return outcome;
}

SearchOutcome AlignShift(const AlignmentPair& pair, const SearchHooks& hooks) {
    return searchPyramid(kShiftSearch, pair, Params{}, std::nullopt, hooks);
}

SearchOutcome AlignShiftRotate(const AlignmentPair& pair, const SearchHooks& hooks) {
    // No motion, with the centre in the middle of the image: there shift and
    // angle change the cost independently, so the simplex does not have to
    // trade one for the other.
    const Params still{0, 0, pair.reference.width / 2, pair.reference.height / 2, 0};
    return searchPyramid(kShiftRotateSearch, pair, still, std::nullopt, hooks);
}

}  // namespace vm::align
