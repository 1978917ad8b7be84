// The engine's large work buffers: a released full-size plane is handed out
// again to the run that follows within seconds, and goes back to the system
// once its time is up and the program asks (no thread of the engine's own
// frees it); preview planes stay kept.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "Velumetric25Lib3.h"
#include "engine_internal.h"
#include "hang_guard.h"

namespace {

// AddressSanitizer holds freed memory in its quarantine: what goes back to
// the system cannot be seen in the resident size.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentSizeShowsFrees = false;
#else
constexpr bool kResidentSizeShowsFrees = true;
#endif

// Resident bytes of this process.
size_t residentBytes() {
    long pages = 0, resident = 0;
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    const int read = std::fscanf(f, "%ld %ld", &pages, &resident);
    std::fclose(f);
    return read == 2 ? size_t(resident) * size_t(sysconf(_SC_PAGE_SIZE)) : 0;
}

TEST(LargeBuffers, AFullSizePlaneIsTakenAgainAndLaterGoesBack) {
    constexpr size_t kFullSize = size_t(96) << 20, kPreview = size_t(4) << 20;
    void* preview = vm3::allocateLarge(kPreview);
    std::memset(preview, 1, kPreview);
    vm3::releaseLarge(preview, kPreview);

    const size_t before = residentBytes();
    void* plane = vm3::allocateLarge(kFullSize);
    std::memset(plane, 1, kFullSize);  // resident now
    vm3::releaseLarge(plane, kFullSize);
    void* again = vm3::allocateLarge(kFullSize);
    EXPECT_EQ(again, plane);
    vm3::releaseLarge(again, kFullSize);
    if (kResidentSizeShowsFrees) {
        ASSERT_GE(residentBytes(), before + kFullSize / 2);
    }
    // Not yet due: asking frees nothing (earlier runs of this process may keep more).
    EXPECT_GE(expire_kept_blocks(), 1);
    EXPECT_EQ(vm3::allocateLarge(kFullSize), plane);
    vm3::releaseLarge(plane, kFullSize);
    // Seconds later it goes back to the system when asked.
    const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(vmtest::kHangGuardSeconds);
    while (expire_kept_blocks() > 0 && std::chrono::steady_clock::now() < patience)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(expire_kept_blocks(), 0);
    if (kResidentSizeShowsFrees) {
        EXPECT_LT(residentBytes(), before + kFullSize / 2);
    }

    void* previewAgain = vm3::allocateLarge(kPreview);
    EXPECT_EQ(previewAgain, preview);
    vm3::releaseLarge(previewAgain, kPreview);
}

}  // namespace
