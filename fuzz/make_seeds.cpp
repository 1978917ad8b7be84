// Writes the seed corpus: one small valid file per format, made by our own
// writers, into <folder>/<target>/ for every fuzz target that reads it.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Velumetric25Lib.h"
#include "Velumetric25Lib3.h"
#include "Velumetric_jpg.h"
#include "vmbm.h"
#include "vmexr.h"
#include "vmtf.h"

namespace {

std::string folderFor(const std::string& top, const char* target) {
    const std::string folder = top + "/" + target;
    ::mkdir(folder.c_str(), 0755);
    return folder + "/";
}

std::vector<uint8_t> readAll(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF) bytes.push_back(uint8_t(c));
        std::fclose(f);
    }
    return bytes;
}

void writeAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::string top = argv[1];
    ::mkdir(top.c_str(), 0755);
    const int w = 12, h = 9;
    std::vector<uint8_t> rgb(size_t(w) * h * 3), rgbe(size_t(w) * h * 4);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 37);
    for (size_t i = 0; i < rgbe.size(); ++i) rgbe[i] = uint8_t(i < rgbe.size() * 3 / 4 ? i * 11 : 128 + i % 3);
    std::vector<uint16_t> wide(rgb.begin(), rgb.end());
    for (uint16_t& v : wide) v = uint16_t(v * 257);
    const int32_t info[VM_INFO_SLOTS] = {w, h, 3, 8, 72, 72, 0};
    const int32_t grey[VM_INFO_SLOTS] = {w, h, 1, 8, 0, 0, 0};
    int32_t exif[VM_EXIF_SLOTS] = {};
    exif[VM_EXIF_EXPTIME_NUM] = 1;
    exif[VM_EXIF_EXPTIME_DEN] = 125;
    int failures = 0;
    auto check = [&](int32_t r, const char* what) {
        if (r < 0) {
            std::fprintf(stderr, "seed %s not written (%d)\n", what, r);
            ++failures;
        }
    };

    check(vm_io_rgbe_write((folderFor(top, "radiance") + "rle.hdr").c_str(), w, h, exif, 0, rgbe.data()), "hdr");
    check(buf2tif(rgb.data(), info, w * 3, nullptr, exif, 0, nullptr, (folderFor(top, "exif") + "exif.tif").c_str()),
          "exif tif");
    check(VMwritejpg((folderFor(top, "exif") + "plain.jpg").c_str(), 90, info, w * 3, nullptr, nullptr, rgb.data()),
          "exif jpg");

    const std::string floatFile = folderFor(top, "float_tiff") + "float.tif";
    check(fp_save(floatFile.c_str(), w, h, rgbe.data()), "float tif");
    std::vector<uint8_t> sized = {uint8_t(w - 1), uint8_t(h - 1)};
    const std::vector<uint8_t> floatBytes = readAll(floatFile);
    sized.insert(sized.end(), floatBytes.begin(), floatBytes.end());
    writeAll(floatFile, sized);

    int32_t settings[VM_TONE_SETTINGS_SLOTS] = {};
    for (int32_t method : {1, 2})
        check(write_xmp((folderFor(top, "tone_settings_xmp") + "method" + std::to_string(method) + ".xmp").c_str(),
                        method, settings),
              "xmp");
    check(savebmp((folderFor(top, "bmp_probe") + "colour.bmp").c_str(), w, h, w * 3, 3, 8, rgb.data()), "bmp");
    check(savebmp((folderFor(top, "bmp_probe") + "grey.bmp").c_str(), w, h, w, 1, 8, rgb.data()), "grey bmp");
    writeAll(folderFor(top, "settings_file") + "settings.ini",
             {'[', 'G', 'e', 'n', 'e', 'r', 'a', 'l', ']', '\n', 'N', 'a', 'm', 'e', '=', 's', 'z', ':', 'x', '\n'});
    check(VMwritejpg((folderFor(top, "jpeg_probe") + "colour.jpg").c_str(), 90, info, w * 3, nullptr, nullptr,
                     rgb.data()),
          "jpg");
    check(VMwritejpg((folderFor(top, "jpeg_probe") + "grey.jpg").c_str(), 70, grey, w, nullptr, nullptr, rgb.data()),
          "grey jpg");
    check(VMwritetif(8, (folderFor(top, "tiff_probe") + "8bit.tif").c_str(), info, w * 3, nullptr, rgb.data()),
          "tif");
    const int32_t info16[VM_INFO_SLOTS] = {w, h, 3, 16, 72, 72, 0};
    check(VMwritetif(16, (folderFor(top, "tiff_probe") + "16bit.tif").c_str(), info16, w * 3, nullptr, wide.data()),
          "16-bit tif");
    for (int32_t compression : {3, 4})
        check(vmexr_save((folderFor(top, "exr_probe") + "c" + std::to_string(compression) + ".exr").c_str(), w, h,
                         compression, rgbe.data()),
              "exr");
    folderFor(top, "psd");
    folderFor(top, "icc");
    return failures == 0 ? 0 : 1;
}
