// The alignment search: random-restart downhill simplex on whole numbers
// over the library's sampled cost, the resampling with its result, and the
// estimate of a motion from two control-point pairs.
#include "alignment_search.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Velumetric25Lib.h"

namespace vm::align {

namespace {

// Nearest whole number, halves to the even one (the default rounding mode).
int32_t roundEven(double v) {
    return static_cast<int32_t>(std::nearbyint(v));
}

// The coordinates a search moves. The rotation search holds the centre where
// its start put it: a rotation about another centre is the same rotation with
// another shift, and letting the simplex trade one for the other only makes
// it wander.
struct Coordinates {
    std::array<int, 3> index;
    int count;
};
Coordinates coordinatesOf(SearchKind kind) {
    return kind == SearchKind::Shift ? Coordinates{{0, 1, 0}, 2} : Coordinates{{0, 1, 4}, 3};
}

// Relative spread of the simplex costs below which it counts as converged.
constexpr float kConvergedSpread = 1.1e-6f;
// The random angles around vertex 1's: from 8 thousandths of a radian below
// it to 9 above.
constexpr double kAngleSpread = 17.0;
constexpr double kAngleBelow = 8.0;

struct Vertex {
    Params p{};
    int64_t cost = 0;
};

class Simplex {
public:
    Simplex(const SearchRules& rules, const CostFunction& cost, const SearchHooks& hooks,
            AlignmentRandom& random)
        : rules_(rules),
          coords_(coordinatesOf(rules.kind)),
          n_(coords_.count),
          cost_(cost),
          hooks_(hooks),
          random_(random) {}

    SearchOutcome run(const Params& start) {
        SearchOutcome out;
        v_[0].p = start;
        if (!evaluate(v_[0])) return out;  // not even the start can be compared
        progress(0);
        bool haveBest = false;
        Vertex best;
        for (int restart = 1; restart <= rules_.restarts; ++restart) {
            ilo_ = 0;  // vertex 1 keeps a defined cost whatever fails before the first ordering
            const End end = runRestart(restart);
            if (!haveBest || v_[ilo_].cost < best.cost) best = v_[ilo_];
            haveBest = true;
            if (end == End::Search) break;
        }
        out.found = true;
        out.params = best.p;
        out.cost = best.cost;
        out.evaluations = evaluations_;
        return out;
    }

private:
    enum class End { Restart, Search };

    bool evaluate(Vertex& v) {
        ++evaluations_;
        const std::optional<int64_t> c = cost_(v.p);
        if (!c) return false;
        v.cost = *c;
        return true;
    }
    // Evaluates candidate into target only when it can be compared, so every
    // vertex always holds a cost that belongs to it.
    bool evaluateInto(const Params& p, int64_t& cost) {
        Vertex candidate{p, 0};
        if (!evaluate(candidate)) return false;
        cost = candidate.cost;
        return true;
    }
    void progress(int32_t value) const {
        if (hooks_.progress) hooks_.progress(value);
    }
    void pump() const {
        if (hooks_.pumpEvents) hooks_.pumpEvents();
    }
    bool stopped() const { return hooks_.stopRequested && hooks_.stopRequested(); }

    bool draw() {
        const Params& p1 = v_[0].p;
        for (int j = 1; j <= n_; ++j) {
            Vertex& v = v_[j];
            v.p = p1;
            for (int i = 0; i < n_; ++i) {
                const int k = coords_.index[i];
                if (k < 2) {  // a shift: about vertex 1's, scaled by 0.5 to 1.5
                    const double r = random_.next();
                    const double r2 = random_.next();
                    v.p[k] = roundEven((r + p1[k]) * (r2 + 0.5));
                } else {
                    v.p[k] = roundEven(double(random_.next()) * kAngleSpread + p1[k] - kAngleBelow);
                }
            }
            if (!evaluate(v)) return false;
        }
        return true;
    }

    void order() {
        const int last = n_;
        ilo_ = 0;
        if (v_[0].cost > v_[1].cost) {
            ihi_ = 0;
            inhi_ = 1;
        } else {
            ihi_ = 1;
            inhi_ = 0;
        }
        for (int i = 0; i <= last; ++i) {
            if (v_[i].cost < v_[ilo_].cost) ilo_ = i;
            if (v_[i].cost > v_[ihi_].cost) {
                inhi_ = ihi_;
                ihi_ = i;
            } else if (v_[i].cost > v_[inhi_].cost && i != ihi_) {
                inhi_ = i;
            }
        }
    }

    bool converged() const {
        if (rules_.kind != SearchKind::ShiftRotate) return false;
        const int64_t hi = v_[ihi_].cost, lo = v_[ilo_].cost;
        const int64_t num = 2 * std::llabs(hi - lo), den = std::llabs(hi) + std::llabs(lo);
        if (den == 0) return true;
        return static_cast<float>(double(num) / double(den)) < kConvergedSpread;
    }

    Params centroid() const {
        Params c = v_[ilo_].p;
        for (int i = 0; i < n_; ++i) {
            const int k = coords_.index[i];
            int64_t sum = 0;
            for (int j = 0; j <= n_; ++j)
                if (j != ihi_) sum += v_[j].p[k];
            c[k] = rules_.kind == SearchKind::Shift ? static_cast<int32_t>(sum / n_)
                                                    : roundEven(double(sum) / n_);
        }
        return c;
    }

    // fa x a + fb x b, held to a range where the next step cannot overflow
    // (a centre that no cost pins down may keep expanding).
    Params combine(const Params& a, int32_t fa, const Params& b, int32_t fb) const {
        constexpr int64_t kLimit = int64_t(1) << 28;
        Params out = a;
        for (int i = 0; i < n_; ++i) {
            const int k = coords_.index[i];
            out[k] = static_cast<int32_t>(
                std::clamp<int64_t>(int64_t(fa) * a[k] + int64_t(fb) * b[k], -kLimit, kLimit));
        }
        return out;
    }

    // One simplex step; false when an evaluation failed (the restart ends).
    bool step() {
        const Params c = centroid();
        Vertex& hi = v_[ihi_];
        const Params pr = combine(c, 2, hi.p, -1);
        int64_t yr = 0;
        if (!evaluateInto(pr, yr)) return false;
        if (yr <= v_[ilo_].cost) {
            const Params pe = combine(pr, 2, c, -1);
            int64_t ye = 0;
            if (!evaluateInto(pe, ye)) return false;
            hi = ye < v_[ilo_].cost ? Vertex{pe, ye} : Vertex{pr, yr};
            return true;
        }
        if (yr < v_[inhi_].cost) {
            hi = Vertex{pr, yr};
            return true;
        }
        if (yr < hi.cost) hi = Vertex{pr, yr};
        Params pc = hi.p;
        for (int i = 0; i < n_; ++i) {
            const int k = coords_.index[i];
            pc[k] = hi.p[k] / 2 + c[k] / 2;
        }
        int64_t yc = 0;
        if (!evaluateInto(pc, yc)) return false;
        if (yc < hi.cost) {
            hi = Vertex{pc, yc};
            return true;
        }
        for (int j = 0; j <= n_; ++j) {
            if (j == ilo_) continue;
            Params ps = v_[j].p;
            for (int i = 0; i < n_; ++i) {
                const int k = coords_.index[i];
                ps[k] = roundEven((double(v_[ilo_].p[k]) + v_[j].p[k]) * 0.5);
            }
            int64_t ys = 0;
            if (!evaluateInto(ps, ys)) return false;
            v_[j] = Vertex{ps, ys};
        }
        return true;
    }

    End runRestart(int restart) {
        if (!draw()) return End::Restart;
        for (int steps = 0;; ++steps) {
            pump();
            progress((restart - 1) * rules_.stepsPerRestart + steps);
            order();
            if (v_[ilo_].cost == 0 || converged()) return End::Search;
            if (steps == rules_.stepsPerRestart) return End::Restart;
            if (rules_.kind == SearchKind::ShiftRotate) pump();
            if (stopped()) return End::Search;
            if (!step()) return End::Restart;
        }
    }

    const SearchRules& rules_;
    const Coordinates coords_;
    const int n_;
    const CostFunction& cost_;
    const SearchHooks& hooks_;
    AlignmentRandom& random_;
    std::array<Vertex, 4> v_{};
    int ilo_ = 0, ihi_ = 1, inhi_ = 0;
    int evaluations_ = 0;
};

int64_t meanCost(float sum, int32_t samples) {
    return static_cast<int64_t>(std::nearbyint(double(sum) / double(samples)));
}

}  // namespace

AlignmentRandom& AlignmentRandom::instance() {
    static AlignmentRandom random;
    return random;
}

float AlignmentRandom::next() {
    // 24 random bits: every value a float can hold exactly, never 1.
    return static_cast<float>(engine_() >> 8) * (1.0f / 16777216.0f);
}

void AlignmentRandom::restart() {
    engine_.seed(kSeed);
}

Rect compareRectangle(const AlignmentPair& pair) {
    const ImageView& narrower = pair.source.width < pair.reference.width ? pair.source : pair.reference;
    const double w = narrower.width, h = narrower.height;
    return {roundEven(0.1 * w), roundEven(0.9 * w), roundEven(0.1 * h), roundEven(0.9 * h)};
}

CostFunction shiftCost(const AlignmentPair& pair, const Rect& rect) {
    return [pair, rect](const Params& p) -> std::optional<int64_t> {
        float sum = 0.0f;
        const ImageView& r = pair.reference;
        const ImageView& s = pair.source;
        const int32_t samples = diffTrans(pair.bits, p[0], p[1], rect.data(), r.stride, r.spp, r.pixels,
                                          s.width, s.height, s.stride, s.spp, s.pixels, &sum);
        if (samples <= 0) return std::nullopt;
        return meanCost(sum, samples);
    };
}

CostFunction rotationCost(const AlignmentPair& pair, const Rect& rect, const std::optional<Rect>& zone) {
    return [pair, rect, zone](const Params& p) -> std::optional<int64_t> {
        float sum = 0.0f;
        const ImageView& r = pair.reference;
        const ImageView& s = pair.source;
        const float angle = static_cast<float>(p[4] / 1000.0);
        const int32_t samples =
            zone ? diffmov(pair.bits, p[0], p[1], p[2], p[3], angle, rect.data(), zone->data(), r.stride,
                           r.spp, r.pixels, s.width, s.height, s.stride, s.spp, s.pixels, &sum)
                 : fdiff(pair.bits, p[0], p[1], p[2], p[3], angle, rect.data(), r.stride, r.spp, r.pixels,
                         s.width, s.height, s.stride, s.spp, s.pixels, &sum);
        if (samples <= 0) return std::nullopt;
        return meanCost(sum, samples);
    };
}

SearchOutcome runSimplexSearch(const SearchRules& rules, const Params& start, const CostFunction& cost,
                               const SearchHooks& hooks, AlignmentRandom& random) {
    Simplex simplex(rules, cost, hooks, random);
    return simplex.run(start);
}

namespace {

// An image at half the size: each sample the mean of a 2 x 2 block.
struct HalfImage {
    std::vector<uint8_t> bytes;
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
    h.bytes.assign(size_t(bits / 8) * h.view.stride * h.view.height, 0);
    if (bits == 8)
        halve(in, h.view, h.bytes.data());
    else
        halve(in, h.view, reinterpret_cast<uint16_t*>(h.bytes.data()));
    h.view.pixels = h.bytes.data();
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
    m.bytes.assign(size_t(pair.bits / 8) * pair.source.stride * pair.source.height, 0);
    if (pair.reference.spp == pair.source.spp) {
        if (pair.bits == 8)
            matchChannels(pair.source, pair.reference, m.bytes.data());
        else
            matchChannels(pair.source, pair.reference, reinterpret_cast<uint16_t*>(m.bytes.data()));
    } else {
        std::copy_n(static_cast<const uint8_t*>(pair.source.pixels), m.bytes.size(), m.bytes.data());
    }
    m.view.pixels = m.bytes.data();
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

}  // namespace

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

std::vector<uint8_t> resampleSource(const AlignmentPair& pair, SearchKind kind, const Params& p) {
    const ImageView& s = pair.source;
    std::vector<uint8_t> out(size_t(pair.bits / 8) * size_t(s.stride) * size_t(s.height));
    if (kind == SearchKind::Shift)
        photoTrans(pair.bits, p[0], p[1], s.width, s.height, s.stride, s.spp, pair.reference.spp, s.pixels,
                   out.data());
    else
        newphoto(pair.bits, p[0], p[1], p[2], p[3], static_cast<float>(p[4] / 1000.0), s.width, s.height,
                 s.stride, s.spp, pair.reference.spp, s.pixels, out.data());
    return out;
}

Params recentred(const Params& p, int32_t cx, int32_t cy) {
    // dx + c + R(q - c) = dx' + c' + R(q - c')  gives  dx' = dx + (c - c') + R(c' - c).
    const double a = p[4] / 1000.0, ca = std::cos(a), sa = std::sin(a);
    const double ux = double(cx) - p[2], uy = double(cy) - p[3];
    Params out = p;
    out[0] = roundEven(p[0] - ux + ca * ux + sa * uy);
    out[1] = roundEven(p[1] - uy + ca * uy - sa * ux);
    out[2] = cx;
    out[3] = cy;
    return out;
}

Params estimateFromControlPoints(ControlPoint srcA, ControlPoint refA, ControlPoint srcB, ControlPoint refB,
                                 int32_t sourceHeight, int32_t referenceHeight) {
    struct Point {
        double col, row;
    };
    const Point s1{double(srcA.x), double(sourceHeight - srcA.y)};
    const Point r1{double(refA.x), double(referenceHeight - refA.y)};
    const Point s2{double(srcB.x), double(sourceHeight - srcB.y)};
    const Point r2{double(refB.x), double(referenceHeight - refB.y)};

    // The perpendicular bisector of S-R: row = c - m x column, or the
    // vertical line column = at when both points lie in one row.
    struct Bisector {
        bool vertical;
        float m;
        double c;
        double at;
    };
    auto bisector = [](Point s, Point r) {
        if (s.row == r.row) return Bisector{true, 0.0f, 0.0, (s.col + r.col) / 2};
        const float m = static_cast<float>((r.col - s.col) / (r.row - s.row));
        return Bisector{false, m, (double(m) * (s.col + r.col) + (s.row + r.row)) / 2, 0.0};
    };
    const Bisector b1 = bisector(s1, r1), b2 = bisector(s2, r2);

    bool shift = b1.vertical && b2.vertical;
    if (!b1.vertical && !b2.vertical) {
        const float scale = std::fabs(b1.m != 0.0f ? b1.m : b2.m);
        shift = b1.m == b2.m || std::fabs(b1.m - b2.m) < 0.1f * scale;
    }
    Params out{};
    if (shift) {
        out[0] = roundEven(s1.col - r1.col);
        out[1] = roundEven(s1.row - r1.row);
        return out;
    }
    double col = 0, row = 0;
    if (b1.vertical) {
        col = b1.at;
        row = b2.c - double(b2.m) * col;
    } else if (b2.vertical) {
        col = b2.at;
        row = b1.c - double(b1.m) * col;
    } else {
        col = static_cast<float>((b2.c - b1.c) / (double(b2.m) - double(b1.m)));
        row = b1.c - double(b1.m) * col;
    }
    // Far off-image crossings (nearly parallel bisectors) stay representable.
    constexpr double kFar = 1.0e9;
    out[2] = roundEven(std::clamp(col, -kFar, kFar));
    out[3] = roundEven(std::clamp(row, -kFar, kFar));
    const double ux = s1.col - out[2], uy = s1.row - out[3];
    const double vx = r1.col - out[2], vy = r1.row - out[3];
    const double cross = ux * vy - uy * vx, dot = ux * vx + uy * vy;
    // atan2 has a value for a quarter turn too; a point on the centre gives 0.
    out[4] = (cross == 0.0 && dot == 0.0) ? 0 : roundEven(1000.0 * std::atan2(cross, dot));
    return out;
}

}  // namespace vm::align
