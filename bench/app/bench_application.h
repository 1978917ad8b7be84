#pragma once
// The one application object of the benchmarks that drive windows, on the
// offscreen platform unless another is asked for.
#include <QApplication>

namespace vmbench {

inline QApplication& application() {
    static int argc = 1;
    static char name[] = "vm_app_bench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Left alive on purpose. Made on first use, a static application would
    // be destroyed at exit after Qt's own global state that came later (the
    // input devices' registry), and its destructor would touch that state.
    // The benchmarks' windows, some held in statics until exit, also need an
    // application while they are destroyed.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

}  // namespace vmbench
