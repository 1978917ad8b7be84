// Buffer copies between images and image stacks, folder helpers and the
// slider mappings of the tone-mapping dialogs.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "internal.h"

namespace {

// Byte-pointer views, so that every offset below counts bytes rather than elements.
const uint8_t* bytes(const void* p) { return static_cast<const uint8_t*>(p); }
uint8_t* bytes(void* p) { return static_cast<uint8_t*>(p); }

}  // namespace

extern "C" {

// Copies byteCount bytes between byte offsets in two buffers; memmove lets the source and
// destination ranges overlap, as when shifting data within one buffer. A zero or negative count
// copies nothing, and the result is always VM_OK.
int32_t gjmemcpyint(void* destination, int32_t destinationOffset, const void* source,
                    int32_t sourceOffset, int32_t byteCount) {
    if (byteCount > 0)
        std::memmove(bytes(destination) + destinationOffset, bytes(source) + sourceOffset,
                     static_cast<size_t>(byteCount));
    return VM_OK;
}

// Treats stack as consecutive slots of byteCount bytes and copies slot k out; for example, k = 2
// and byteCount = 100 read bytes 200 to 299.
int32_t extractbuf(int32_t k, int32_t byteCount, const void* stack, void* destination) {
    if (byteCount > 0)
        std::memcpy(destination, bytes(stack) + static_cast<size_t>(k) * static_cast<size_t>(byteCount),
                    static_cast<size_t>(byteCount));
    return VM_OK;
}

// The reverse of extractbuf: writes source into slot k of the stack.
int32_t loadbuf(int32_t k, int32_t byteCount, const void* source, void* stack) {
    if (byteCount > 0)
        std::memcpy(bytes(stack) + static_cast<size_t>(k) * static_cast<size_t>(byteCount), source,
                    static_cast<size_t>(byteCount));
    return VM_OK;
}

// Copies height rows into image k of a stack of tightly packed images and returns the row count.
// sourceStride counts samples, so it is scaled by bytes per sample, while destination rows carry
// no padding.
int32_t loadrows(int32_t k, int32_t width, int32_t height, int32_t sourceStride,
                 int32_t samplesPerPixel, int32_t bits, const void* source, void* stack) {
    const size_t bytesPerSample = static_cast<size_t>(bits / 8);
    const size_t rowBytes = static_cast<size_t>(width) * samplesPerPixel * bytesPerSample;
    const size_t sourceStep = static_cast<size_t>(sourceStride) * bytesPerSample;
    const uint8_t* src = bytes(source);
    uint8_t* dst = bytes(stack) + static_cast<size_t>(k) * rowBytes * static_cast<size_t>(height);
    for (int32_t y = 0; y < height; ++y) {
        std::memcpy(dst, src, rowBytes);
        src += sourceStep;
        dst += rowBytes;
    }
    return height;
}

// Uses the same layout as loadrows, but narrows 16-bit samples by keeping the high byte, so 0xABCD
// becomes 0xAB.
int32_t load16to8(int32_t k, int32_t width, int32_t height, int32_t sourceStride,
                  int32_t samplesPerPixel, const uint16_t* source, uint8_t* stack) {
    const size_t rowSamples = static_cast<size_t>(width) * samplesPerPixel;
    uint8_t* dst = stack + static_cast<size_t>(k) * rowSamples * static_cast<size_t>(height);
    for (int32_t y = 0; y < height; ++y) {
        const uint16_t* src = source + static_cast<size_t>(y) * sourceStride;
        for (size_t i = 0; i < rowSamples; ++i) dst[i] = static_cast<uint8_t>(src[i] >> 8);
        dst += rowSamples;
    }
    return height;
}

// Gives 0 on success and -1 on any failure.
int32_t vm_deletef(const char* path) { return std::remove(path) == 0 ? 0 : -1; }

// Gives 0 when anything exists at path, not only a folder.
int32_t vm_checkfolder(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0 ? 0 : -1;
}

int32_t vm_makefolder(const char* parentFolder, const char* name) {
    // Changes the process working directory as a side effect, so name is created relative to
    // parentFolder.
    if (::chdir(parentFolder) != 0) return -1;
    return ::mkdir(name, 0777) == 0 ? 0 : -1;
}

// Maps a 0 to 100 slider through a power curve to thousandths: slider 50 with exponent 2 gives
// 0.25 * 1000 = 250.
int32_t clipvar(int32_t slider, double exponent) {
    return vm::roundHalfDown(std::pow(slider / 100.0, exponent) * 1000.0);
}

int32_t fclipvar(float slider, double exponent) {
    return vm::roundHalfDown(std::pow(slider / 100.0, exponent) * 1000.0);
}

int32_t slider2param(int32_t slider, double exponent) {
    return vm::roundHalfDown(std::pow(slider / 100.0, exponent) * 100000.0);
}

// Runs slider2param's curve backwards when given the reciprocal exponent: parameter 25000 with
// exponent 0.5 gives sqrt(0.25) * 100 = 50.
int32_t param2slider(float parameter, double exponent) {
    return vm::roundHalfDown(std::pow(parameter / 100000.0, exponent) * 100.0);
}

}  // extern "C"
