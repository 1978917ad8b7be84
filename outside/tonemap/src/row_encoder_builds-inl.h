// The row encoder's loops (encodeRow in engine_common.cpp) built once per
// instruction set: Highway's foreach_target includes this file for each.
#include <hwy/highway.h>

#if defined(VM3_ROW_ENCODER_BUILDS_TOGGLE) == defined(HWY_TARGET_TOGGLE)
#ifdef VM3_ROW_ENCODER_BUILDS_TOGGLE
#undef VM3_ROW_ENCODER_BUILDS_TOGGLE
#else
#define VM3_ROW_ENCODER_BUILDS_TOGGLE
#endif

HWY_BEFORE_NAMESPACE();
namespace vm3 {
namespace HWY_NAMESPACE {

void encodeBuilt(const RowEncoder& enc, int width, const float* r, const float* g, const float* b,
                 const float* yd, const float* satExp, float* scratch, uint8_t* out, int64_t* histogram) {
    encodeRow(enc, width, r, g, b, yd, satExp, scratch, out, histogram);
}

EncoderBuild encoderBuild() {
    return {HWY_TARGET, &encodeBuilt};
}

}  // namespace HWY_NAMESPACE
}  // namespace vm3
HWY_AFTER_NAMESPACE();

#endif
