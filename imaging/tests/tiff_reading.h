// Reading our TIFF files back: through libtiff, with its complaints caught,
// and as raw little-endian directories for tag-order checks.
#pragma once

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

namespace vmtest {

// Collects libtiff's errors and warnings (an unsorted directory, say).
class LibtiffErrors {
public:
    LibtiffErrors() {
        messages().clear();
        previousError_ = TIFFSetErrorHandler(&LibtiffErrors::onError);
        previousWarning_ = TIFFSetWarningHandler(&LibtiffErrors::onError);
    }
    ~LibtiffErrors() {
        TIFFSetErrorHandler(previousError_);
        TIFFSetWarningHandler(previousWarning_);
    }
    static std::string text() {
        std::string all;
        for (const std::string& m : messages()) all += m + "\n";
        return all;
    }
    static bool any() { return !messages().empty(); }

private:
    static std::vector<std::string>& messages() {
        static std::vector<std::string> m;
        return m;
    }
    static void onError(const char* module, const char* fmt, va_list ap) {
        char buf[512];
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        messages().push_back(std::string(module ? module : "") + ": " + buf);
    }
    TIFFErrorHandler previousError_, previousWarning_;
};

// A rational EXIF value, whatever storage width this libtiff gives it.
inline double exifRational(TIFF* tif, uint32_t tag) {
    const TIFFField* field = TIFFFieldWithTag(tif, tag);
    if (!field) return -1;
    if (TIFFFieldSetGetSize(field) == 4) {
        float f = -1;
        return TIFFGetField(tif, tag, &f) ? f : -1;
    }
    double d = -1;
    return TIFFGetField(tif, tag, &d) ? d : -1;
}

inline uint32_t le16(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (uint32_t(b[at + 1]) << 8);
}
inline uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return le16(b, at) | (le16(b, at + 2) << 16);
}

struct RawEntry {
    uint32_t tag, type, count, field;
};

// The entries of the little-endian directory at `at` (the file is our own and well formed).
inline std::vector<RawEntry> rawDirectory(const std::vector<uint8_t>& b, size_t at) {
    std::vector<RawEntry> out;
    const uint32_t n = le16(b, at);
    for (uint32_t i = 0; i < n; ++i) {
        const size_t e = at + 2 + 12 * i;
        out.push_back({le16(b, e), le16(b, e + 2), le32(b, e + 4), le32(b, e + 8)});
    }
    return out;
}

inline std::vector<uint32_t> tagsOf(const std::vector<RawEntry>& entries) {
    std::vector<uint32_t> tags;
    for (const RawEntry& e : entries) tags.push_back(e.tag);
    return tags;
}

}  // namespace vmtest
