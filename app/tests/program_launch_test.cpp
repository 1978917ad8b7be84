// Starts the real program the way a user or a file manager does and ends it
// the way the session does at log-out.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include "Velumetric25Lib.h"
#include "child_process.h"
#include "child_wait.h"
#include "fifo_valve.h"
#include "fixture_files.h"
#include "hang_guard.h"
#include "platform/modal.h"
#include "platform/termination.h"
#include "ready_notice_socket.h"
#include "temporary_folder.h"
#include "vm_safe_file.h"
#include "vmtf.h"

class ProgramLaunchTest : public QObject {
    Q_OBJECT
private slots:
    void startsWithTwoImagesAndShutsDownCleanly();
    void endsCleanlyWhileTheCannotOpenBoxIsUp();
    void endsCleanlyFromAModalDialog();
    void aSettingsFileThatIsNoFileDoesNotHoldTheStart();
    void aFifoOnTheCommandLineDoesNotHoldTheStart();
    void aSaveRunningBesideTheWindowLeavesOnlyWholeFiles();
    void endsWhenTheWindowNeverReturnsToItsLoop();
    void startsWithAPhotographUnderAProcessLimit();
    void aStartedProgramEndsWithATestThatAborts_data();
    void aStartedProgramEndsWithATestThatAborts();
};

namespace {

QProcessEnvironment offscreenWithConfigIn(const vmtest::TemporaryFolder& dir) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    return env;
}

// Starts the program with the socket of its ready notice in its environment.
void startListening(QProcess& program, const vmtest::ReadyNoticeSocket& notice,
                    const QStringList& arguments) {
    QProcessEnvironment env = program.processEnvironment();
    env.insert("NOTIFY_SOCKET", QString::fromStdString(notice.name()));
    program.setProcessEnvironment(env);
    program.start(VM_PROGRAM_PATH, arguments);
}

// Waits until the started program has said its start is done: its main
// window loaded, shown and with the command line's files opened, taking a
// termination signal from then on. Fails when it ended first or stopped
// moving.
vmtest::ChildWait up(QProcess& program, vmtest::ReadyNoticeSocket& notice) {
    if (!program.waitForStarted(vmtest::kHangGuardMs)) return {"it did not start"};
    bool ready = false;
    const vmtest::ChildWait waited = vmtest::waitWhileChildMoves(
        pid_t(program.processId()), [&] { return ready || program.state() == QProcess::NotRunning; },
        [&] {
            ready = notice.readyWithin(50);
            if (!ready) program.waitForFinished(50);  // takes note of an early end
        });
    if (waited && !ready) return {"it ended first"};
    return waited;
}

QByteArray settingsText(const vmtest::TemporaryFolder& dir) {
    QFile settings(dir.filePath("config/Quillmarsh/Velumetric/settings.ini"));
    return settings.open(QIODevice::ReadOnly) ? settings.readAll() : QByteArray();
}

// Writes an 8-bit TIFF photograph of w x h pixels in a pattern; false, with
// the reason on standard error, when it could not.
bool writePhotograph(const QString& path, int w, int h) {
    std::vector<uint8_t> pixels(size_t(w) * h * 3);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 / 3);
    const int32_t info[VM_INFO_SLOTS] = {w, h, 3, 8, 72, 72, 0};
    return VMwritetif(8, QFile::encodeName(path).constData(), info, w * 3, nullptr, pixels.data()) > 0 ||
           vmtest::failedToWrite(path, errno);
}

// The exit status of an ended child; 1000 when a signal ended it.
int exitCode(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000;
}

// Forks a child with a shown window that, as the program's main window,
// closes on the termination signal (after atClose). The child runs body;
// should body return, the signal did not end it, and it ends with status 3.
pid_t forkWindowEndingOnSignal(const std::function<void(QWidget& window)>& body,
                               const std::function<void()>& atClose = {}) {
    const pid_t child = vmtest::forkEndingWithTest();
    if (child == 0) {
        QWidget window;
        window.show();
        vm::platform::catchTerminationSignals();
        vm::platform::closeOnTerminationSignal(&window, atClose);
        body(window);
        ::_exit(3);
    }
    return child;
}

}  // namespace

void ProgramLaunchTest::endsCleanlyWhileTheCannotOpenBoxIsUp() {
    VM_SKIP_WITHOUT_QPROCESS();
    vmtest::TemporaryFolder dir;
    QProcess program;
    vmtest::endingWithTest(program);
    program.setProcessEnvironment(offscreenWithConfigIn(dir));
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    // The start-up open of a missing file names it in a box once the start
    // is done: the box comes up from the main loop, before the signal is
    // taken there.
    vmtest::ReadyNoticeSocket notice;
    QVERIFY(notice.valid());
    startListening(program, notice, {dir.filePath("missing.jpg")});
    VM_CHILD_WAITED(up(program, notice), "the program never came up");
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    VM_CHILD_WAITED(vmtest::finished(program), "the signal was ignored");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(settingsText(dir).contains("MainWidth=dword:"));
}

void ProgramLaunchTest::aSettingsFileThatIsNoFileDoesNotHoldTheStart() {
    VM_SKIP_WITHOUT_QPROCESS();
    // A FIFO in the settings file's place (its read would never end) and a
    // file of 2 MB: the program starts with its defaults, says so on
    // standard error, keeps the file's bytes and ends at the signal sent
    // while it starts.
    for (const bool fifo : {true, false}) {
        vmtest::TemporaryFolder dir;
        const QString folder = dir.filePath("config/Quillmarsh/Velumetric");
        QVERIFY(vmtest::makeFolder(folder));
        const QString settings = folder + "/settings.ini";
        const QByteArray big = "[General]\n" + QByteArray(2 << 20, ';') + "\n";
        if (fifo) {
            QCOMPARE(::mkfifo(QFile::encodeName(settings).constData(), 0600), 0);
        } else {
            QVERIFY(vmtest::writeFixture(settings, big));
        }
        QProcess program;
        vmtest::endingWithTest(program);
        program.setProcessEnvironment(offscreenWithConfigIn(dir));
        program.start(VM_PROGRAM_PATH, {});
        QVERIFY(program.waitForStarted(vmtest::kHangGuardMs));
        // The signal goes once the program has refused the file, while it
        // still starts: a fixed wait could land before main() on a slow,
        // instrumented start, where no program can catch a signal.
        program.setReadChannel(QProcess::StandardError);
        QByteArray errors;
        const vmtest::ChildWait refused = vmtest::waitWhileChildMoves(
            pid_t(program.processId()),
            [&] {
                return errors.contains("the defaults are used") || program.state() == QProcess::NotRunning;
            },
            [&] {
                if (program.waitForReadyRead(100)) errors += program.readAllStandardError();
            });
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        const vmtest::ChildWait ended = vmtest::finished(program);
        errors += program.readAllStandardError();
        if (!ended && fifo) {
            // Let a reader that waits on the FIFO go before failing.
            const int fd = ::open(QFile::encodeName(settings).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        }
        const std::string file = fifo ? "FIFO" : "2 MB";
        QVERIFY2(refused, refused.says(file + ": the program did not refuse the file").c_str());
        QVERIFY2(ended, ended.says(file + ": the signal was ignored").c_str());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(errors.contains("the defaults are used"));
        if (!fifo) {
            // Its bytes are kept: in place when the program wrote nothing
            // before the signal, else set aside for a fresh file.
            const QString aside = settings + ".too-large";
            QFile f(QFile::exists(aside) ? aside : settings);
            QVERIFY(f.open(QIODevice::ReadOnly) && f.readAll() == big);
        }
    }
}

void ProgramLaunchTest::aFifoOnTheCommandLineDoesNotHoldTheStart() {
    VM_SKIP_WITHOUT_QPROCESS();
    // A FIFO named as an image (its open would wait for a writer for ever,
    // before the main window is painted), then a photograph: the FIFO is
    // refused, the photograph opens and its folder is stored, and the
    // program ends at the signal as ever.
    vmtest::TemporaryFolder dir;
    const vmtest::FifoValve fifo(QFile::encodeName(dir.filePath("fifo.hdr")).toStdString());
    QVERIFY(fifo.made());
    const QString photos = dir.filePath("photos");
    QVERIFY(vmtest::makeFolder(photos));
    const QString photo = photos + "/photo.tif";
    QVERIFY(writePhotograph(photo, 64, 48));
    QProcess program;
    vmtest::endingWithTest(program);
    program.setProcessEnvironment(offscreenWithConfigIn(dir));
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(VM_PROGRAM_PATH, {dir.filePath("fifo.hdr"), photo});
    QVERIFY(program.waitForStarted(vmtest::kHangGuardMs));
    // The sign that the start went past the FIFO: the photograph's folder
    // in the settings. A start held by the FIFO stands still, or the valve
    // lets it go, and the test fails below rather than waiting for ever.
    const vmtest::ChildWait opened = vmtest::waitWhileChildMoves(
        pid_t(program.processId()),
        [&] { return settingsText(dir).contains(photos.toUtf8()) || program.state() != QProcess::Running; },
        [] { QTest::qWait(50); });
    QVERIFY2(!fifo.released(), "the start waited on the FIFO");
    VM_CHILD_WAITED(opened, "the photograph after the FIFO did not open");
    QVERIFY2(settingsText(dir).contains(photos.toUtf8()), "the photograph after the FIFO did not open");
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    VM_CHILD_WAITED(vmtest::finished(program), "the signal was ignored");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(settingsText(dir).contains("MainWidth=dword:"));
}

void ProgramLaunchTest::endsCleanlyFromAModalDialog() {
    VM_SKIP_WITHOUT_THREADED_FORK();
    // A child process with a window and a real modal dialog over it, as the
    // bracket loader is: the signal comes while the dialog's loop runs.
    vmtest::TemporaryFolder dir;
    const QString marker = dir.filePath("settings-written");
    vmtest::StartedChild child(forkWindowEndingOnSignal(
        [](QWidget& window) {
            QDialog* dialog = new QDialog(&window);
            // The signal once the dialog's loop runs; should it not end the
            // loop, the dialog goes after a while and the child says so.
            QTimer::singleShot(0, [] { ::raise(SIGTERM); });
            QTimer::singleShot(vmtest::kHangGuardMs, dialog, &QDialog::reject);
            vm::platform::QtModalShow().showModal(*dialog, &window);
        },
        [marker] {
            QFile f(marker);
            if (f.open(QIODevice::WriteOnly)) f.write("x");
        }));
    QVERIFY(child.started());
    int status = -1;
    VM_CHILD_WAITED(vmtest::endOf(child, status), "the signal did not end the child");
    QCOMPARE(exitCode(status), 0);
    QVERIFY(QFile::exists(marker));
}

// Started with two photographs, from different folders, the program says
// it is up once both are open (the folder of the second is stored by then),
// and ends at the session's signal with its placement stored.
void ProgramLaunchTest::startsWithTwoImagesAndShutsDownCleanly() {
    VM_SKIP_WITHOUT_QPROCESS();
    vmtest::TemporaryFolder dir;
    QVERIFY(vmtest::makeFolder(dir.filePath("eins")) && vmtest::makeFolder(dir.filePath("zwei")));
    // Camera-like sizes: opening them takes a while after the first of the start's loops.
    const QString first = dir.filePath("eins/bracket 1.tif");
    const QString second = dir.filePath("zwei/bracket_2.tif");
    for (const QString& path : {first, second}) QVERIFY(writePhotograph(path, 3000, 2000));

    QProcess program;
    vmtest::endingWithTest(program);
    program.setProcessEnvironment(offscreenWithConfigIn(dir));
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    vmtest::ReadyNoticeSocket notice;
    QVERIFY(notice.valid());
    startListening(program, notice, {first, second});
    VM_CHILD_WAITED(up(program, notice), "the program must come up with its main window");
    const QByteArray atReady = settingsText(dir);
    QVERIFY2(atReady.contains("LastOpenDir=sz:" + QFile::encodeName(dir.filePath("zwei")) + "/\n"),
             ("up before its photographs were open; its settings then:\n" + atReady).constData());
    QCOMPARE(program.state(), QProcess::Running);

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    VM_CHILD_WAITED(vmtest::finished(program), "the signal was ignored");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);

    // The shut-down ran: the placement is in the settings file.
    const QByteArray text = settingsText(dir);
    QVERIFY2(text.contains("MainWidth=dword:"), text.constData());
    QVERIFY(text.contains("WindowState=dword:0"));
}

// A batch writes its results on a worker thread. The signal that ends the
// program in the middle of such a save leaves the earlier file of that name
// as it was and nothing else: no hidden temporary file.
void ProgramLaunchTest::aSaveRunningBesideTheWindowLeavesOnlyWholeFiles() {
    VM_SKIP_WITHOUT_THREADED_FORK();
    constexpr int kNoFirstPart = 4;
    vmtest::TemporaryFolder dir;
    const QString result = dir.filePath("Set01HDR3from_a.hdr");
    QVERIFY(vmtest::writeFixture(result, "earlier"));
    vmtest::StartedChild child(forkWindowEndingOnSignal([&](QWidget&) {
        std::atomic<bool> halfWritten{false};
        std::thread save([&] {
            vm::SafeFile out(QFile::encodeName(result).constData());
            const std::vector<char> part(1 << 20, 'x');
            if (out.file() && std::fwrite(part.data(), 1, part.size(), out.file()) == part.size() &&
                std::fflush(out.file()) == 0)
                halfWritten = true;
            if (!halfWritten) {
                // No save under way for the signal to meet: said at once, not after the hang guard.
                std::fprintf(stderr, "cannot write the first part of %s: %s\n", qPrintable(result),
                             std::strerror(errno));
                ::_exit(kNoFirstPart);
            }
            for (;;) std::this_thread::sleep_for(std::chrono::hours(1));  // the rest never comes
        });
        save.detach();
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (halfWritten) ::raise(SIGTERM);
        });
        poll.start(5);
        QTest::qWait(vmtest::kHangGuardMs);
    }));
    QVERIFY(child.started());
    int status = -1;
    VM_CHILD_WAITED(vmtest::endOf(child, status), "the signal did not end the child");
    QVERIFY2(exitCode(status) != kNoFirstPart, "the child could not write the first part (why: above)");
    QCOMPARE(exitCode(status), 0);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("Set01HDR3from_a.hdr")});
    QFile earlier(result);
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    QCOMPARE(earlier.readAll(), QByteArray("earlier"));
}

// The window thread caught in a wait that never ends (on a thread that
// could not start, say) cannot take the signal from its loop: the program
// ends all the same, a few seconds later.
void ProgramLaunchTest::endsWhenTheWindowNeverReturnsToItsLoop() {
    VM_SKIP_WITHOUT_THREADED_FORK();
    vmtest::StartedChild child(forkWindowEndingOnSignal([](QWidget&) {
        ::kill(::getpid(), SIGTERM);
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }));
    QVERIFY(child.started());
    int status = -1;
    VM_CHILD_WAITED(vmtest::endOf(child, status), "the signal did not end the child");
    QCOMPARE(exitCode(status), 0);
}

// A user allowed only a few processes (RLIMIT_NPROC) opens a photograph
// with the program. Qt converts a picture that large on threads of its own,
// of which only some can start: the start must finish all the same (the
// window then takes the signal and saves its settings) rather than wait for
// ever for a conversion no thread runs. The limit binds only an unprivileged
// user, so as root the program runs as "nobody".
void ProgramLaunchTest::startsWithAPhotographUnderAProcessLimit() {
    VM_SKIP_WITHOUT_QPROCESS();
    if (::geteuid() != 0) QSKIP("needs root to run the program as an unprivileged user");
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) QSKIP("no user nobody");
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    vmtest::TemporaryFolder dir;
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));
    const QString photo = dir.filePath("photo.tif");
    QVERIFY(writePhotograph(photo, 2000, 1500));
    QProcess program;
    program.setProcessEnvironment(offscreenWithConfigIn(dir));
    vmtest::endingWithTest(program, [uid, gid] {
        const rlimit few = {3, 3};  // this thread and two more
        if (::setrlimit(RLIMIT_NPROC, &few) != 0 || ::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 ||
            ::setuid(uid) != 0)
            ::_exit(97);
    });
    vmtest::ReadyNoticeSocket notice;
    QVERIFY(notice.valid());
    startListening(program, notice, {photo});
    if (!program.waitForStarted(vmtest::kHangGuardMs))
        QSKIP("the program cannot be run as nobody from this folder");
    VM_CHILD_WAITED(up(program, notice), "the start never finished");
    QVERIFY2(settingsText(dir).contains("LastOpenDir=sz:" + QFile::encodeName(dir.path()) + "/\n"),
             "the program said it was up before the photograph was open");
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    VM_CHILD_WAITED(vmtest::finished(program), "the signal was ignored");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY2(settingsText(dir).contains("MainWidth=dword:"),
             "the window did not take the signal: the program ended without storing its settings");
}

// A test that has started the program and then aborts (its watchdog, a
// crash) or is killed by the test runner takes the program with it, however
// it started it: a program left running would hold on to its files and a
// processor after the run. The aborting test is this binary again, which
// prints the program's id once the program is up; its orphan comes to this
// process, which is made the one that takes over orphans meanwhile.
void ProgramLaunchTest::aStartedProgramEndsWithATestThatAborts_data() {
    QTest::addColumn<QString>("start");
    QTest::newRow("QProcess") << QStringLiteral("QProcess");
    QTest::newRow("fork") << QStringLiteral("fork");
}

void ProgramLaunchTest::aStartedProgramEndsWithATestThatAborts() {
    VM_SKIP_WITHOUT_QPROCESS();
    QFETCH(QString, start);
    if (qEnvironmentVariableIsSet("VM_ABORTING_LAUNCHER")) {
        vmtest::ReadyNoticeSocket notice;
        QVERIFY(notice.valid());
        pid_t pid = -1;
        QProcess program;
        if (start == QLatin1String("QProcess")) {
            vmtest::endingWithTest(program);
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("QT_QPA_PLATFORM", "offscreen");
            program.setProcessEnvironment(env);
            startListening(program, notice, {});
            VM_CHILD_WAITED(up(program, notice), "the program never came up");
            pid = pid_t(program.processId());
        } else {
            pid = vmtest::forkEndingWithTest();
            if (pid == 0) {
                ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
                ::setenv("NOTIFY_SOCKET", notice.name().c_str(), 1);
                ::execl(VM_PROGRAM_PATH, VM_PROGRAM_PATH, static_cast<char*>(nullptr));
                ::_exit(127);
            }
            QVERIFY(pid > 0);
            bool ready = false;
            VM_CHILD_WAITED(vmtest::waitWhileChildMoves(
                                pid, [&] { return ready; }, [&] { ready = notice.readyWithin(100); }),
                            "the program never came up");
        }
        std::printf("program %d\n", int(pid));
        std::fflush(stdout);
        std::abort();
    }
    struct TakesOverOrphans {
        TakesOverOrphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
        ~TakesOverOrphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
    } orphans;
    QProcess launcher;
    vmtest::endingWithTest(launcher);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VM_ABORTING_LAUNCHER", "1");
    launcher.setProcessEnvironment(env);
    launcher.start(QCoreApplication::applicationFilePath(),
                   {"aStartedProgramEndsWithATestThatAborts:" + start});
    VM_CHILD_WAITED(vmtest::finished(launcher), "the aborting test did not end");
    const QByteArray output = launcher.readAllStandardOutput();
    QCOMPARE(launcher.exitStatus(), QProcess::CrashExit);
    const qsizetype at = output.indexOf("program ");
    QVERIFY2(at >= 0, output.constData());
    const pid_t pid = pid_t(output.mid(at + 8, output.indexOf('\n', at) - at - 8).toInt());
    QVERIFY2(pid > 0, output.constData());
    // It is this process's child now: the end of its starter made it an orphan.
    vmtest::StartedChild orphan(pid);
    int status = -1;
    VM_CHILD_WAITED(vmtest::endOf(orphan, status), "the program outlived the test that started it");
    QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, qPrintable(QString::number(status)));
}

QTEST_MAIN(ProgramLaunchTest)
#include "program_launch_test.moc"
