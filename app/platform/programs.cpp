#include "programs.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringDecoder>
#include <QUrl>
#include <algorithm>
#include <memory>
#include <vector>

#include "busy.h"

namespace vm::platform {

namespace {

// How long running programs get to end when asked, all together.
constexpr int kSecondsToEndPrograms = 2;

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
    // Asked to end first, so that each removes the unfinished file it was
    // writing; one that has not ended meanwhile is killed.
    for (QProcess* process : running) process->terminate();
    const QDeadlineTimer deadline(kSecondsToEndPrograms * 1000);
    for (QProcess* process : running) {
        if (process->waitForFinished(int(deadline.remainingTime()))) continue;
        process->kill();
        process->waitForFinished(1000);
    }
    return int(running.size());
}

Programs& Programs::platformDefault() {
    static QtPrograms programs;
    return programs;
}

ProgramResult Programs::runAndWatch(const QString& program, const QStringList& arguments,
                                    const ProgramOutput& output) {
    ProgramResult result = runAndWait(program, arguments);
    if (output && !result.output.isEmpty()) output(result.output);
    return result;
}

ProgramResult QtPrograms::runAndWait(const QString& program, const QStringList& arguments) {
    return runAndWatch(program, arguments, {});
}

ProgramResult QtPrograms::runAndWatch(const QString& program, const QStringList& arguments,
                                      const ProgramOutput& output) {
    ProgramResult result;
    QProcess process;
    // Watched, both channels are shown; unwatched, errors go where ours go.
    process.setProcessChannelMode(output ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForStarted(-1)) return result;
    result.started = true;
    runningPrograms().append(&process);
    // Stateful decoders: a character split between two reads stays whole.
    QStringDecoder standardOut(QStringDecoder::System), standardError(QStringDecoder::System);
    auto readSome = [&] {
        const QString text = standardOut(process.readAllStandardOutput());
        result.output += text;
        if (!output) return;
        const QString errors = standardError(process.readAllStandardError());
        if (!errors.isEmpty()) output(errors);
        if (!text.isEmpty()) output(text);
    };
    while (process.state() != QProcess::NotRunning && !process.waitForFinished(50)) {
        readSome();
        pumpMessages();
    }
    readSome();
    runningPrograms().removeOne(&process);
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.exitCode = result.crashed ? -1 : process.exitCode();
    return result;
}

void Programs::runSeveralAndWait(const QList<ProgramJob>& jobs, int, const std::function<bool(int)>& mayStart,
                                 const std::function<void(int, const ProgramResult&)>& ended) {
    for (int i = 0; i < jobs.size(); ++i) {
        if (!mayStart(i)) return;
        ended(i, runAndWait(jobs[i].program, jobs[i].arguments));
    }
}

void QtPrograms::runSeveralAndWait(const QList<ProgramJob>& jobs, int atOnce,
                                   const std::function<bool(int)>& mayStart,
                                   const std::function<void(int, const ProgramResult&)>& ended) {
    struct Running {
        int index;
        std::unique_ptr<QProcess> process;
    };
    std::vector<Running> running;
    auto finish = [&](Running& r) {
        runningPrograms().removeOne(r.process.get());
        ProgramResult result;
        result.started = true;
        result.output = QString::fromLocal8Bit(r.process->readAllStandardOutput());
        result.crashed = r.process->exitStatus() == QProcess::CrashExit;
        result.exitCode = result.crashed ? -1 : r.process->exitCode();
        ended(r.index, result);
    };
    int next = 0;
    bool startMore = true;
    while (true) {
        while (startMore && next < jobs.size() && int(running.size()) < std::max(1, atOnce)) {
            const int i = next++;
            if (!mayStart(i)) {
                startMore = false;
                break;
            }
            auto process = std::make_unique<QProcess>();
            process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            if (!jobs[i].environment.isEmpty()) {
                QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
                for (const QString& entry : jobs[i].environment)
                    environment.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
                process->setProcessEnvironment(environment);
            }
            process->start(jobs[i].program, jobs[i].arguments);
            if (!process->waitForStarted(-1)) {
                ended(i, ProgramResult{});
                continue;
            }
            runningPrograms().append(process.get());
            running.push_back({i, std::move(process)});
        }
        if (running.empty()) return;
        // Wait a little on each, then let the windows answer.
        for (size_t k = 0; k < running.size();) {
            QProcess& p = *running[k].process;
            if (p.state() == QProcess::NotRunning || p.waitForFinished(10)) {
                Running done = std::move(running[k]);
                running.erase(running.begin() + long(k));
                finish(done);
            } else {
                ++k;
            }
        }
        pumpMessages();
    }
}

DesktopShell& DesktopShell::platformDefault() {
    static QtDesktopShell shell;
    return shell;
}

namespace {

const QString kDesktopLauncher = QStringLiteral("xdg-open");

// The launcher exits 0 once the document is handed to a viewer, and
// otherwise when it found no way to open it (no viewer, no such file). It
// is watched through its signals, so the windows go on meanwhile; the
// process object goes with the launcher, and one still running at exit is
// left to run (deleting it would kill it).
void launch(const QString& target, DesktopShell::LaunchFailed failed) {
    auto* launcher = new QProcess;
    launcher->setProcessChannelMode(QProcess::ForwardedChannels);
    QObject::connect(launcher, &QProcess::errorOccurred, launcher,
                     [launcher, failed](QProcess::ProcessError e) {
                         if (e != QProcess::FailedToStart) return;  // the others end in finished
                         launcher->deleteLater();
                         if (failed) failed();
                     });
    QObject::connect(launcher, &QProcess::finished, launcher,
                     [launcher, failed](int exitCode, QProcess::ExitStatus status) {
                         launcher->deleteLater();
                         if ((status != QProcess::NormalExit || exitCode != 0) && failed) failed();
                     });
    launcher->start(kDesktopLauncher, {target});
}

}  // namespace

void QtDesktopShell::openDocument(const QString& path, LaunchFailed failed) {
    launch(path, std::move(failed));
}

void QtDesktopShell::openWebPage(const QString& url, LaunchFailed failed) {
    launch(url, std::move(failed));
}

}  // namespace vm::platform
