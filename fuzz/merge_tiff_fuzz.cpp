// VelumetricCL's own TIFF reading, through the whole program: the input is
// both photographs of a bracket, merged into a file of this process.
#include <unistd.h>

#include <string>

#define main velumetricClMain
#include "../outside/programs/VelumetricCL.cpp"
#undef main

#include "fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = vmfuzz::asFile(data, size, ".tif");
    const std::string out = path + "-merged";
    const char* args[] = {"VelumetricCL", "-3", "-m", "-e", "2", "-o", out.c_str(), path.c_str(), path.c_str()};
    std::string copies[9];
    char* argv[10] = {};
    for (int i = 0; i < 9; ++i) {
        copies[i] = args[i];
        argv[i] = copies[i].data();
    }
    velumetricClMain(9, argv);
    ::unlink((out + ".hdr").c_str());
    return 0;
}
