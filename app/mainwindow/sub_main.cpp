#include <QApplication>
#include <QDirIterator>
#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>
#include <cstdio>
#include <memory>

#include "../platform/background_jobs.h"
#include "../platform/forms.h"
#include "../platform/ready_notice.h"
#include "../platform/termination.h"
#include "build_info.h"
#include "frame/program_settings.h"
#include "frmMain.h"
#include "platform/message_box.h"
#include "platform/qt_pool.h"
#include "vm_startable_threads.h"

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

void InstallWindowIcon() {
    // Every size the build rendered; the window system picks the one it needs.
    QIcon icon;
    QDirIterator sizes(QStringLiteral(":/velumetric/icons"), QDir::Files, QDirIterator::Subdirectories);
    while (sizes.hasNext()) icon.addFile(sizes.next());
    QApplication::setWindowIcon(icon);
    QGuiApplication::setDesktopFileName(QString::fromLatin1(BuildInfo::kDesktopId));
}

QString CannotStartText() {
    const QString start =
        kProductName + QStringLiteral(" kann nicht starten: Es lässt sich kein Thread starten, ");
    switch (vm::whyNoThreadStarts()) {
        case vm::ThreadShortage::AddressSpace:
            return start + QStringLiteral(
                               "denn der Speicher, den das Programm belegen darf, ist erschöpft (Grenze des "
                               "Adressraums).");
        case vm::ThreadShortage::Processes:
            break;
    }
    return start +
           QStringLiteral("denn die Zahl der Prozesse, die dieser Benutzer starten darf, ist erreicht.");
}

int SubMain(int& argc, char** argv) {
    QApplication app(argc, argv);  // takes its own options (-platform, -style, ...) out of argv
    QApplication::setApplicationName(kProductName);
    QApplication::setOrganizationName(QStringLiteral("Quillmarsh"));
    InstallQtTranslations();
    InstallWindowIcon();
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
        if (vm::platform::keepQtPoolThreads() == 0) {
            // Not one picture could be shown: say why instead of hanging at the first.
            const QString why = CannotStartText();
            std::fprintf(stderr, "%s\n", qPrintable(why));
            vm::platform::messageBox(why, kProductName, vm::platform::MsgIcon::Critical);
            return 1;
        }
        main.MDIForm_Load();
        // Up once the start is done: the main window loaded and shown, the
        // command line's files opened. Only from here on does its thread
        // stay in its loop, where a termination signal is taken at once (a
        // loop that runs for a moment during the start is no sign of that).
        vm::platform::announceReady();
        exitCode = QApplication::exec();
        // Before the main window: a dialog shown modal over it became its child,
        // and would otherwise be deleted twice.
        vm::platform::SharedForms::destroyAll();
    }
    return exitCode;
}

}  // namespace Module1
