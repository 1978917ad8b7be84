/*
 * Starts the application: sets up Qt, reads the command line and the stored settings, shows the
 * main form, and runs the event loop until that form reports it has unloaded, then returns the
 * loop's exit code.
 */
#include <QApplication>

#include "../platform/forms.h"
#include "../platform/termination.h"
#include "frmMain.h"
#include "program_settings.h"

namespace Module1 {

int SubMain(int& argc, char** argv) {
    QApplication app(argc, argv);  // takes its own options (-platform, -style, ...) out of argv
    QApplication::setApplicationName(kProductName);
    QApplication::setOrganizationName(QStringLiteral("Quillmarsh"));

    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    ReadCommandLine(arguments);
    LoadProgramSettings();

    int exitCode = 0;
    {
        frmMain main;
        QObject::connect(&main, &frmMain::unloaded, &app, &QCoreApplication::quit);
        vm::platform::closeOnTerminationSignal(&main, [&main] { main.MDIForm_Unload(); });
        main.MDIForm_Load();
        exitCode = QApplication::exec();
    }
    vm::platform::SharedForms::destroyAll();
    return exitCode;
}

}  // namespace Module1
