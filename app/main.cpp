#include "frame/program_settings.h"
#include "platform/termination.h"

int main(int argc, char** argv) {
    vm::platform::catchTerminationSignals();
    return Module1::SubMain(argc, argv);
}
