// OpenEXR reading through the RGBA interface (every layout it converts:
// RGB with or without alpha, luminance only, luminance and chroma, scanline
// or tiled, the full resolution of a multi-resolution file) and writing
// through the scanline interface, a band of rows at a time. The header is
// checked first with OpenEXR's core parser, which reads nothing but the
// header and bounds the sizes it accepts, so a forged size is refused for
// its memory before any table is sized from it. Every library exception
// becomes a negative result.
#include <Imath/half.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfRgbaFile.h>
#include <ImfThreading.h>
#include <openexr.h>
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "Velumetric25Lib.h"
#include "internal.h"
#include "rgbe_pixel.h"
#include "vmexr.h"
#include "vm_memory_limits.h"
#include "vm_regular_file.h"
#include "vm_safe_file.h"
#include "vm_startable_threads.h"

namespace {

// Rows handed to OpenEXR per call: enough line blocks (16 rows under ZIP, 32
// under PIZ) for its threads to compress or expand side by side. The file's
// bytes do not depend on it.
constexpr int kBandRows = 256;

// OpenEXR compresses and expands line blocks on its own thread pool, one
// thread per core this process may run on, as many as the system lets it
// start: a pool that cannot start all its threads ends the process. Without
// a pool the calling thread does the work.
void useAllCores() {
    static std::once_flag once;
    std::call_once(once, [] {
        int cores = 0;
        cpu_set_t set;
        if (sched_getaffinity(0, sizeof set, &set) == 0) cores = CPU_COUNT(&set);
        if (cores <= 0) cores = int(std::thread::hardware_concurrency());
        if (cores > 1) cores = vm::startableThreads(cores);
        if (cores > 1) Imf::setGlobalThreadCount(cores);
    });
}

// OpenEXR's output into our own file: a write that fails is remembered,
// also the ones of OpenEXR's closing, which swallows their errors.
class FileOutput : public Imf::OStream {
public:
    FileOutput(std::FILE* file, const char* name) : Imf::OStream(name), file_(file) {}
    void write(const char c[], int n) override {
        if (std::fwrite(c, 1, size_t(n), file_) != size_t(n)) fail();
    }
    uint64_t tellp() override { return uint64_t(ftello(file_)); }
    void seekp(uint64_t pos) override {
        if (fseeko(file_, off_t(pos), SEEK_SET) != 0) fail();
    }
    bool failed() const { return failed_; }
    // errno of the first failed write or seek, which what OpenEXR does
    // after it may overwrite.
    int failure() const { return failure_; }

private:
    void fail() {
        if (!failed_) failure_ = errno;
        failed_ = true;
        throw std::runtime_error("OpenEXR output not written");
    }
    std::FILE* file_;
    bool failed_ = false;
    int failure_ = 0;
};

// The largest side we open. OpenEXR checks a file's data window against it
// while reading the header, before it sizes its own tables from it.
constexpr int kLargestSide = 1 << 17;

bool canOpen(const char* path) {
    static std::once_flag limited;
    std::call_once(limited, [] {
        Imf::Header::setMaxImageSize(kLargestSide, kLargestSide);
        Imf::Header::setMaxTileSize(kLargestSide, kLargestSide);
    });
    // OpenEXR opens the file by name itself.
    return vm::readableRegularFile(path);
}

// The size OpenEXR's header reader takes for an attribute of a type it
// knows, whatever size the file gives: 0 for the types it reads by size.
int fixedAttributeSize(const std::string& type) {
    static const std::pair<const char*, int> sizes[] = {
        {"compression", 1}, {"lineOrder", 1}, {"envmap", 1}, {"deepImageState", 1}, {"int", 4},
        {"float", 4}, {"double", 8}, {"v2i", 8}, {"v2f", 8}, {"v2d", 16}, {"v3i", 12}, {"v3f", 12},
        {"v3d", 24}, {"box2i", 16}, {"box2f", 16}, {"m33f", 36}, {"m33d", 72}, {"m44f", 64},
        {"m44d", 128}, {"chromaticities", 32}, {"tiledesc", 9}, {"timecode", 8}, {"keycode", 28},
        {"rational", 8}};
    for (const auto& [name, size] : sizes)
        if (type == name) return size;
    return 0;
}

// Where a file's headers end and its pixel data (the chunk offset tables,
// then the chunks) begins.
struct FileLayout {
    int64_t size = 0, headersEnd = 0;
    bool multiPart = false;
};

// True when OpenEXR's header reader will read the file's headers as they
// are laid out: every attribute lies within the file, one of a fixed-size
// type has that size, a channel list ends within its attribute and a
// preview holds exactly its pixels. Its reader allocates an attribute's
// claimed size (and a preview's claimed pixels) before reading them, and
// goes astray after a size it ignores, so a few forged bytes could make it
// allocate and clear gigabytes; such a file is refused before it is given
// to OpenEXR. Fills layout when true.
bool attributesFitFile(const char* path, FileLayout& layout) {
    std::FILE* f = vm::fopenRegular(path);
    if (!f) return false;
    bool fits = false;
    uint8_t start[8];
    if (std::fread(start, 1, 8, f) == 8 && fseeko(f, 0, SEEK_END) == 0) {
        const int64_t fileSize = ftello(f);
        const bool multiPart = (start[5] & 0x10) != 0;
        layout.size = fileSize;
        layout.multiPart = multiPart;
        fits = fseeko(f, 8, SEEK_SET) == 0;
        // One NUL-terminated text of up to 255 bytes, or false.
        auto text = [&](std::string& out) {
            out.clear();
            for (int n = 0; n < 256; ++n) {
                const int c = std::fgetc(f);
                if (c == EOF) return false;
                if (c == 0) return true;
                out.push_back(char(c));
            }
            return false;
        };
        auto le32 = [](const uint8_t* b) {
            return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
        };
        std::string name, type;
        std::vector<uint8_t> value;
        for (int headers = 0; fits && headers < 1024;) {
            if (!text(name)) {
                fits = false;
            } else if (name.empty()) {  // end of a header; a multi-part file ends with an empty one
                ++headers;
                if (!multiPart) break;
                const int c = std::fgetc(f);
                if (c == 0) break;
                fits = c != EOF && std::ungetc(c, f) != EOF;
            } else {
                uint8_t size[4];
                fits = text(type) && std::fread(size, 1, 4, f) == 4;
                const int64_t bytes = le32(size), at = ftello(f);
                fits = fits && bytes >= 0 && at >= 0 && bytes <= fileSize - at;
                const int fixed = fits ? fixedAttributeSize(type) : 0;
                if (fixed) fits = bytes == fixed;
                if (fits && (type == "chlist" || type == "preview")) {
                    value.resize(size_t(bytes));
                    fits = std::fread(value.data(), 1, value.size(), f) == value.size();
                    if (fits && type == "preview") {
                        // Width times height fits 64 bits unsigned; times 4 may not.
                        fits = bytes >= 8 && (bytes - 8) % 4 == 0 &&
                               uint64_t(uint32_t(le32(&value[0]))) * uint32_t(le32(&value[4])) ==
                                   uint64_t(bytes - 8) / 4;
                    } else if (fits) {
                        // Entries: a name, then 16 bytes; the list ends with an empty name.
                        size_t i = 0;
                        bool ended = false;
                        while (fits && !ended) {
                            const auto nul = std::find(value.begin() + ptrdiff_t(i), value.end(), uint8_t(0));
                            fits = nul != value.end();
                            if (!fits) break;
                            const size_t length = size_t(nul - value.begin()) - i;
                            ended = length == 0;
                            i += length + 1 + (ended ? 0 : 16);
                            fits = i <= value.size();
                        }
                    }
                }
                fits = fits && fseeko(f, at + bytes, SEEK_SET) == 0;
            }
        }
        layout.headersEnd = fits ? ftello(f) : 0;
    }
    std::fclose(f);
    return fits;
}

// The most one stored byte of pixel data can expand to under a compression:
// exact bounds for the plain codecs, generous ones for the rest.
int64_t expansionBound(exr_compression_t compression) {
    switch (compression) {
        case EXR_COMPRESSION_NONE:
            return 1;
        case EXR_COMPRESSION_RLE:
            return 64;  // two bytes repeat one up to 127 times
        case EXR_COMPRESSION_ZIPS:
        case EXR_COMPRESSION_ZIP:
            return 1100;  // deflate's limit is 1032:1
        case EXR_COMPRESSION_PXR24:
            return 2048;  // deflate over 24 of a float's 32 bits
        case EXR_COMPRESSION_B44:
        case EXR_COMPRESSION_B44A:
            return 16;  // a flat 4 x 4 block of halves in 3 bytes
        case EXR_COMPRESSION_PIZ:
            return 1 << 16;  // Huffman codes with runs of 255
        default:
            return 1 << 20;
    }
}

// True when the file is long enough for the pixels its first part claims:
// the chunk offset tables of all its parts, each chunk's own header, and
// pixel data that can expand to the first part's data window of every
// channel. OpenEXR sizes its offset table from the data window and the
// caller allocates the image, so a few hundred bytes claiming 30000 x 30000
// pixels are refused here, before either.
bool holdsClaim(exr_const_context_t context, const FileLayout& file, int64_t width, int64_t height,
                const exr_attr_chlist_t& channels) {
    int parts = 0;
    if (exr_get_count(context, &parts) != EXR_ERR_SUCCESS || parts < 1) return false;
    int64_t tables = 0, firstChunks = 0;
    for (int p = 0; p < parts; ++p) {
        int32_t chunks = 0;
        if (exr_get_chunk_count(context, p, &chunks) != EXR_ERR_SUCCESS || chunks < 0) return false;
        tables += int64_t(chunks) * 8;
        if (p == 0) firstChunks = chunks;
    }
    exr_storage_t storage = EXR_STORAGE_LAST_TYPE;
    exr_compression_t compression = EXR_COMPRESSION_LAST_TYPE;
    if (exr_get_storage(context, 0, &storage) != EXR_ERR_SUCCESS ||
        exr_get_compression(context, 0, &compression) != EXR_ERR_SUCCESS)
        return false;
    // A chunk starts with its row (a tile: four coordinates) and its size,
    // in a multi-part file after the part's number.
    const int64_t chunkHeader = (storage == EXR_STORAGE_TILED ? 20 : 8) + (file.multiPart ? 4 : 0);
    const int64_t stored = file.size - file.headersEnd - tables - firstChunks * chunkHeader;
    if (stored < 0) return false;
    int64_t claimed = 0;
    for (int i = 0; i < channels.num_channels; ++i) {
        const exr_attr_chlist_entry_t& c = channels.entries[i];
        const int64_t sampleBytes = c.pixel_type == EXR_PIXEL_HALF ? 2 : 4;
        claimed += width / std::max(1, c.x_sampling) * (height / std::max(1, c.y_sampling)) * sampleBytes;
    }
    return stored * expansionBound(compression) >= claimed;
}

// What the header says, read by OpenEXR's core parser alone: VM_OK with the
// data window's size, VM_ERR_FORMAT for a file the RGBA interface cannot
// give colours from (no R, G and B nor Y; deep data), beyond the largest
// side or claiming more than the file holds, VM_ERR_MEMORY for an image
// beyond the memory.
int32_t checkHeader(const char* path, int64_t& width, int64_t& height) {
    FileLayout file;
    if (!attributesFitFile(path, file)) return VM_ERR_FORMAT;
    exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
    init.flags = EXR_CONTEXT_FLAG_SILENT_HEADER_PARSE;
    init.max_image_width = init.max_image_height = kLargestSide;
    init.max_tile_width = init.max_tile_height = kLargestSide;
    exr_context_t context = nullptr;
    if (exr_start_read(&context, path, &init) != EXR_ERR_SUCCESS) {
        exr_finish(&context);
        return VM_ERR_FORMAT;
    }
    int32_t result = VM_ERR_FORMAT;
    exr_storage_t storage = EXR_STORAGE_LAST_TYPE;
    exr_attr_box2i_t window{};
    const exr_attr_chlist_t* channels = nullptr;
    if (exr_get_storage(context, 0, &storage) == EXR_ERR_SUCCESS &&
        (storage == EXR_STORAGE_SCANLINE || storage == EXR_STORAGE_TILED) &&
        exr_get_data_window(context, 0, &window) == EXR_ERR_SUCCESS &&
        exr_get_channels(context, 0, &channels) == EXR_ERR_SUCCESS && channels) {
        bool r = false, g = false, b = false, y = false;
        for (int i = 0; i < channels->num_channels; ++i) {
            const exr_attr_string_t& name = channels->entries[i].name;
            if (name.length != 1 || !name.str) continue;
            r = r || name.str[0] == 'R';
            g = g || name.str[0] == 'G';
            b = b || name.str[0] == 'B';
            y = y || name.str[0] == 'Y';
        }
        width = int64_t(window.max.x) - window.min.x + 1;
        height = int64_t(window.max.y) - window.min.y + 1;
        if ((r && g && b) || y) {
            if (width <= 0 || height <= 0 || width > kLargestSide || height > kLargestSide ||
                !holdsClaim(context, file, width, height, *channels))
                result = VM_ERR_FORMAT;
            else
                result = vm::fitsInMemory(width, height, 4) ? VM_OK : VM_ERR_MEMORY;
        }
    }
    exr_finish(&context);
    return result;
}

// OpenEXR reports some allocations that fail (its line buffers) only in the
// text of its own exception, or wraps std::bad_alloc into one.
bool outOfMemory(const std::exception& e) {
    const char* what = e.what();
    return std::strstr(what, "allocate memory") || std::strstr(what, "bad_alloc");
}

// Points a slice at band so that pixel (x, y) of the data window lands at
// band[((y - y0) * width + x - minX) * 3 + c]. The origin may lie outside
// the band, so it is computed on integers.
template <class T>
char* sliceOrigin(T* band, int c, int64_t minX, int64_t y0, int64_t width) {
    const int64_t offset = (y0 * width + minX) * 3 * int64_t(sizeof(T)) - c * int64_t(sizeof(T));
    return reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(band) - uintptr_t(offset));
}

}  // namespace

extern "C" int32_t vmexr_dim(const char* path, int32_t* info) {
    if (!path || !info) return VM_ERR_FILE;
    if (!canOpen(path)) return VM_ERR_FILE;
    int64_t w = 0, h = 0;
    const int32_t checked = checkHeader(path, w, h);
    if (checked < 0) return checked;
    info[VM_INFO_WIDTH] = int32_t(w);
    info[VM_INFO_HEIGHT] = int32_t(h);
    return VM_OK;
}

extern "C" int32_t vmexr_read(const char* path, float* stats, uint8_t* rgbe, int32_t width, int32_t height) {
    if (!path || !stats || !rgbe || width <= 0 || height <= 0) return VM_ERR_FORMAT;
    if (!canOpen(path)) return VM_ERR_FILE;
    try {
        int64_t w64 = 0, h64 = 0;
        const int32_t checked = checkHeader(path, w64, h64);
        if (checked < 0) return checked;
        if (w64 != width || h64 != height) return VM_ERR_FORMAT;
        if (!vm::fitsInMemory(width, kBandRows, sizeof(Imf::Rgba))) return VM_ERR_MEMORY;
        useAllCores();
        Imf::RgbaInputFile file(path);
        const Imath::Box2i dw = file.dataWindow();
        if (int64_t(dw.max.x) - dw.min.x + 1 != width || int64_t(dw.max.y) - dw.min.y + 1 != height)
            return VM_ERR_FORMAT;
        const size_t w = size_t(width);
        std::vector<Imf::Rgba> band(size_t(kBandRows) * w);
        for (int64_t y0 = dw.min.y; y0 <= dw.max.y; y0 += kBandRows) {
            const int64_t y1 = std::min<int64_t>(y0 + kBandRows - 1, dw.max.y);
            // Pixel (x, y) lands at band[(y - y0) * width + x - minX]; the
            // origin may lie outside the band, so it is computed on integers.
            const int64_t offset = (y0 * int64_t(width) + dw.min.x) * int64_t(sizeof(Imf::Rgba));
            file.setFrameBuffer(
                reinterpret_cast<Imf::Rgba*>(reinterpret_cast<uintptr_t>(band.data()) - uintptr_t(offset)), 1, w);
            file.readPixels(int(y0), int(y1));
            for (int64_t y = y0; y <= y1; ++y) {
                const Imf::Rgba* in = band.data() + size_t(y - y0) * w;
                uint8_t* out = rgbe + size_t(y - dw.min.y) * w * 4;
                for (size_t x = 0; x < w; ++x) {
                    const vm::RgbePixel p = vm::encodeRgbe(float(in[x].r), float(in[x].g), float(in[x].b));
                    vm::storeRgbe(out, w, x, p);
                }
            }
        }
        return hdrMinMax(width, height, rgbe, stats) < 0 ? VM_ERR_MEMORY : VM_OK;
    } catch (const std::bad_alloc&) {
        return VM_ERR_MEMORY;
    } catch (const std::exception& e) {
        return outOfMemory(e) ? VM_ERR_MEMORY : VM_ERR_FORMAT;
    } catch (...) {
        return VM_ERR_FORMAT;
    }
}

extern "C" int32_t vmexr_save(const char* path, int32_t width, int32_t height, int32_t compression,
                              const uint8_t* rgbe) {
    if (!path || !rgbe || width <= 0 || height <= 0) return VM_ERR_FORMAT;
    if (compression != Imf::ZIP_COMPRESSION && compression != Imf::PIZ_COMPRESSION) return VM_ERR_FORMAT;
    vm::SafeFile out(path);
    if (!out.file()) return VM_ERR_FILE;
    FileOutput stream(out.file(), path);
    bool written = false;
    try {
        Imf::Header header(width, height);
        header.compression() = Imf::Compression(compression);
        header.channels().insert("R", Imf::Channel(Imf::HALF));
        header.channels().insert("G", Imf::Channel(Imf::HALF));
        header.channels().insert("B", Imf::Channel(Imf::HALF));
        const size_t w = size_t(width);
        std::vector<Imath::half> band(size_t(kBandRows) * w * 3);
        useAllCores();
        std::optional<Imf::OutputFile> file;
        file.emplace(stream, header);
        const float* scale = vm::rgbeScale().t;
        const float top = float(HALF_MAX);
        for (int32_t y0 = 0; y0 < height; y0 += kBandRows) {
            const int32_t rows = std::min(kBandRows, height - y0);
            for (int32_t r = 0; r < rows; ++r) {
                const uint8_t* in = rgbe + size_t(y0 + r) * w * 4;
                Imath::half* out = band.data() + size_t(r) * w * 3;
                for (size_t x = 0; x < w; ++x) {
                    const float s = scale[in[3 * w + x]];
                    out[3 * x] = std::min(in[x] * s, top);
                    out[3 * x + 1] = std::min(in[w + x] * s, top);
                    out[3 * x + 2] = std::min(in[2 * w + x] * s, top);
                }
            }
            Imf::FrameBuffer fb;
            const char* names[3] = {"R", "G", "B"};
            for (int c = 0; c < 3; ++c)
                fb.insert(names[c], Imf::Slice(Imf::HALF, sliceOrigin(band.data(), c, 0, y0, width),
                                               3 * sizeof(Imath::half), w * 3 * sizeof(Imath::half)));
            file->setFrameBuffer(fb);
            file->writePixels(rows);
        }
        file.reset();  // writes the line offsets and the last blocks
        written = !stream.failed();
    } catch (...) {
    }
    if (stream.failed()) errno = stream.failure();
    return written && out.commit() ? VM_OK : VM_ERR_FILE;
}
