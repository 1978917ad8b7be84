// Local Detail's row steps (toneRow and displayRow in local_detail_rows.cpp)
// built once per instruction set: Highway's foreach_target includes this
// file for each.
#include <hwy/highway.h>

#if defined(VM3_LOCAL_DETAIL_BUILDS_TOGGLE) == defined(HWY_TARGET_TOGGLE)
#ifdef VM3_LOCAL_DETAIL_BUILDS_TOGGLE
#undef VM3_LOCAL_DETAIL_BUILDS_TOGGLE
#else
#define VM3_LOCAL_DETAIL_BUILDS_TOGGLE
#endif

HWY_BEFORE_NAMESPACE();
namespace vm3 {
namespace HWY_NAMESPACE {

void toneBuilt(const DetailRows& d, int width, const float* above, const float* base, const float* below,
               const float* fine, float* lum, float* points, float* scratch, bool wrap, float& lo,
               float& hi) {
    toneRow(d, width, above, base, below, fine, lum, points, scratch, wrap, lo, hi);
}

void displayBuilt(const DetailRows& d, int width, const float* t, const float* points, const float* base,
                  float* yd, float* satExp) {
    displayRow(d, width, t, points, base, yd, satExp);
}

DetailRowsBuild detailRowsBuild() {
    return {HWY_TARGET, &toneBuilt, &displayBuilt};
}

}  // namespace HWY_NAMESPACE
}  // namespace vm3
HWY_AFTER_NAMESPACE();

#endif
