#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

#include "../platform/background_jobs.h"
#include "../platform/forms.h"
#include "../platform/termination.h"
#include "frame/program_settings.h"
#include "frmMain.h"

namespace Module1 {

bool InstallQtTranslations() {
    // One translator for the life of the application.
    static QTranslator* translator = nullptr;
    if (translator) return true;
    auto loaded = std::make_unique<QTranslator>();
    if (!loaded->load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    translator = loaded.release();
    QCoreApplication::installTranslator(translator);
    return true;
}

int SubMain(int& argc, char** argv) {
    QApplication app(argc, argv);  // takes its own options (-platform, -style, ...) out of argv
    QApplication::setApplicationName(kProductName);
    QApplication::setOrganizationName(QStringLiteral("Quillmarsh"));
    InstallQtTranslations();
    vm::platform::reserveWorkerThreads();  // after Qt's own threads, before any image buffer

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
        // Before the main window: a dialog shown modal over it became its child,
        // and would otherwise be deleted twice.
        vm::platform::SharedForms::destroyAll();
    }
    return exitCode;
}

}  // namespace Module1
