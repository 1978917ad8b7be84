/*
 * Reads Radiance RGBE files: RadianceReader::open parses header lines until the resolution line
 * and sizes the image, then each readRow call decodes the next scanline, flat or run-length, into
 * four planes of width bytes. qv_from_file streams those rows in order and box-averages them into
 * a planar RGBE preview, so only one source row is held at once.
 */
#include <cstring>

#include "Velumetric25Lib3.h"
#include "engine_internal.h"
#include "hdr_files.h"
#include "rgbe_pixel.h"

namespace vm3 {

namespace {

constexpr int kMaxHeaderLines = 1000;
constexpr int kMaxLineChars = 4096;
constexpr int kMaxSide = 1 << 20;

// One header line without its line feed; false at the end of the file or
// for an overlong line.
bool headerLine(std::FILE* f, std::string& line) {
    line.clear();
    for (;;) {
        const int c = std::fgetc(f);
        // A last line without a line feed still counts; an empty read at end of file returns false
        // and open reports -3.
        if (c == EOF) return !line.empty();
        if (c == '\n') return true;
        if (line.size() >= kMaxLineChars) return false;
        line.push_back(static_cast<char>(c));
    }
}

}  // namespace

RadianceReader::~RadianceReader() {
    if (f_) std::fclose(f_);
}

int32_t RadianceReader::open(const char* path) {
    f_ = path ? std::fopen(path, "rb") : nullptr;
    if (!f_) return -1;
    std::string line;
    for (int i = 0; i < kMaxHeaderLines; ++i) {
        if (!headerLine(f_, line)) return -3;
        int h = 0, w = 0;
        char tail = 0;
        // Only the -Y h +X w orientation with nothing after the width matches: a trailing
        // character makes sscanf return 3. Other lines are skipped as header.
        if (std::sscanf(line.c_str(), "-Y %d +X %d%c", &h, &w, &tail) == 2) {
            if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return -3;
            width_ = w;
            height_ = h;
            line_.resize(static_cast<size_t>(w) * 4);
            return 0;
        }
    }
    return -3;
}

// The first pixel's four bytes were already read by readRow as the row head; the rest are read
// four at a time and split from interleaved RGBE into the planes.
bool RadianceReader::readFlat(uint8_t* planes, const uint8_t first[4]) {
    const int w = width_;
    for (int x = 0; x < w; ++x) {
        uint8_t p[4];
        if (x == 0) {
            std::memcpy(p, first, 4);
        } else if (std::fread(p, 1, 4, f_) != 4) {
            return false;
        }
        for (int c = 0; c < 4; ++c) planes[c * w + x] = p[c];
    }
    return true;
}

bool RadianceReader::readRow(uint8_t* planes) {
    uint8_t head[4];
    if (!f_ || std::fread(head, 1, 4, f_) != 4) return false;
    const int w = width_;
    // The run-length form is used only for widths 8..32767 and a head of 2, 2 and a byte with its
    // high bit clear; the head's last two bytes give the width big-endian and must equal w.
    const bool runLength = w >= 8 && w <= 32767 && head[0] == 2 && head[1] == 2 && (head[2] & 0x80) == 0;
    if (!runLength) return readFlat(planes, head);
    if (((head[2] << 8) | head[3]) != w) return false;
    for (int c = 0; c < 4; ++c) {
        uint8_t* dst = planes + c * w;
        int x = 0;
        while (x < w) {
            int count = std::fgetc(f_);
            if (count == EOF || count == 0) return false;
            // A count above 128 is a run, e.g. 131 then 7 writes three 7s; a count of 1..128 is
            // that many literal bytes. Zero or a span past w is rejected.
            if (count > 128) {
                count -= 128;
                const int v = std::fgetc(f_);
                if (v == EOF || x + count > w) return false;
                std::memset(dst + x, v, count);
            } else {
                if (x + count > w || std::fread(dst + x, 1, count, f_) != static_cast<size_t>(count)) return false;
            }
            x += count;
        }
    }
    return true;
}

}  // namespace vm3

extern "C" int32_t qv_from_file(int32_t width, int32_t height, const char* path, uint8_t* rgbe) {
    if (width <= 0 || height <= 0 || !rgbe) return -1;
    return vm3::guardedCall([&]() -> int32_t {
        vm3::RadianceReader reader;
        const int32_t opened = reader.open(path);
        if (opened < 0) return opened;
        const int w = reader.width(), h = reader.height();
        if (width > w || height > h) return -3;
        // Source rows [ys[i], ys[i + 1]) and columns make preview pixel i.
        std::vector<int> xs(width + 1), ys(height + 1);
        // Example: w 10 and width 3 give xs 0, 3, 6, 10, boxes 3, 3 and 4 wide; width <= w keeps
        // every box non-empty.
        for (int i = 0; i <= width; ++i) xs[i] = static_cast<int>(static_cast<int64_t>(w) * i / width);
        for (int i = 0; i <= height; ++i) ys[i] = static_cast<int>(static_cast<int64_t>(h) * i / height);
        std::vector<int> column(w);
        for (int i = 0; i < width; ++i)
            for (int x = xs[i]; x < xs[i + 1]; ++x) column[x] = i;
        std::vector<uint8_t> row(static_cast<size_t>(w) * 4);
        std::vector<double> acc(static_cast<size_t>(width) * 3);
        const float* scale = vm::rgbeScale().t;
        int y = 0;
        for (int py = 0; py < height; ++py) {
            std::fill(acc.begin(), acc.end(), 0.0);
            for (; y < ys[py + 1]; ++y) {
                if (!reader.readRow(row.data())) return -3;
                for (int x = 0; x < w; ++x) {
                    const float s = scale[row[3 * w + x]];
                    double* a = &acc[3 * static_cast<size_t>(column[x])];
                    a[0] += row[x] * s;
                    a[1] += row[w + x] * s;
                    a[2] += row[2 * w + x] * s;
                }
            }
            uint8_t* out = rgbe + static_cast<int64_t>(py) * width * 4;
            const int rows = ys[py + 1] - ys[py];
            for (int px = 0; px < width; ++px) {
                const double n = static_cast<double>(rows) * (xs[px + 1] - xs[px]);
                const vm::RgbePixel p = vm::encodeRgbe(acc[3 * px] / n, acc[3 * px + 1] / n, acc[3 * px + 2] / n);
                out[px] = p.r;
                out[width + px] = p.g;
                out[2 * width + px] = p.b;
                out[3 * width + px] = p.e;
            }
        }
        return height;
    });
}
