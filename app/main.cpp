/*
 * Runs three start-up calls in a fixed order, then passes the arguments to Module1::SubMain and
 * returns its result as the exit code.
 */
#include "frame/kept_buffers.h"
#include "frame/program_settings.h"
#include "platform/ready_notice.h"
#include "platform/termination.h"

int main(int argc, char** argv) {
    vm::shareOneHeap();
    vm::platform::catchTerminationSignals();
    vm::platform::takeReadyNoticeSocket();
    return Module1::SubMain(argc, argv);
}
