// Writes the seed corpus: one small valid file per format, made by our own
// writers, into <folder>/<target>/ for every fuzz target that reads it.
#include <lcms2.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Velumetric25Lib.h"
#include "Velumetric25Lib3.h"
#include "Velumetric_jpg.h"
#include "vmbm.h"
#include "vmexr.h"
#include "small_dng.h"
#include "vmtf.h"

namespace {

// mkdir errors are ignored, so an existing folder is reused. The trailing slash lets callers
// append file names directly.
std::string folderFor(const std::string& top, const char* target) {
    const std::string folder = top + "/" + target;
    ::mkdir(folder.c_str(), 0755);
    return folder + "/";
}

// A file that cannot be opened yields an empty vector rather than an error.
std::vector<uint8_t> readAll(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF) bytes.push_back(uint8_t(c));
        std::fclose(f);
    }
    return bytes;
}

// A failed open writes nothing and is not counted in main's failures.
void writeAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

// Photoshop fields are big-endian, so the high byte comes first. For example, 300 becomes 0x01
// 0x2C.
void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
// The high half comes first, so 0x00010002 is written as 00 01 00 02.
void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v >> 16);
    put16(b, v & 0xFFFF);
}

// A Photoshop file as the reader takes it (the library writes none): the
// header, a resolution and a profile resource, and planes of raw or
// PackBits rows (each row one literal run).
std::vector<uint8_t> psdFile(int w, int h, int channels, int bits, bool packBits, const std::vector<uint8_t>& icc) {
    // After the signature come version 1 and six reserved zero bytes.
    std::vector<uint8_t> b = {'8', 'B', 'P', 'S'};
    put16(b, 1);
    b.insert(b.end(), 6, 0);
    put16(b, uint32_t(channels));
    put32(b, uint32_t(h));
    put32(b, uint32_t(w));
    put16(b, uint32_t(bits));
    // The colour mode is 3 for three or more channels and 1 otherwise. A four-channel file is
    // therefore RGB with an extra channel.
    put16(b, channels >= 3 ? 3 : 1);
    // The colour mode data section is empty.
    put32(b, 0);
    std::vector<uint8_t> resources;
    // Each image resource is an 8BIM block: the id, a zero-length name padded to two bytes, the
    // data length, and the data padded to an even size.
    auto resource = [&](uint16_t id, const std::vector<uint8_t>& data) {
        resources.insert(resources.end(), {'8', 'B', 'I', 'M'});
        put16(resources, id);
        put16(resources, 0);  // empty name, padded
        put32(resources, uint32_t(data.size()));
        resources.insert(resources.end(), data.begin(), data.end());
        if (data.size() % 2) resources.push_back(0);
    };
    std::vector<uint8_t> resolution;
    // The resolution resource holds two identical groups: 300 with a zero fraction, then two
    // 16-bit unit words.
    for (int i = 0; i < 2; ++i) {
        put16(resolution, 300);
        put16(resolution, 0);
        put16(resolution, 1);
        put16(resolution, 2);
    }
    resource(1005, resolution);
    if (!icc.empty()) resource(1039, icc);
    // The resource section's length precedes its content, so it is written only after all
    // resources are built.
    put32(b, uint32_t(resources.size()));
    b.insert(b.end(), resources.begin(), resources.end());
    // Zero length for the layer and mask section means the image data follows at once.
    put32(b, 0);  // no layers
    // This compression word is 1 for PackBits and 0 for raw planes.
    put16(b, packBits ? 1 : 0);
    // For example, 12 pixels at 16 bits give 24 bytes per row.
    const size_t rowBytes = size_t(w) * bits / 8;
    std::vector<uint8_t> row(rowBytes);
    if (packBits)
        for (int i = 0; i < channels * h; ++i) put16(b, uint32_t(rowBytes + (rowBytes + 127) / 128));
    for (int c = 0; c < channels; ++c)
        for (int y = 0; y < h; ++y) {
            // The pattern differs by channel and row, so a reader that mixes up planes or rows
            // decodes different values. It wraps modulo 256.
            for (size_t i = 0; i < rowBytes; ++i) row[i] = uint8_t(40 * c + 7 * y + 3 * i);
            for (size_t i = 0; i < rowBytes; i += 128) {
                const size_t n = std::min<size_t>(128, rowBytes - i);
                // A header of n-1 marks a literal run of n bytes, from 1 to 128.
                if (packBits) b.push_back(uint8_t(n - 1));
                b.insert(b.end(), row.begin() + ptrdiff_t(i), row.begin() + ptrdiff_t(i + n));
            }
        }
    return b;
}

// ICC profiles of the kinds cameras and editors embed, made by Little CMS.
std::vector<std::vector<uint8_t>> iccProfiles() {
    // Builds three profiles: Little CMS's sRGB, an RGB profile with gamma-1.8 curves on the given
    // white and primaries, and a grey profile with that same curve.
    std::vector<cmsHPROFILE> made;
    made.push_back(cmsCreate_sRGBProfile());
    cmsToneCurve* gamma18 = cmsBuildGamma(nullptr, 1.8);
    cmsToneCurve* curves[3] = {gamma18, gamma18, gamma18};
    const cmsCIExyY white = {0.3457, 0.3585, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}};
    made.push_back(cmsCreateRGBProfile(&white, &primaries, curves));
    made.push_back(cmsCreateGrayProfile(&white, gamma18));
    cmsFreeToneCurve(gamma18);
    std::vector<std::vector<uint8_t>> out;
    for (cmsHPROFILE profile : made) {
        cmsUInt32Number length = 0;
        // The first save, with a null buffer, only reports the length. A null profile or a failed
        // save is skipped, so fewer than three profiles may come back.
        if (profile && cmsSaveProfileToMem(profile, nullptr, &length) && length > 0) {
            std::vector<uint8_t> bytes(length);
            if (cmsSaveProfileToMem(profile, bytes.data(), &length)) out.push_back(bytes);
        }
        // Every handle that was created is closed, whether or not it was saved.
        if (profile) cmsCloseProfile(profile);
    }
    return out;
}

}  // namespace

// Each writer's result passes through check. The exit status is 1 if any of them failed, and 2 for
// wrong usage.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::string top = argv[1];
    ::mkdir(top.c_str(), 0755);
    // A 12 by 9 image keeps every seed small, which keeps fuzzing fast.
    const int w = 12, h = 9;
    std::vector<uint8_t> rgb(size_t(w) * h * 3), rgbe(size_t(w) * h * 4);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 37);
    // The buffer is 432 bytes. Bytes 0 to 323 follow i*11 modulo 256, and the last 108 take 128,
    // 129 or 130.
    for (size_t i = 0; i < rgbe.size(); ++i) rgbe[i] = uint8_t(i < rgbe.size() * 3 / 4 ? i * 11 : 128 + i % 3);
    std::vector<uint16_t> wide(rgb.begin(), rgb.end());
    // Multiplying by 257 spreads 8-bit values over the 16-bit range, so 255 becomes 65535.
    for (uint16_t& v : wide) v = uint16_t(v * 257);
    const int32_t info[VM_INFO_SLOTS] = {w, h, 3, 8, 72, 72, 0};
    const int32_t grey[VM_INFO_SLOTS] = {w, h, 1, 8, 0, 0, 0};
    const int32_t info16[VM_INFO_SLOTS] = {w, h, 3, 16, 72, 72, 0};
    int32_t exif[VM_EXIF_SLOTS] = {};
    exif[VM_EXIF_EXPTIME_NUM] = 1;
    exif[VM_EXIF_EXPTIME_DEN] = 125;
    int failures = 0;
    // Only negative results count as failures; writers that return 0 or 1 on success both pass.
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

    // The float_tiff target takes its expected width and height from two leading bytes as
    // byte%64+1. Prefixing 11 and 8 makes it expect 12 by 9, matching the file.
    const std::string floatFile = folderFor(top, "float_tiff") + "float.tif";
    check(fp_save(floatFile.c_str(), w, h, rgbe.data()), "float tif");
    std::vector<uint8_t> sized = {uint8_t(w - 1), uint8_t(h - 1)};
    const std::vector<uint8_t> floatBytes = readAll(floatFile);
    sized.insert(sized.end(), floatBytes.begin(), floatBytes.end());
    writeAll(floatFile, sized);

    int32_t settings[VM_TONE_SETTINGS_SLOTS] = {};
    // One XMP file is written for each method, 1 and 2, with all settings zero.
    for (int32_t method : {1, 2})
        check(write_xmp((folderFor(top, "tone_settings_xmp") + "method" + std::to_string(method) + ".xmp").c_str(),
                        method, settings),
              "xmp");
    check(savebmp((folderFor(top, "bmp_probe") + "colour.bmp").c_str(), w, h, w * 3, 3, 8, rgb.data()), "bmp");
    check(savebmp((folderFor(top, "bmp_probe") + "grey.bmp").c_str(), w, h, w, 1, 8, rgb.data()), "grey bmp");
    // This is a minimal settings file with one section and one string value.
    writeAll(folderFor(top, "settings_file") + "settings.ini",
             {'[', 'G', 'e', 'n', 'e', 'r', 'a', 'l', ']', '\n', 'N', 'a', 'm', 'e', '=', 's', 'z', ':', 'x', '\n'});
    check(VMwritejpg((folderFor(top, "jpeg_probe") + "colour.jpg").c_str(), 90, info, w * 3, nullptr, nullptr,
                     rgb.data()),
          "jpg");
    check(VMwritejpg((folderFor(top, "jpeg_probe") + "grey.jpg").c_str(), 70, grey, w, nullptr, nullptr, rgb.data()),
          "grey jpg");
    check(VMwritetif(8, (folderFor(top, "tiff_probe") + "8bit.tif").c_str(), info, w * 3, nullptr, rgb.data()),
          "tif");
    check(VMwritetif(16, (folderFor(top, "tiff_probe") + "16bit.tif").c_str(), info16, w * 3, nullptr, wide.data()),
          "16-bit tif");
    for (int32_t compression : {3, 4})
        check(vmexr_save((folderFor(top, "exr_probe") + "c" + std::to_string(compression) + ".exr").c_str(), w, h,
                         compression, rgbe.data()),
              "exr");
    const std::vector<std::vector<uint8_t>> profiles = iccProfiles();
    // An empty profile list is recorded as a failure, since the icc and rgb8 PSD seeds then lack
    // profiles.
    if (profiles.empty()) check(-1, "icc");
    for (size_t i = 0; i < profiles.size(); ++i)
        writeAll(folderFor(top, "icc") + "profile" + std::to_string(i) + ".icc", profiles[i]);
    const std::vector<uint8_t> noProfile;
    const std::string psd = folderFor(top, "psd");
    // Only this seed embeds a profile, the first made (sRGB), in resource 1039. The others test
    // pixel layouts without one.
    writeAll(psd + "rgb8.psd", psdFile(w, h, 3, 8, false, profiles.empty() ? noProfile : profiles[0]));
    writeAll(psd + "rgb8-packbits.psd", psdFile(w, h, 3, 8, true, noProfile));
    writeAll(psd + "grey16.psd", psdFile(w, h, 1, 16, false, noProfile));
    writeAll(psd + "rgba16-packbits.psd", psdFile(w, h, 4, 16, true, noProfile));

    // 16-bit TIFF sources of the tone-mapping program, and brackets of the
    // merge program (which reads uncompressed 8- and 16-bit files).
    const int32_t grey16[VM_INFO_SLOTS] = {w, h, 1, 16, 72, 72, 0};
    check(VMwritetif(16, (folderFor(top, "tiff16") + "rgb.tif").c_str(), info16, w * 3, nullptr, wide.data()),
          "16-bit tif");
    check(VMwritetif(16, (folderFor(top, "tiff16") + "grey.tif").c_str(), grey16, w, nullptr, wide.data()),
          "16-bit grey tif");
    check(buf2tif(rgb.data(), info, w * 3, nullptr, exif, 0, nullptr, (folderFor(top, "merge_tiff") + "8bit.tif").c_str()),
          "merge 8-bit tif");
    check(VMwritetif(16, (folderFor(top, "merge_tiff") + "16bit.tif").c_str(), info16, w * 3, nullptr, wide.data()),
          "merge 16-bit tif");

    // The small DNG of the RAW tests.
    {
        // The scratch folder lasts only for this block. Each DNG is therefore copied into the
        // corpus before the folder goes.
        vmtest::TempDir scratch;
        writeAll(folderFor(top, "raw_probe") + "small.dng", readAll(vmtest::writeSmallDng(scratch)));
        writeAll(folderFor(top, "raw_probe") + "no-exposure.dng", readAll(vmtest::writeSmallDng(scratch, false)));
    }
    // The text covers a comment line, a key before any section, backslashes, CRLF line ends, and
    // dword and binary values, so each branch of the parser has a seed.
    const std::string settingsText =
        "; Velumetric\nPath=sz:/opt/velumetric\n[General]\nLastOpenDir=sz:/home/a\\b\\nc\nTifAsRaw=sz:NO\n"
        "[SavingOptions]\r\nJpegQuality=dword:90\r\n[Align]\nHelpDisplay=sz:All\nOther=binary:00\n";
    writeAll(folderFor(top, "app_settings") + "settings.ini", std::vector<uint8_t>(settingsText.begin(), settingsText.end()));
    // Seeds written through writeAll never count as failures; only results passed to check do.
    return failures == 0 ? 0 : 1;
}
