// Tone-mapping settings files: the settings packet written as a file of its
// own, and read back into a ToneSettings array.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Velumetric25Lib3.h"
#include "tone_settings_xmp.h"
#include "vm_regular_file.h"
#include "vm_safe_file.h"

namespace {

using vm::tonexmp::Element;
using vm::tonexmp::Kind;

// Larger files are refused with kTooLarge before any read.
constexpr long kLargestSettingsFile = 1 << 20;  // a settings packet is about 1 KB

enum ReadResult : int32_t {
    kUnreadable = -1,
    kTooLarge = -2,
    kUnknownMethod = -3,
    kOtherMethod = -5,
    kNoSettings = -10,
};

// Reads the file whole after taking its size by seeking to the end. On failure sets failure to
// kUnreadable, or to kTooLarge above kLargestSettingsFile, and closes the file on every path.
bool readWholeFile(const char* path, std::string& text, int32_t& failure) {
    std::FILE* f = vm::fopenRegular(path);
    if (!f) {
        failure = kUnreadable;
        return false;
    }
    if (std::fseek(f, 0, SEEK_END) != 0) {
        std::fclose(f);
        failure = kUnreadable;
        return false;
    }
    const long size = std::ftell(f);
    if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        failure = kUnreadable;
        return false;
    }
    if (size > kLargestSettingsFile) {
        std::fclose(f);
        failure = kTooLarge;
        return false;
    }
    text.resize(static_cast<size_t>(size));
    const size_t got = size > 0 ? std::fread(&text[0], 1, text.size(), f) : 0;
    std::fclose(f);
    if (got != text.size()) {
        failure = kUnreadable;
        return false;
    }
    return true;
}

// The text between <vmtm:name> and </vmtm:name>; false when absent.
bool elementValue(const std::string& text, const char* name, std::string& value) {
    const std::string open = std::string("<vmtm:") + name + ">";
    const std::string close = std::string("</vmtm:") + name + ">";
    // Only the first opening tag counts; the closing tag is sought after it.
    const size_t a = text.find(open);
    if (a == std::string::npos) return false;
    const size_t from = a + open.size();
    const size_t b = text.find(close, from);
    if (b == std::string::npos) return false;
    value = text.substr(from, b - from);
    return true;
}

std::string trimmed(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

bool number(const std::string& s, double& v) {
    const std::string t = trimmed(s);
    if (t.empty()) return false;
    char* end = nullptr;
    v = std::strtod(t.c_str(), &end);
    // The whole trimmed text must parse, and infinities and NaN are refused: e.g. "1.5x" fails.
    return end && *end == '\0' && std::isfinite(v);
}

int32_t clampRound(double v, int32_t lo, int32_t hi) {
    // Values at or beyond a bound return that bound; inside, rounding is half away from zero, e.g.
    // 7.5 gives 8.
    if (!(v > lo)) return lo;
    if (!(v < hi)) return hi;
    return static_cast<int32_t>(std::lround(v));
}

// Reads one element into its slot; false leaves the slot as it was.
bool readElement(const std::string& text, const Element& e, int32_t* settings) {
    std::string raw;
    if (!elementValue(text, e.name, raw)) return false;
    double v = 0;
    switch (e.kind) {
        case Kind::Integer:
            if (!number(raw, v)) return false;
            settings[e.slot] = clampRound(v, e.lo, e.hi);
            return true;
        case Kind::ClipPercent:
            if (!number(raw, v)) return false;
            // The file holds a percentage in steps of 0.00005: e.g. 0.01 becomes slot value 200.
            settings[e.slot] = clampRound(v / 0.00005, e.lo, e.hi);
            return true;
        case Kind::GammaValue:
            // Gamma 2^((50 - s) / 50) back to the position s; a gamma of 0 or
            // less has no position and counts as absent.
            if (!number(raw, v) || !(v > 0)) return false;
            // Examples: gamma 2 gives 0, gamma 1 gives 50, gamma 0.5 gives 100, before clamping.
            settings[e.slot] = clampRound(50.0 * (1.0 - std::log2(v)), e.lo, e.hi);
            return true;
        case Kind::SmoothingText: {
            const std::string t = trimmed(raw);
            // The slot takes the index of the matching text; whitespace around either side is
            // ignored.
            for (int i = 0; i < 5; ++i) {
                if (t == trimmed(vm::tonexmp::kSmoothingTexts[i])) {
                    settings[e.slot] = i;
                    return true;
                }
            }
            return false;
        }
    }
    return false;
}

// Returns 0 when the namespace or the method element is missing, 1 or 2 for a known method name,
// and -1 for any other name.
int32_t methodOf(const std::string& text) {
    std::string raw;
    if (text.find(vm::tonexmp::kNamespace) == std::string::npos ||
        !elementValue(text, vm::tonexmp::kMethodElement, raw))
        return 0;
    const std::string t = trimmed(raw);
    for (int32_t m = 1; m <= 2; ++m)
        if (t == vm::tonexmp::kMethodNames[m]) return m;
    return -1;
}

}  // namespace

extern "C" {

// Fills settings from the file for the given method and returns the number of elements read, OR'd
// with VM3_XMP_GAMMA_PRESENT when a gamma was read. Failures: kUnreadable for bad arguments or
// I/O, kTooLarge, kNoSettings, kUnknownMethod, kOtherMethod when the file holds the other method,
// and -4 when an exception is thrown.
int32_t parse_xmp(const char* path, int32_t method, int32_t* settings) {
    if (!path || !settings || (method != 1 && method != 2)) return kUnreadable;
    try {
        std::string text;
        int32_t failure = 0;
        if (!readWholeFile(path, text, failure)) return failure;
        const int32_t stored = methodOf(text);
        if (stored == 0) return kNoSettings;
        if (stored < 0) return kUnknownMethod;
        if (stored != method) return kOtherMethod;

        // An absent or unreadable smoothing stays outside 0..4, which callers
        // take as "leave the smoothing as it is".
        if (method == 1) settings[5] = -1;
        int32_t found = 0;
        bool gamma = false;
        const auto list = vm::tonexmp::elementsOf(method);
        // Every element of the method's list is tried; a missing or unreadable one is not counted
        // and leaves its slot untouched.
        for (int i = 0; i < list.count; ++i) {
            if (readElement(text, list.first[i], settings)) {
                ++found;
                if (list.first[i].kind == Kind::GammaValue) gamma = true;
            }
        }
        return found | (gamma ? VM3_XMP_GAMMA_PRESENT : 0);
    } catch (...) {
        return -4;
    }
}

int32_t write_xmp(const char* path, int32_t method, const int32_t* settings) {
    // Bad arguments return kUnknownMethod (-3); -1 when the file cannot be opened, -2 for a short
    // write or a failed commit, -4 on an exception, else the packet's size in bytes.
    if (!path || !settings || (method != 1 && method != 2)) return kUnknownMethod;
    try {
        const std::string packet = vm::tonexmp::packet(method, settings);
        vm::SafeFile out(path);
        if (!out.file()) return -1;
        const size_t put = std::fwrite(packet.data(), 1, packet.size(), out.file());
        if (put != packet.size() || !out.commit()) return -2;
        return static_cast<int32_t>(packet.size());
    } catch (...) {
        return -4;
    }
}

}  // extern "C"
