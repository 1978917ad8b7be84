// The alignment search: random-restart downhill simplex on whole numbers
// over a cost the caller gives, and the resampling with its result.
#include "alignment_search.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Velumetric25Lib.h"
#include "alignment_planes.h"
#include "frame/large_buffers.h"
#include "platform/row_bands.h"
#include "search_internal.h"

namespace vm::align {

using detail::Coordinates;
using detail::coordinatesOf;
using detail::roundEven;

namespace {

// Relative spread of the simplex costs below which it counts as converged.
constexpr float kConvergedSpread = 1.1e-6f;
// The random angles around vertex 1's: from 8 thousandths of a radian below
// it to 9 above.
constexpr double kAngleSpread = 17.0;
constexpr double kAngleBelow = 8.0;

// A point of the simplex and the cost evaluated there. The cost stays 0 until an evaluation
// succeeds.
struct Vertex {
    Params p{};
    int64_t cost = 0;
};

// Keeps the n_ + 1 vertices in v_. v_ has four slots, so the search kind may name at most three
// coordinates. It holds references to the rules, the cost and the hooks, so it must not outlive
// the call that made it.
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

    // The first restart draws vertices 2 to n_ + 1 around v_[0]. Later restarts draw around
    // whatever v_[0] held when the previous restart ended. The best is the lowest v_[ilo_] at the
    // end of any restart.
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
            // After a failed draw, ilo_ is still 0, so the compared vertex is v_[0] with a cost of
            // its own.
            if (!haveBest || v_[ilo_].cost < best.cost) best = v_[ilo_];
            haveBest = true;
            // A zero cost, convergence or Stop ends all restarts, not just this one.
            if (end == End::Search) break;
        }
        // found is true even when every restart failed, because the start had a cost.
        out.found = true;
        out.params = best.p;
        out.cost = best.cost;
        out.evaluations = evaluations_;
        return out;
    }

private:
    enum class End { Restart, Search };

    // Every attempt is counted, failed ones too. On failure v.cost is left as it was.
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

    // Each vertex after the first copies vertex 1 and redraws only the searched coordinates. For a
    // shift with p1[k] = 10, r = 0.4 and r2 = 0.2: 10.4 x 0.7 = 7.28, so 7. For an angle with p1 =
    // 100 and r = 0.25: 4.25 + 100 - 8 = 96.25, so 96.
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
            // A failed evaluation ends the draw. Later vertices keep their earlier parameters, and
            // the restart ends.
            if (!evaluate(v)) return false;
        }
        return true;
    }

    // Sets ilo_ (lowest), ihi_ (highest) and inhi_ (second highest), seeded from vertices 0 and 1.
    // The strict comparisons keep the earliest index on ties.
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

    // Only the rotation search stops early; the shift search runs its steps unless a cost reaches
    // zero. Spread is 2|hi - lo| / (|hi| + |lo|): hi = 1000001 and lo = 1000000 give about 1.0e-6,
    // which counts as converged. A zero denominator means both costs are 0.
    bool converged() const {
        if (rules_.kind != SearchKind::ShiftRotate) return false;
        const int64_t hi = v_[ihi_].cost, lo = v_[ilo_].cost;
        const int64_t num = 2 * std::llabs(hi - lo), den = std::llabs(hi) + std::llabs(lo);
        if (den == 0) return true;
        return static_cast<float>(double(num) / double(den)) < kConvergedSpread;
    }

    // The mean of all vertices but the highest, per searched coordinate. Shift truncates toward
    // zero (a sum of -7 over 2 gives -3); ShiftRotate uses roundEven. The other coordinates come
    // from the lowest vertex.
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
            // 2^28 is 268435456, so the 2a - b steps keep every sum well inside int64. The clamped
            // value always fits int32.
            out[k] = static_cast<int32_t>(
                std::clamp<int64_t>(int64_t(fa) * a[k] + int64_t(fb) * b[k], -kLimit, kLimit));
        }
        return out;
    }

    // One simplex step; false when an evaluation failed (the restart ends).
    bool step() {
        // Reflection pr = 2c - hi: c = 10 and hi = 4 give 16. Expansion pe = 2pr - c gives 22.
        const Params c = centroid();
        Vertex& hi = v_[ihi_];
        const Params pr = combine(c, 2, hi.p, -1);
        int64_t yr = 0;
        if (!evaluateInto(pr, yr)) return false;
        // A reflection at least as good as the best tries an expansion, which is kept only when it
        // is strictly better than the best.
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
        // Contracts halfway between hi, possibly just replaced, and the centroid. Each half is
        // truncated before adding, so hi = 3 and c = 3 give 1 + 1 = 2.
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
        // Shrinks every vertex but the lowest halfway toward it. A failure midway leaves the
        // earlier vertices shrunk with their own costs.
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

    // order() runs before every test, so ilo_ is current whichever way the restart ends. Progress
    // for restart 3 at step 15 is 2 x 15 + 15 = 45, and 10 restarts of 15 steps reach at most 150.
    End runRestart(int restart) {
        if (!draw()) return End::Restart;
        for (int steps = 0;; ++steps) {
            pump();
            progress((restart - 1) * rules_.stepsPerRestart + steps);
            order();
            if (v_[ilo_].cost == 0 || converged()) return End::Search;
            if (steps == rules_.stepsPerRestart) return End::Restart;
            if (rules_.kind == SearchKind::ShiftRotate) pump();
            // Stop is read after ordering, so ilo_ still names the lowest vertex.
            if (stopped()) return End::Search;
            // A failed step replaces no vertex, so each vertex still holds its own cost for run's
            // comparison.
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

}  // namespace

// A function-local static: one generator for the whole program, made on the first call.
AlignmentRandom& AlignmentRandom::instance() {
    static AlignmentRandom random;
    return random;
}

float AlignmentRandom::next() {
    // 24 random bits: every value a float can hold exactly, never 1.
    return static_cast<float>(engine_() >> 8) * (1.0f / 16777216.0f);
}

// Reseeds with kSeed, so the following draws repeat those of a fresh start.
void AlignmentRandom::restart() {
    engine_.seed(kSeed);
}

Rect compareRectangle(const AlignmentPair& pair) {
    return detail::compareRectangleOf(pair.reference.width, pair.reference.height, pair.source.width,
                                      pair.source.height);
}

// A fresh Simplex per call, so evaluations count only this search.
SearchOutcome runSimplexSearch(const SearchRules& rules, const Params& start, const CostFunction& cost,
                               const SearchHooks& hooks, AlignmentRandom& random) {
    Simplex simplex(rules, cost, hooks, random);
    return simplex.run(start);
}

// The output holds bits / 8 x stride x height bytes: 16 bits, stride 3000 and height 2000 give
// 12,000,000. The angle goes from thousandths to radians, so 25 becomes 0.025.
std::vector<uint8_t> resampleSource(const AlignmentPair& pair, SearchKind kind, const Params& p) {
    const ImageView& s = pair.source;
    std::vector<uint8_t> out;
    // Zeroed: the rows' padding is not written by the resampler.
    sizeImageBuffer(out, size_t(pair.bits / 8) * size_t(s.stride) * size_t(s.height));
    // Each call resamples rows first to first + rows - 1 into out.
    vm::platform::forRowBands(s.height, [&](int32_t first, int32_t rows) {
        const int32_t end = first + rows;
        if (kind == SearchKind::Shift)
            photoTransRows(pair.bits, p[0], p[1], s.width, s.height, s.stride, s.spp, pair.reference.spp,
                           s.pixels, out.data(), first, end);
        else
            newphotoRows(pair.bits, p[0], p[1], p[2], p[3], static_cast<float>(p[4] / 1000.0), s.width,
                         s.height, s.stride, s.spp, pair.reference.spp, s.pixels, out.data(), first, end);
    });
    return out;
}

}  // namespace vm::align
