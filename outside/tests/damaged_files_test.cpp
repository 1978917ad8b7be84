// Every reader on many damaged copies of a valid file of its format: bytes
// overwritten and files cut short. A reader may decode or refuse, but it
// answers 1 or a negative code, never writes past the buffer it was given
// and never crashes (the sanitizer build checks the memory side).
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "Velumetric25Lib.h"
#include "Velumetric25Lib2.h"
#include "Velumetric_jpg.h"
#include "small_dng.h"
#include "test_support.h"
#include "vmexr.h"
#include "vmtf.h"

namespace {

// Deterministic damage: a few bytes replaced, and every fourth copy cut.
class Damage {
public:
    explicit Damage(uint32_t seed) : state_(seed) {}
    std::vector<uint8_t> apply(const std::vector<uint8_t>& good) {
        std::vector<uint8_t> d = good;
        const int flips = 1 + int(next() % 6);
        for (int k = 0; k < flips; ++k) d[next() % d.size()] = uint8_t(next());
        if (next() % 4 == 0) d.resize(next() % d.size());
        return d;
    }

private:
    uint32_t next() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;
    }
    uint32_t state_;
};

constexpr size_t kGuard = 64;
constexpr uint8_t kGuardByte = 0xA7;

// Runs `read` on `copies` damaged versions of `good`. `read` returns the
// result and the number of bytes it allowed the reader to fill; the bytes
// after those must keep their guard value. Some copies must still decode and
// some must be refused, or the damage tested nothing.
void survive(const std::vector<uint8_t>& good, int copies, uint32_t seed,
             const std::function<int32_t(const std::string&, std::vector<uint8_t>&, size_t&)>& read) {
    // A good file that could not be written or read leaves nothing to damage.
    ASSERT_FALSE(good.empty()) << "no good file to damage";
    vmtest::TempDir dir;
    const std::string path = dir.file("damaged");
    Damage damage(seed);
    std::vector<uint8_t> buffer;
    int decoded = 0;
    for (int i = 0; i < copies; ++i) {
        if (!vmtest::writeFile(path, damage.apply(good))) return;
        size_t filled = 0;
        buffer.assign(1 << 16, kGuardByte);
        const int32_t r = read(path, buffer, filled);
        ASSERT_TRUE(r == 1 || r < 0) << "copy " << i << " gave " << r;
        decoded += r == 1;
        for (size_t k = filled; k < filled + kGuard && k < buffer.size(); ++k)
            ASSERT_EQ(buffer[k], kGuardByte) << "copy " << i << " wrote past its buffer";
    }
    EXPECT_GT(decoded, 0);
    EXPECT_LT(decoded, copies);
}

// Whether a probed size fits the test buffer with room for the guard.
bool fits(int64_t bytes, const std::vector<uint8_t>& buffer) {
    return bytes > 0 && bytes + int64_t(kGuard) <= int64_t(buffer.size());
}

TEST(DamagedFiles, Jpeg) {
    vmtest::TempDir dir;
    const int w = 40, h = 30;
    std::vector<uint8_t> px(size_t(w) * h * 3);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 13);
    const std::vector<uint8_t> icc(300, 7);
    int32_t exif[VM_EXIF_SLOTS] = {1, 100, 8, 1, 0, 200};
    int32_t info[VM_INFO_SLOTS] = {w, h, 3, 8, 300, 300, 300};
    const std::string path = dir.file("g.jpg");
    ASSERT_EQ(vmtest::writing(path) << VMwritejpg(path.c_str(), 90, info, w * 3, icc.data(), exif, px.data()),
              1);
    survive(vmtest::readFile(path), 300, 1,
            [](const std::string& p, std::vector<uint8_t>& buf, size_t& filled) {
                int32_t probe[VM_INFO_SLOTS] = {};
                if (infojpg(p.c_str(), probe) < 0) return int32_t(-1);
                const int64_t bytes = int64_t(probe[0]) * probe[1] * probe[2];
                if (!fits(bytes, buf) || !fits(probe[6], buf)) return int32_t(-1);
                filled = size_t(probe[6]);
                if (jpg_profile(p.c_str(), buf.data(), probe[6]) < 0) return int32_t(-1);
                filled = size_t(bytes);
                return VMreadjpgflat(p.c_str(), buf.data(), probe[0], probe[1], probe[2]);
            });
}

TEST(DamagedFiles, Tiff) {
    vmtest::TempDir dir;
    const int w = 24, h = 20;
    std::vector<uint16_t> px(size_t(w) * h * 3);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint16_t(i * 331);
    const std::vector<uint8_t> icc(100, 3);
    int32_t info[VM_INFO_SLOTS] = {w, h, 3, 16, 300, 300, 100};
    const std::string path = dir.file("g.tif");
    ASSERT_EQ(vmtest::writing(path) << VMwritetif(16, path.c_str(), info, w * 3, icc.data(), px.data()), 1);
    survive(vmtest::readFile(path), 300, 2,
            [](const std::string& p, std::vector<uint8_t>& buf, size_t& filled) {
                int32_t probe[VM_INFO_SLOTS] = {};
                const int32_t bits = infotif(p.c_str(), 0, probe);
                if (bits < 0) return int32_t(-1);
                const int32_t channels = probe[2] == 4 ? 3 : probe[2];
                const int64_t bytes =
                    int64_t(probe[0]) * probe[1] * (bits == 32 ? 4 : int64_t(channels) * (bits / 8));
                if (!fits(bytes, buf) || !fits(probe[6], buf)) return int32_t(-1);
                filled = size_t(probe[6]);
                if (tif_profile(p.c_str(), 0, buf.data(), probe[6]) < 0) return int32_t(-1);
                filled = size_t(bytes);
                if (bits == 32) {
                    float stats[3];
                    return VMreadtifrgbe(p.c_str(), 0, probe[0], probe[1], stats, buf.data());
                }
                return VMreadtifflat(p.c_str(), 0, probe[0], probe[1], channels, bits, buf.data());
            });
}

TEST(DamagedFiles, OpenExr) {
    vmtest::TempDir dir;
    const int w = 24, h = 40;
    std::vector<uint8_t> rgbe(size_t(w) * h * 4);
    for (size_t i = 0; i < rgbe.size(); ++i) rgbe[i] = uint8_t(120 + i % 16);
    const std::string path = dir.file("g.exr");
    ASSERT_EQ(vmtest::writing(path) << vmexr_save(path.c_str(), w, h, 4, rgbe.data()), 1);
    survive(vmtest::readFile(path), 200, 3,
            [](const std::string& p, std::vector<uint8_t>& buf, size_t& filled) {
                int32_t probe[VM_INFO_SLOTS] = {};
                if (vmexr_dim(p.c_str(), probe) < 0) return int32_t(-1);
                const int64_t bytes = int64_t(probe[0]) * probe[1] * 4;
                if (!fits(bytes, buf)) return int32_t(-1);
                filled = size_t(bytes);
                float stats[3];
                return vmexr_read(p.c_str(), stats, buf.data(), probe[0], probe[1]);
            });
}

TEST(DamagedFiles, CameraRaw) {
    vmtest::TempDir dir;
    const std::vector<uint8_t> good = vmtest::readFile(vmtest::writeSmallDng(dir));
    survive(good, 25, 4, [](const std::string& p, std::vector<uint8_t>& buf, size_t& filled) {
        float options[13] = {};
        int32_t probe[VM_INFO_SLOTS] = {};
        if (get_raw_info(p.c_str(), options, probe) < 0) return int32_t(-1);
        int32_t preview[VM_INFO_SLOTS] = {};
        preview[VM_RAW_PREVIEW_WIDTH] = 16;
        preview[VM_RAW_PREVIEW_HEIGHT] = 12;
        filled = 48 * 12;
        const int32_t r = raw_convert(p.c_str(), VM_RAW_PREVIEW, VM_RAW_ADOBE_RGB, 0, preview, buf.data());
        if (r != 1) return r;
        const int64_t bytes = int64_t(probe[0]) * probe[1] * 6;
        if (!fits(bytes, buf)) return int32_t(-1);
        filled = size_t(bytes);
        return raw_convert(p.c_str(), VM_RAW_FULL_SIZE, VM_RAW_SRGB, 0, probe, buf.data());
    });
}

}  // namespace
