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
    static QApplication app(argc, argv);
    return app;
}

}  // namespace vmbench
