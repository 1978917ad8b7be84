#include "programs.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>

#include "background_jobs.h"

namespace vm::platform {

namespace {

// How long running programs get to end when asked, all together.
constexpr int kSecondsToEndPrograms = 2;

QList<QProcess*>& runningPrograms() {
    static QList<QProcess*> running;
    return running;
}

// The number on the last line of output that pattern matches, or otherwise
// when none does.
int32_t lastNumber(const QString& output, const QRegularExpression& pattern, int32_t otherwise) {
    int32_t number = otherwise;
    QRegularExpressionMatchIterator it = pattern.globalMatch(output);
    while (it.hasNext()) number = it.next().captured(1).toInt();
    return number;
}

}  // namespace

int32_t programResultCode(const ProgramResult& run, int32_t missing) {
    static const QRegularExpression resultLine(QStringLiteral("^result (-?\\d+)\\s*$"),
                                               QRegularExpression::MultilineOption);
    return lastNumber(run.output, resultLine, missing);
}

int programWriteError(const ProgramResult& run) {
    static const QRegularExpression errorLine(QStringLiteral("^error (\\d+)\\b"),
                                              QRegularExpression::MultilineOption);
    return lastNumber(run.output, errorLine, 0);
}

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
    if (output && !result.output.isEmpty()) onUiThread([&] { output(result.output); });
    return result;
}

void Programs::runSeveralAndWait(const QList<ProgramJob>& jobs, int, const std::function<bool(int)>& mayStart,
                                 const std::function<void(int, const ProgramResult&)>& ended) {
    for (int i = 0; i < jobs.size(); ++i) {
        bool start = false;
        onUiThread([&] { start = mayStart(i); });
        if (!start) return;
        const ProgramResult result = runAndWait(jobs[i].program, jobs[i].arguments);
        onUiThread([&] { ended(i, result); });
    }
}

namespace {

// The end of a run of programs. The window's thread reads their output
// and starts the next through the processes' signals, from whatever event
// loop it is in; the caller only waits here for the end: a job's worker
// asleep, the window's thread handling messages.
class RunEnd {
public:
    // Told under the lock: the waiter may end the object as soon as it
    // sees the end.
    void reached() {
        std::lock_guard<std::mutex> lock(mutex_);
        reached_ = true;
        changed_.notify_all();
    }
    void wait() {
        if (onWindowThread()) {
            while (!isReached())
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            return;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return reached_; });
    }

private:
    bool isReached() {
        std::lock_guard<std::mutex> lock(mutex_);
        return reached_;
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
};

// Starts a process on the window's thread; false when it could not start.
// finished(process) runs there once when it has ended, after which the
// process is deleted.
bool startProcess(QProcess* process, const QString& program, const QStringList& arguments,
                  const std::function<void(QProcess&)>& finished) {
    process->start(program, arguments);
    if (!process->waitForStarted(-1)) {
        delete process;
        return false;
    }
    runningPrograms().append(process);
    QObject::connect(process, &QProcess::finished, process, [process, finished] {
        runningPrograms().removeOne(process);
        QObject::disconnect(process, nullptr, nullptr, nullptr);
        process->deleteLater();
        finished(*process);
    });
    return true;
}

void takeExit(const QProcess& process, ProgramResult& result) {
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.exitCode = result.crashed ? -1 : process.exitCode();
}

}  // namespace

ProgramResult QtPrograms::runAndWait(const QString& program, const QStringList& arguments) {
    return runAndWatch(program, arguments, {});
}

ProgramResult QtPrograms::runAndWatch(const QString& program, const QStringList& arguments,
                                      const ProgramOutput& output) {
    ProgramResult result;
    RunEnd end;
    // Stateful decoders: a character split between two reads stays whole.
    QStringDecoder standardOut(QStringDecoder::System), standardError(QStringDecoder::System);
    onUiThread([&] {
        auto* process = new QProcess;
        // Watched, both channels are shown; unwatched, errors go where ours go.
        process->setProcessChannelMode(output ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
        auto readOut = [&, process] {
            const QString text = standardOut(process->readAllStandardOutput());
            result.output += text;
            if (output && !text.isEmpty()) output(text);
        };
        QObject::connect(process, &QProcess::readyReadStandardOutput, process, readOut);
        if (output)
            QObject::connect(process, &QProcess::readyReadStandardError, process, [&, process] {
                const QString errors = standardError(process->readAllStandardError());
                if (!errors.isEmpty()) output(errors);
            });
        result.started = startProcess(process, program, arguments, [&, readOut](QProcess& p) {
            readOut();
            takeExit(p, result);
            end.reached();
        });
        if (!result.started) end.reached();
    });
    end.wait();
    return result;
}

void QtPrograms::runSeveralAndWait(const QList<ProgramJob>& jobs, int atOnce,
                                   const std::function<bool(int)>& mayStart,
                                   const std::function<void(int, const ProgramResult&)>& ended) {
    RunEnd end;
    int next = 0, running = 0;
    bool startMore = true;
    std::exception_ptr failure;  // of a callback: no further program starts
    // On the window's thread: starts what may start, and tells the end
    // once nothing runs and nothing is left to start.
    std::function<void()> startSome = [&] {
        try {
            while (startMore && !failure && next < jobs.size() && running < std::max(1, atOnce)) {
                const int i = next++;
                if (!mayStart(i)) {
                    startMore = false;
                    break;
                }
                auto* process = new QProcess;
                process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
                if (!jobs[i].environment.isEmpty()) {
                    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
                    for (const QString& entry : jobs[i].environment)
                        environment.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
                    process->setProcessEnvironment(environment);
                }
                const bool started =
                    startProcess(process, jobs[i].program, jobs[i].arguments, [&, i](QProcess& p) {
                        --running;
                        ProgramResult result;
                        result.started = true;
                        result.output = QString::fromLocal8Bit(p.readAllStandardOutput());
                        takeExit(p, result);
                        try {
                            ended(i, result);
                        } catch (...) {
                            if (!failure) failure = std::current_exception();
                        }
                        startSome();
                    });
                if (started)
                    ++running;
                else
                    ended(i, ProgramResult{});
            }
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
        if (running == 0) end.reached();
    };
    onUiThread(startSome);
    end.wait();
    if (failure) std::rethrow_exception(failure);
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
