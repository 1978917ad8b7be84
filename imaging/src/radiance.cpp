// Radiance RGBE files: the probe, the camera lines of the header, the two
// pixel readers and the two writers.
//
// Both readers share one header scanner and one pixel decoder over a byte
// source, so they give identical results by construction; they differ only
// in how a missing size line is reported and in the file size the first one
// is held to. Numbers in the
// header are read and written without the C locale machinery: the
// application may run under a locale whose decimal separator is a comma.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "internal.h"
#include "vm_safe_file.h"
#include "radiance_scanlines.h"

namespace {

// Header lines are read in pieces of at most 127 characters; the size line
// must come within this many pieces, whatever the file's size.
constexpr int kHeaderLineLimit = 100;
constexpr int kLineChars = 127;
// Scanlines outside this width range cannot carry a run-length header and
// are stored flat.
constexpr int32_t kMinRunLengthWidth = 8;
constexpr int32_t kMaxRunLengthWidth = 32767;

using vm::FilePtr;

// ------------------------------------------------------------ byte sources

// Bytes of an open file, read in large blocks, up to a limit.
class FileSource {
public:
    explicit FileSource(std::FILE* f, int64_t limit = INT64_MAX) : f_(f), buf_(1 << 16), limit_(limit) {}
    int get() {
        if (pos_ == len_ && !fill(1)) return -1;
        return buf_[pos_++];
    }
    const uint8_t* peek(size_t n) {
        if (len_ - pos_ < n && !fill(n)) return nullptr;
        return buf_.data() + pos_;
    }
    const uint8_t* take(size_t n) {
        const uint8_t* q = peek(n);
        if (q) pos_ += n;
        return q;
    }
    int64_t consumed() const { return consumed_ + static_cast<int64_t>(pos_); }

private:
    // Makes at least n bytes available from pos_; false at the end of the file.
    bool fill(size_t n) {
        const size_t have = len_ - pos_;
        if (pos_ > 0) {
            std::memmove(buf_.data(), buf_.data() + pos_, have);
            consumed_ += static_cast<int64_t>(pos_);
            pos_ = 0;
            len_ = have;
        }
        if (buf_.size() < n) buf_.resize(n);
        while (len_ < n) {
            const int64_t left = limit_ - consumed_ - static_cast<int64_t>(len_);
            const size_t want = static_cast<size_t>(std::min<int64_t>(left, buf_.size() - len_));
            const size_t got = want > 0 ? std::fread(buf_.data() + len_, 1, want, f_) : 0;
            if (got == 0) return false;
            len_ += got;
        }
        return true;
    }

    std::FILE* f_;
    std::vector<uint8_t> buf_;
    int64_t limit_;
    size_t pos_ = 0, len_ = 0;
    int64_t consumed_ = 0;
};

// ------------------------------------------------------------ header text

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
void skipBlanks(const char*& p) {
    while (isBlank(*p)) ++p;
}

// A decimal integer as scanf's %d takes it; values beyond 32 bits saturate.
bool parseInt(const char*& p, int32_t& value) {
    const char* q = p;
    skipBlanks(q);
    bool negative = false;
    if (*q == '+' || *q == '-') negative = (*q++ == '-');
    if (*q < '0' || *q > '9') return false;
    int64_t v = 0;
    while (*q >= '0' && *q <= '9') {
        if (v < (int64_t(1) << 32)) v = v * 10 + (*q - '0');
        ++q;
    }
    if (negative) v = -v;
    value = static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    p = q;
    return true;
}

// A decimal number as scanf's %f takes it; out-of-range text does not match.
bool parseFloat(const char*& p, float& value) {
    const char* q = p;
    skipBlanks(q);
    if (*q == '+' && q[1] != '-') ++q;
    float v = 0.0f;
    const auto r = std::from_chars(q, q + std::strlen(q), v, std::chars_format::general);
    if (r.ec != std::errc()) return false;
    value = v;
    p = r.ptr;
    return true;
}

bool startsWith(const char* line, const char* prefix) {
    return std::strncmp(line, prefix, std::strlen(prefix)) == 0;
}

// "-Y <height> +X <width>", the only orientation read or written.
bool parseSizeLine(const char* line, int32_t& height, int32_t& width) {
    if (!startsWith(line, "-Y")) return false;
    const char* p = line + 2;
    int32_t h = 0, w = 0;
    if (!parseInt(p, h)) return false;
    skipBlanks(p);
    if (p[0] != '+' || p[1] != 'X') return false;
    p += 2;
    if (!parseInt(p, w)) return false;
    height = h;
    width = w;
    return true;
}

// One piece of a header line: up to 127 characters, through the line feed
// when it comes first. Returns its length, 0 when the source has ended.
template <class Source>
int readLine(Source& src, char (&line)[kLineChars + 1]) {
    int n = 0;
    while (n < kLineChars) {
        const int c = src.get();
        if (c < 0) break;
        line[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    line[n] = '\0';
    return n;
}

enum class HeaderEnd { SizeLine, EndOfData, LineLimit };

struct SizeLine {
    int32_t height = 0, width = 0;
    int32_t index = 0;  // how many header pieces came before it
};

// Reads header pieces, handing each to onLine, until the size line. The
// source is then left just past the size line's own line feed, where the
// pixel data starts.
template <class Source, class OnLine>
HeaderEnd scanHeader(Source& src, SizeLine& size, OnLine&& onLine) {
    char line[kLineChars + 1];
    for (int i = 0; i < kHeaderLineLimit; ++i) {
        const int n = readLine(src, line);
        if (n == 0) return HeaderEnd::EndOfData;
        if (parseSizeLine(line, size.height, size.width)) {
            size.index = i;
            if (line[n - 1] != '\n') {
                int c;
                do c = src.get();
                while (c >= 0 && c != '\n');
            }
            return HeaderEnd::SizeLine;
        }
        onLine(line);
    }
    return HeaderEnd::LineLimit;
}

// --------------------------------------------------------- pixel decoding

bool runLengthStart(const uint8_t* h, int32_t width) {
    if (h[0] != 2 || h[1] != 2 || h[2] >= 128) return false;
    if (width >= kMinRunLengthWidth && width <= kMaxRunLengthWidth) return true;
    // Narrow or very wide scanlines are flat by convention; a file of ours
    // from before that rule is still recognised by its exact scanline header.
    return ((h[2] << 8) | h[3]) == width;
}

// One component of a run-length coded scanline, to exactly width bytes.
template <class Source>
int32_t decodeComponent(Source& src, uint8_t* dst, int32_t width) {
    int32_t x = 0;
    while (x < width) {
        const int code = src.get();
        if (code < 0) return VM_ERR_FILE;
        if (code > 128) {
            const int32_t n = code - 128;
            if (n > width - x) return VM_ERR_RUN;
            const int value = src.get();
            if (value < 0) return VM_ERR_FILE;
            std::memset(dst + x, value, static_cast<size_t>(n));
            x += n;
        } else {
            const int32_t n = code;
            if (n == 0 || n > width - x) return VM_ERR_LITERAL;
            const uint8_t* bytes = src.take(static_cast<size_t>(n));
            if (!bytes) return VM_ERR_FILE;
            std::memcpy(dst + x, bytes, static_cast<size_t>(n));
            x += n;
        }
    }
    return 0;
}

// One scanline, flat or run-length coded as the first scanline decided.
template <class Source>
int32_t decodeScanline(Source& src, int32_t width, bool runLength, uint8_t* scanline) {
    const size_t w = static_cast<size_t>(width);
    uint8_t* r = scanline;
    uint8_t* g = r + w;
    uint8_t* b = g + w;
    uint8_t* e = b + w;
    if (!runLength) {
        const uint8_t* p = src.take(4 * w);
        if (!p) return VM_ERR_READ;
        for (size_t x = 0; x < w; ++x) {
            r[x] = p[4 * x];
            g[x] = p[4 * x + 1];
            b[x] = p[4 * x + 2];
            e[x] = p[4 * x + 3];
        }
        return 1;
    }
    const uint8_t* head = src.take(4);
    if (!head) return VM_ERR_READ;
    if (head[2] >= 128) return VM_ERR_LITERAL;
    if (((head[2] << 8) | head[3]) != width) return VM_ERR_MEMORY;
    for (uint8_t* plane : {r, g, b, e}) {
        const int32_t rc = decodeComponent(src, plane, width);
        if (rc < 0) return rc;
    }
    return 1;
}

// Whether the scanlines are run-length coded, from the first one's start.
template <class Source>
bool firstScanlineIsRunLength(Source& src, int32_t width) {
    const uint8_t* first = src.peek(4);
    return first && runLengthStart(first, width);
}

template <class Source>
int32_t decodePixels(Source& src, int32_t width, int32_t height, uint8_t* out) {
    const bool runLength = firstScanlineIsRunLength(src, width);
    for (int32_t y = 0; y < height; ++y) {
        const int32_t rc = decodeScanline(src, width, runLength, out + static_cast<size_t>(y) * 4 * width);
        if (rc < 0) return rc;
    }
    return height;
}

// Header and pixels of an open source, for the given size.
template <class Source>
int32_t readImage(Source& src, const int32_t* sizeInfo, uint8_t* out, int32_t noSizeLineCode) {
    SizeLine size;
    const HeaderEnd end = scanHeader(src, size, [](const char*) {});
    if (end == HeaderEnd::EndOfData) return noSizeLineCode;
    if (end == HeaderEnd::LineLimit) return VM_ERR_FORMAT;
    const int32_t width = sizeInfo[0], height = sizeInfo[1];
    if (size.width != width || size.height != height || width <= 0 || height <= 0) return VM_ERR_FORMAT;
    return decodePixels(src, width, height, out);
}

// The fewest bytes any scanline of this width takes, flat or run-coded.
int64_t minimumScanlineBytes(int32_t width) {
    const int64_t w = width;
    return std::min<int64_t>(4 * w, 4 + 8 * ((w + 126) / 127));
}

// --------------------------------------------------------- pixel encoding

// The first k in [from, to) where s[k] and s[k + 1] differ; to when there is
// none. s[to] must be readable.
int32_t firstDifferingNeighbour(const uint8_t* s, int32_t from, int32_t to) {
    int32_t k = from;
#if defined(__SSE2__)
    for (; k + 16 <= to; k += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k + 1));
        const unsigned mask = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b))) & 0xFFFFu;
        if (mask != 0) return k + __builtin_ctz(mask);
    }
#endif
    for (; k < to; ++k)
        if (s[k] != s[k + 1]) return k;
    return to;
}

// Whether s[j] to s[j + 4] are equal and s[j] begins their run (j == f or
// s[j - 1] differs).
inline bool beginsLongRun(const uint8_t* s, int32_t f, int32_t j) {
    return (j == f || s[j - 1] != s[j]) && s[j] == s[j + 1] && s[j] == s[j + 2] && s[j] == s[j + 3] &&
           s[j] == s[j + 4];
}

// The first j in [f, to) where a run of five or more equal bytes begins, to
// when there is none; runs begin at f or after a byte that differs.
int32_t firstLongRun(const uint8_t* s, int32_t f, int32_t to, int32_t w) {
    const int32_t last = std::min(to, w - 4);  // a run needs s[j + 4]
    if (f < last && beginsLongRun(s, f, f)) return f;
    int32_t j = f + 1;
#if defined(__SSE2__)
    const auto at = [s](int32_t k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k)); };
    for (; j + 16 <= last; j += 16) {
        const __m128i a = at(j - 1), b = at(j), c = at(j + 1), d = at(j + 2), e = at(j + 3), g = at(j + 4);
        const __m128i equal =
            _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(b, c), _mm_cmpeq_epi8(c, d)),
                          _mm_and_si128(_mm_cmpeq_epi8(d, e), _mm_cmpeq_epi8(e, g)));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(_mm_cmpeq_epi8(a, b), equal)));
        if (mask != 0) return j + __builtin_ctz(mask);
    }
#endif
    for (; j < last; ++j)
        if (beginsLongRun(s, f, j)) return j;
    return to;
}

// One component of w bytes as runs: repeated runs of 5 to 127 equal bytes,
// literal runs otherwise. A literal run ends at 127 bytes, at the row's end
// or where a run of five or more equal bytes begins (shorter runs of equal
// bytes stay inside it); a repeated run ends at 127 bytes or the first
// differing byte.
uint8_t* encodeComponent(const uint8_t* s, int32_t w, uint8_t* out) {
    int32_t f = 0;
    while (f < w) {
        const int32_t limit = std::min(w, f + 127);
        const int32_t j = firstLongRun(s, f, limit, w);
        if (j > f) {
            // Files have always carried a literal of 128 when exactly 128
            // bytes remain and their last three bytes differ pairwise; kept
            // so that files stay byte for byte what they were (readers take
            // it as a literal).
            const bool whole128 = j == limit && w - f == 128 && s[w - 3] != s[w - 2] && s[w - 2] != s[w - 1];
            const int32_t e = whole128 ? 128 : j - f;
            *out++ = static_cast<uint8_t>(e);
            std::memcpy(out, s + f, static_cast<size_t>(e));
            out += e;
            f += e;
        }
        if (j == limit) continue;
        const int32_t g = firstDifferingNeighbour(s, j, std::min(w - 1, j + 126)) - j + 1;
        *out++ = static_cast<uint8_t>(128 + g);
        *out++ = s[j];
        f = j + g;
    }
    return out;
}

// Codes scanlines of one width into a reused buffer and hands them to the
// file about a megabyte at a time: a write per row cost as much as coding it.
class ScanlineWriter {
public:
    explicit ScanlineWriter(std::FILE* f, int32_t width)
        : file_(f),
          width_(width),
          flat_(width < kMinRunLengthWidth || width > kMaxRunLengthWidth),
          rowMax_(flat_ ? 4 * static_cast<size_t>(width)
                        : 4 + 4 * (static_cast<size_t>(width) + static_cast<size_t>(width) / 127 + 1)),
          buf_(std::max(rowMax_, kFlushBytes) + rowMax_) {}

    // Codes one RgbeImage row; false when a write fails.
    bool write(const uint8_t* row) {
        const size_t w = static_cast<size_t>(width_);
        uint8_t* out = buf_.data() + used_;
        if (flat_) {
            for (size_t x = 0; x < w; ++x) {
                out[4 * x] = row[x];
                out[4 * x + 1] = row[w + x];
                out[4 * x + 2] = row[2 * w + x];
                out[4 * x + 3] = row[3 * w + x];
            }
            out += 4 * w;
        } else {
            *out++ = 2;
            *out++ = 2;
            *out++ = static_cast<uint8_t>(width_ >> 8);
            *out++ = static_cast<uint8_t>(width_ & 255);
            for (int c = 0; c < 4; ++c) out = encodeComponent(row + c * w, width_, out);
        }
        used_ = static_cast<size_t>(out - buf_.data());
        return used_ + rowMax_ <= buf_.size() || flush();
    }

    // Hands the coded rows to the file; false when the write fails.
    bool flush() {
        const size_t n = used_;
        used_ = 0;
        return std::fwrite(buf_.data(), 1, n, file_) == n;
    }

private:
    static constexpr size_t kFlushBytes = size_t(1) << 20;
    std::FILE* file_;
    int32_t width_;
    bool flat_;
    size_t rowMax_;
    std::vector<uint8_t> buf_;
    size_t used_ = 0;
};

// Writes rows scanlines; the count written, or -1 when a write fails.
int32_t writeScanlines(std::FILE* f, int32_t width, int32_t rows, const uint8_t* rgbe) {
    ScanlineWriter writer(f, width);
    const size_t rowBytes = 4 * static_cast<size_t>(width);
    for (int32_t y = 0; y < rows; ++y)
        if (!writer.write(rgbe + static_cast<size_t>(y) * rowBytes)) return VM_ERR_FILE;
    return writer.flush() ? rows : VM_ERR_FILE;
}

std::string sizeLine(int32_t width, int32_t height) {
    return "-Y " + std::to_string(height) + " +X " + std::to_string(width) + "\n";
}

std::string fixed(double v, int decimals) {
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0");
}

// A text field of the record up to its first NUL or line end, at most max
// bytes: a field filled to the brim has no NUL, and a line end inside it
// would break the header.
std::string fieldText(const int32_t* exif, int byteOffset, int max) {
    const char* p = reinterpret_cast<const char*>(exif) + byteOffset;
    int n = 0;
    while (n < max && p[n] != '\0' && p[n] != '\n' && p[n] != '\r') ++n;
    return std::string(p, static_cast<size_t>(n));
}

std::string cameraLines(const int32_t* exif) {
    std::string s;
    if (!exif) return s;
    const std::string model = fieldText(exif, VM_EXIF_MODEL_BYTE, VM_EXIF_MODEL_LEN);
    if (!model.empty()) s += "CAMERA=" + model + "\n";
    const std::string date = fieldText(exif, VM_EXIF_DATE_BYTE, VM_EXIF_DATE_FIELD);
    if (!date.empty()) s += "CAPDATE=" + date + "\n";
    auto ratio = [exif](int num, int den) { return double(exif[num]) / double(exif[den]); };
    auto pair = [exif](int num, int den) { return exif[num] > 0 && exif[den] > 0; };
    if (pair(VM_EXIF_EXPTIME_NUM, VM_EXIF_EXPTIME_DEN))
        s += "SHUTTER=" + fixed(ratio(VM_EXIF_EXPTIME_NUM, VM_EXIF_EXPTIME_DEN), 6) + "\n";
    if (pair(VM_EXIF_FNUMBER_NUM, VM_EXIF_FNUMBER_DEN))
        s += "APERTURE=" + fixed(ratio(VM_EXIF_FNUMBER_NUM, VM_EXIF_FNUMBER_DEN), 2) + "\n";
    if (exif[VM_EXIF_ISO] > 0) s += "ISO=" + std::to_string(exif[VM_EXIF_ISO]) + "\n";
    if (pair(VM_EXIF_FOCAL_NUM, VM_EXIF_FOCAL_DEN))
        s += "FOCAL_LENGTH=" + fixed(ratio(VM_EXIF_FOCAL_NUM, VM_EXIF_FOCAL_DEN), 2) + "\n";
    if (exif[VM_EXIF_FOCAL35] > 0) s += "35MM_EQUIV=" + std::to_string(exif[VM_EXIF_FOCAL35]) + "\n";
    if (pair(VM_EXIF_FPXRES_NUM, VM_EXIF_FPXRES_DEN))
        s += "FOCAL_PLANE_XRESOLUTION=" + fixed(ratio(VM_EXIF_FPXRES_NUM, VM_EXIF_FPXRES_DEN), 2) + "\n";
    if (exif[VM_EXIF_FPUNIT] > 0)
        s += "FOCAL_PLANE_RESOLUTIONUNIT=" + std::to_string(exif[VM_EXIF_FPUNIT]) + "\n";
    return s;
}

bool writeText(std::FILE* f, const std::string& s) {
    return std::fwrite(s.data(), 1, s.size(), f) == s.size();
}

// An image being written strip by strip: its temporary file, held from
// the first strip until the last renames it or a failure removes it, and
// the strip it expects next. Per thread, so images written side by side
// keep apart; one thread may write several in turn, each keeping its file
// open from one strip to the next (reopening and seeking for every strip
// cost more than the strip).
struct StripImage {
    std::string path;
    std::unique_ptr<vm::SafeFile> file;
    int32_t nextStrip = 0, rowsPerStrip = 0, width = 0, height = 0;
};
thread_local std::vector<StripImage> stripImages;

// Ends the writing of an unfinished image: its temporary file is removed,
// errno kept for the caller.
void dropStripImage(std::vector<StripImage>::iterator image) {
    const int failure = errno;
    stripImages.erase(image);
    errno = failure;
}

// Camera value a as a numerator/denominator pair over 100.
int32_t saturate(float v) {
    if (!(v < 2147483520.0f)) return INT32_MAX;
    return static_cast<int32_t>(v);
}
void storeRatio(float a, int32_t* exif, int num, int den) {
    if (a >= 1.0f) {
        exif[num] = saturate(a * 100.0f);
        exif[den] = 100;
    } else if (a > 0.0f) {
        exif[num] = 100;
        exif[den] = saturate(100.0f / a);
    }
}

void takeText(const char* value, int max, char* field, int fieldBytes) {
    char area[VM_EXIF_MODEL_LEN] = {};
    int n = 0;
    // A CR/LF header line ends at its carriage return.
    while (n < max && value[n] != '\0' && value[n] != '\n' && value[n] != '\r') {
        area[n] = value[n];
        ++n;
    }
    if (n > 0) std::memcpy(field, area, static_cast<size_t>(fieldBytes));
}

}  // namespace

extern "C" {

int32_t rgbe_dim(const char* path, float* primaries, int32_t* info) {
    return vm::guarded([&]() -> int32_t {
        FilePtr file(vm::fopenRegular(path));
        if (!file) return VM_ERR_FILE;
        const int64_t fileSize = vm::streamSize(file.get());
        if (fileSize < 0) return VM_ERR_FILE;

        float values[VM_PRIMARIES_SLOTS] = {0.648431f, 0.330856f, 0.321152f, 0.597871f,
                                            0.155886f, 0.066044f, 0.3101f,   0.3162f};
        bool complete = false;
        FileSource src(file.get());
        SizeLine size;
        const HeaderEnd end = scanHeader(src, size, [&](const char* line) {
            if (!startsWith(line, "PRIMARIES=")) return;
            const char* p = line + 10;
            int n = 0;
            while (n < VM_PRIMARIES_SLOTS && parseFloat(p, values[n])) ++n;
            if (n == VM_PRIMARIES_SLOTS) complete = true;
        });
        if (end == HeaderEnd::EndOfData) return VM_ERR_READ;
        if (end == HeaderEnd::LineLimit || size.width <= 0 || size.height <= 0) return VM_ERR_FORMAT;
        // A size line that promises more scanlines than the rest of the file
        // can hold would have the caller allocate for a lie.
        if (int64_t(size.height) > (fileSize - src.consumed()) / minimumScanlineBytes(size.width))
            return VM_ERR_FORMAT;

        info[VM_INFO_WIDTH] = size.width;
        info[VM_INFO_HEIGHT] = size.height;
        info[VM_INFO_CHANNELS] = static_cast<int32_t>(std::min<int64_t>(fileSize, INT32_MAX));
        if (complete) info[VM_INFO_ICC_LENGTH] = 32;
        file.reset();
        for (int i = 0; i < VM_PRIMARIES_SLOTS; ++i)
            primaries[i] = info[VM_INFO_ICC_LENGTH] > 0 ? values[i] : 0.0f;
        return size.index;
    });
}

int32_t extract_rgbe_exif(const char* path, int32_t* exif) {
    return vm::guarded([&]() -> int32_t {
        FilePtr file(vm::fopenRegular(path));
        if (!file) return VM_ERR_FILE;
        FileSource src(file.get());
        char* bytes = reinterpret_cast<char*>(exif);
        SizeLine size;
        const HeaderEnd end = scanHeader(src, size, [&](const char* line) {
            const char* p = std::strchr(line, '=');
            if (!p) return;
            ++p;
            float a = 0.0f;
            int32_t iso = 0;
            if (startsWith(line, "CAMERA="))
                takeText(p, VM_EXIF_MODEL_LEN, bytes + VM_EXIF_MODEL_BYTE, VM_EXIF_MODEL_LEN);
            else if (startsWith(line, "CAPDATE="))
                takeText(p, VM_EXIF_DATE_LEN, bytes + VM_EXIF_DATE_BYTE, VM_EXIF_DATE_LEN);
            else if (startsWith(line, "SHUTTER=") && parseFloat(p, a))
                storeRatio(a, exif, VM_EXIF_EXPTIME_NUM, VM_EXIF_EXPTIME_DEN);
            else if (startsWith(line, "APERTURE=") && parseFloat(p, a))
                storeRatio(a, exif, VM_EXIF_FNUMBER_NUM, VM_EXIF_FNUMBER_DEN);
            else if (startsWith(line, "FOCAL_LENGTH=") && parseFloat(p, a))
                storeRatio(a, exif, VM_EXIF_FOCAL_NUM, VM_EXIF_FOCAL_DEN);
            else if (startsWith(line, "ISO=") && parseInt(p, iso))
                exif[VM_EXIF_ISO] = iso;
        });
        if (end == HeaderEnd::EndOfData) return VM_ERR_FILE;
        if (end == HeaderEnd::LineLimit) return kHeaderLineLimit;
        return size.index;
    });
}

int32_t decomp_rle(const char* path, const int32_t* sizeInfo, uint8_t* rgbe) {
    return vm::guarded([&]() -> int32_t {
        FilePtr file(vm::fopenRegular(path));
        if (!file) return VM_ERR_FILE;
        const int64_t actual = vm::streamSize(file.get());
        if (actual < 0) return VM_ERR_FILE;
        // The reader takes the file up to the size handed in, which must not
        // exceed the file; a size that saturated in the probe's 32-bit slot
        // stands for the whole file. Decoding as the bytes arrive gives the
        // same result as decoding a copy of them, without tens of megabytes
        // of copy.
        const int64_t given = sizeInfo[2];
        const int64_t n = (given == INT32_MAX && actual > given) ? actual : given;
        if (n <= 0 || n > actual) return VM_ERR_READ;
        FileSource src(file.get(), n);
        return readImage(src, sizeInfo, rgbe, VM_ERR_FORMAT);
    });
}

int32_t decomp2(const char* path, const int32_t* sizeInfo, uint8_t* rgbe) {
    return vm::guarded([&]() -> int32_t {
        FilePtr file(vm::fopenRegular(path));
        if (!file) return VM_ERR_FILE;
        FileSource src(file.get());
        return readImage(src, sizeInfo, rgbe, VM_ERR_READ);
    });
}

int32_t vm_io_rgbe_write(const char* path, int32_t width, int32_t height, const int32_t* exif,
                         int32_t /*unused*/, const uint8_t* rgbe) {
    return vm::guarded([&]() -> int32_t {
        if (width <= 0 || height <= 0) return VM_ERR_FORMAT;
        vm::SafeFile out(path);
        if (!out.file()) return VM_ERR_FILE;
        const std::string header = "#?RADIANCE\n" + cameraLines(exif) +
                                   "Generated with Velumetric Pro 2.5 for Windows\n"
                                   "FORMAT=32-bit_rle_rgbe\n\n" +
                                   sizeLine(width, height);
        if (!writeText(out.file(), header)) return VM_ERR_FILE;
        const int32_t result = writeScanlines(out.file(), width, height, rgbe);
        if (result < 0) return result;
        return out.commit() ? result : VM_ERR_FILE;
    });
}

int32_t vm_write_strip_rgbe(const char* path, int32_t k, int32_t rowsPerStrip, int32_t width, int32_t height,
                            int32_t /*unused*/, const uint8_t* rgbeStrip) {
    if (!path || width <= 0 || height <= 0 || rowsPerStrip <= 0 || k < 0) return VM_ERR_FORMAT;
    const int64_t left = int64_t(height) - int64_t(k) * rowsPerStrip;
    const int32_t rows = static_cast<int32_t>(std::clamp<int64_t>(left, 0, rowsPerStrip));
    const bool last = int64_t(k + 1) * rowsPerStrip >= height;
    auto image = std::find_if(stripImages.begin(), stripImages.end(),
                              [path](const StripImage& i) { return i.path == path; });
    // Strip 0 begins the image anew, in place of an unfinished one; a later
    // strip continues the image the strips before it began, and no other.
    const bool continues = image != stripImages.end() && k == image->nextStrip &&
                           rowsPerStrip == image->rowsPerStrip && width == image->width &&
                           height == image->height;
    const bool outOfOrder = k > 0 && image != stripImages.end() && !continues;
    if (image != stripImages.end() && !continues) {
        dropStripImage(image);
        image = stripImages.end();
    }
    const int32_t result = vm::guarded([&]() -> int32_t {
        if (k == 0) {
            // The strips grow a hidden file beside path, which the last
            // strip renames over it: an earlier file stays whole until then.
            auto file = std::make_unique<vm::SafeFile>(path, vm::threadWriterMark());
            if (!file->file()) return VM_ERR_FILE;
            const std::string header =
                "#?RADIANCE\n# Generated by Velumetric Pro v2.4\nFORMAT=32-bit_rle_rgbe\n\n" +
                sizeLine(width, height);
            if (!writeText(file->file(), header)) return VM_ERR_FILE;
            stripImages.push_back(StripImage{path, std::move(file), 0, rowsPerStrip, width, height});
            image = stripImages.end() - 1;
        }
        if (image == stripImages.end()) {
            errno = outOfOrder ? EINVAL : ENOENT;  // no image begun that this strip continues
            return VM_ERR_FILE;
        }
        std::FILE* f = image->file->file();
        const int32_t written = writeScanlines(f, width, rows, rgbeStrip);
        if (written < 0) return written;
        if (!last) {
            // Each strip reaches the file before the call returns, so a
            // failed write is reported for the strip that failed.
            if (std::fflush(f) != 0) return VM_ERR_FILE;
            image->nextStrip = k + 1;
            return written;
        }
        const bool committed = image->file->commit();
        dropStripImage(image);
        image = stripImages.end();
        return committed ? written : VM_ERR_FILE;
    });
    if (result < 0 && image != stripImages.end()) dropStripImage(image);
    return result;
}

}  // extern "C"

// ------------------------------------------------------------ scanline reader

namespace vm {

struct RadianceScanlines::State {
    FilePtr file;
    FileSource source;
    bool runLength = false;
    bool decided = false;
    explicit State(std::FILE* f) : file(f), source(f) {}
};

RadianceScanlines::RadianceScanlines() = default;
RadianceScanlines::~RadianceScanlines() = default;

int32_t RadianceScanlines::open(const char* path) {
    std::FILE* f = vm::fopenRegular(path);
    if (!f) return VM_ERR_FILE;
    const int64_t fileSize = vm::streamSize(f);
    state_ = std::make_unique<State>(f);
    SizeLine size;
    // As in the probe: a size line promising more scanlines than the file
    // can hold would have the caller allocate for a lie.
    if (fileSize < 0 ||
        scanHeader(state_->source, size, [](const char*) {}) != HeaderEnd::SizeLine || size.width <= 0 ||
        size.height <= 0 ||
        int64_t(size.height) > (fileSize - state_->source.consumed()) / minimumScanlineBytes(size.width)) {
        state_.reset();
        return VM_ERR_FORMAT;
    }
    width_ = size.width;
    height_ = size.height;
    return 0;
}

int32_t RadianceScanlines::readRow(uint8_t* scanline) {
    if (!state_) return VM_ERR_FILE;
    if (!state_->decided) {
        state_->runLength = firstScanlineIsRunLength(state_->source, width_);
        state_->decided = true;
    }
    return decodeScanline(state_->source, width_, state_->runLength, scanline);
}

}  // namespace vm
