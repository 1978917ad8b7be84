#include "frame/program_settings.h"

int main(int argc, char** argv) {
    return Module1::SubMain(argc, argv);
}
