#include "programs.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

#include "busy.h"

namespace vm::platform {

namespace {

QList<QProcess*>& runningPrograms() {
    static QList<QProcess*> running;
    return running;
}

}  // namespace

bool programsRunning() {
    return !runningPrograms().isEmpty();
}

int stopRunningPrograms() {
    const QList<QProcess*> running = runningPrograms();
    for (QProcess* process : running) {
        process->kill();
        process->waitForFinished(2000);
    }
    return int(running.size());
}

Programs& Programs::platformDefault() {
    static QtPrograms programs;
    return programs;
}

ProgramResult QtPrograms::runAndWait(const QString& program, const QStringList& arguments) {
    ProgramResult result;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForStarted(-1)) return result;
    result.started = true;
    runningPrograms().append(&process);
    while (process.state() != QProcess::NotRunning && !process.waitForFinished(50)) pumpMessages();
    runningPrograms().removeOne(&process);
    result.output = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.exitCode = result.crashed ? -1 : process.exitCode();
    return result;
}

DesktopShell& DesktopShell::platformDefault() {
    static QtDesktopShell shell;
    return shell;
}

void QtDesktopShell::openDocument(const QString& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void QtDesktopShell::openWebPage(const QString& url) {
    QDesktopServices::openUrl(QUrl(url));
}

}  // namespace vm::platform
