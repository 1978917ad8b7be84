#pragma once
// The one application object of the benchmarks that drive windows, on the
// offscreen platform unless another is asked for.
#include <QApplication>

#include "frame/kept_buffers.h"

namespace vmbench {

inline QApplication& application() {
    static int argc = 1;
    static char name[] = "vm_app_bench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static const bool heapShared = [] {
        vm::shareOneHeap();  // as the application does first thing
        return true;
    }();
    (void)heapShared;
    // Left alive on purpose. Made on first use, a static application would
    // be destroyed at exit after Qt's own global state that came later (the
    // input devices' registry), and its destructor would touch that state.
    // The benchmarks' windows, some held in statics until exit, also need an
    // application while they are destroyed.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

}  // namespace vmbench
