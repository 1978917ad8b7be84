// The 16-bit TIFF path of the tone-mapping program: the flat reader and the
// program's own source reading built on it.
#include "Velumetric25Lib.h"
#include "fuzz_file.h"
#include "src/hdr_files.h"
#include "vmtf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = vmfuzz::asFile(data, size, ".tif");
    int32_t info[VM_INFO_SLOTS] = {};
    if (infotif(path, 0, info) != 16 || !vmfuzz::smallImage(info[0], info[1])) return 0;
    const int32_t channels = info[2] >= 3 ? 3 : 1;
    std::vector<uint16_t> flat(size_t(info[0]) * info[1] * channels);
    VMreadtifflat(path, 0, info[0], info[1], channels, 16, flat.data());
    vm3::SourceImage source;
    vm3::readSourceImage(path, 102, source);
    return 0;
}
