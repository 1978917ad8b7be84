// Large files: the preview size, the outside program's command line and
// result messages, and the whole flow on a generated Radiance file with the
// real velumetric_tonemap.
#include "tonemap/large_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSlider>
#include <QtTest>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "Velumetric25Lib.h"
#include "child_process.h"
#include "child_wait.h"
#include "fixture_files.h"
#include "frame/program_settings.h"
#include "hang_guard.h"
#include "mainwindow/frmMain.h"
#include "platform/modal.h"
#include "platform/testing/long_work.h"
#include "platform/testing/scripted.h"
#include "read_only_mount.h"
#include "temporary_folder.h"
#include "tonemap/frmLargeFile.h"
#include "tonemap/frmTM.h"
#include "tonemap/program_terminal.h"
#include "tonemap/tone_settings_file.h"
#include "tonemap_fixtures.h"
#include "typing_file_dialogs.h"

using namespace vm::tonemap;
using vm::platform::MsgIcon;
using vm::platform::testing::FixedDisplayProfiles;
using vm::platform::testing::ScriptedFileDialogs;
using vm::platform::testing::ScriptedMessageBoxes;
using vm::platform::testing::ScriptedModal;

namespace {

QString writeScene(const QString& path, int w, int h) {
    const std::vector<uint8_t> rgbe = vm3test::toRgbe(vm3test::makeScene(w, h));
    int32_t exif[40] = {};
    if (vm_io_rgbe_write(path.toLocal8Bit().constData(), w, h, exif, 0, rgbe.data()) > 0) return path;
    vmtest::failedToWrite(path, errno);
    return {};
}

// Runs program to its end in a child of this process and gives what it
// wrote on standard output (or why it did not end): for a check that runs
// in a child of the test, where Qt's way of starting programs cannot be
// used.
QString outputOf(const QString& program, const QStringList& arguments) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return {};
    std::vector<std::string> words{QFile::encodeName(program).toStdString()};
    for (const QString& a : arguments) words.push_back(QFile::encodeName(a).toStdString());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    vmtest::StartedChild child(vmtest::forkEndingWithTest());
    if (child.pid() == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    int status = 0;
    const vmtest::ChildWait waited = vmtest::readUntilEnded(child, out[0], text, status);
    ::close(out[0]);
    if (!waited) return QString::fromStdString(waited.says(words[0] + " did not end"));
    return QString::fromStdString(text);
}

}  // namespace

class LargeFileTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void previewSizes();
    void commandLineFields();
    void exitMessages_data();
    void exitMessages();
    void unwrittenResultSaysWhy_data();
    void unwrittenResultSaysWhy();
    void resultOnAReadOnlyDiskNamesTheDisk();
    void writeProtectedResultIsLeftAndSaidSo();
    void destinationRowsListEveryPhotograph_data();
    void destinationRowsListEveryPhotograph();
    void programOutputArrivesWhileItRuns();
    void wholeFlowWithTheRealProgram_data();
    void wholeFlowWithTheRealProgram();
    void closeBoxCancelsAndABadFileKeepsTheWindow();
    void everyShowingStartsUnticked();

private:
    FixedDisplayProfiles profiles_;
};

void LargeFileTest::initTestCase() {
    // The program is found on the path as it is beside an installed application.
    qputenv("PATH", QByteArray(VM_TONEMAP_PROGRAM_DIR) + ':' + qgetenv("PATH"));
}

void LargeFileTest::previewSizes() {
    QCOMPARE(largeFilePreviewSize(4000, 3000), QSize(1024, 768));
    QCOMPARE(largeFilePreviewSize(3000, 4000), QSize(768, 1024));
    QCOMPARE(largeFilePreviewSize(800, 600), QSize(800, 600));
    QCOMPARE(largeFilePreviewSize(5000, 5000), QSize(1024, 1024));
    QVERIFY(largeFilePreviewSize(0, 300).isEmpty());
}

void LargeFileTest::commandLineFields() {
    TonemapJob job;
    job.sourceFile = QStringLiteral("/a/b.hdr");
    job.destFile = QStringLiteral("/a/b.tif");
    job.settings = {0, 70, 46, 4991, 0, 1, 0, 2, 50, 0, 0, 0, 0, 0, 0, 0};
    const QStringList fields = TonemapCommandLine(job, QLocale::c());
    const QStringList expected = {"/a/b.hdr", "/a/b.tif", "0", "1",  "0", "0.1333333", "46",
                                  "49.91",    "0",        "1", "70", "0", "0",         "0",
                                  "0",        "0",        "0", "8",  "0", "1"};
    QCOMPARE(fields, expected);
    QCOMPARE(TonemapCommandLine(job, QLocale(QLocale::German))[5], QStringLiteral("0,1333333"));
    // A Global Tone read into zeros: the unused fields read 2, 0, 0, 2, 0, 0, 0, 0.
    job.settings = {};
    job.method = kGlobalTone;
    const QStringList gt = TonemapCommandLine(job, QLocale::c());
    QCOMPARE(QStringList({gt[3], gt[4], gt[5], gt[9], gt[13], gt[14], gt[15], gt[16]}),
             QStringList({"2", "0", "0", "2", "0", "0", "0", "0"}));
}

void LargeFileTest::exitMessages_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("method");
    QTest::addColumn<QString>("text");
    QTest::newRow("local detail") << 1 << 1
                                  << "Local Detail successfully completed.\r\nResult saved as:\r\n/x/r.tif";
    QTest::newRow("global tone") << 7 << 2
                                 << "Global Tone successfully completed.\r\nResult saved as:\r\n/x/r.tif";
    QTest::newRow("memory") << -4 << 1 << "Error: Insufficient memory";
    QTest::newRow("tiff depth") << -2 << 1 << "";
    QTest::newRow("inconsistent")
        << -3 << 1 << "Error: Inconsistent values calculated - Can not perform final tone mapping";
    QTest::newRow("zero") << 0 << 1 << "Error returned by Tone Mapping - Error code: 0";
    QTest::newRow("other") << -9 << 2 << "Error returned by Tone Mapping - Error code: -9";
}

void LargeFileTest::exitMessages() {
    QFETCH(int, code);
    QFETCH(int, method);
    QFETCH(QString, text);
    QCOMPARE(tonemapExitMessage(code, method, QStringLiteral("/x/r.tif"), 0).text, text);
    vm::platform::ProgramResult r;
    r.started = true;
    r.output = QStringLiteral("working\nresult %1\n").arg(code);
    QCOMPARE(tonemapResultCode(r), code);
}

// A result the program could not write is named with why, as a save names
// it: what stands in its place, the error number the program gave (the
// disk's state when it wrote, whatever the destination shows by the time the
// window tells it), or, for a write-protected file it left as it is, that.
void LargeFileTest::unwrittenResultSaysWhy_data() {
    QTest::addColumn<QString>("target");  // what the test puts at r.tif
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("error");  // the program's "error N"
    QTest::addColumn<QString>("text");
    const QString failed = "Error returned by Tone Mapping - Error code: -6\r\n\r\n%1: ";
    QTest::newRow("a pipe") << "pipe" << -6 << 0 << failed + "eine Pipe (FIFO) gleichen Namens ist im Weg";
    QTest::newRow("a read-only disk, by its number")
        << "nothing" << -6 << int(EROFS) << failed + "Datenträger ist schreibgeschützt";
    QTest::newRow("a full disk, by its number")
        << "nothing" << -6 << int(ENOSPC) << failed + "Datenträger voll";
    QTest::newRow("a write-protected file")
        << "protected" << -8 << 0 << "Die Datei ist schreibgeschützt und wurde nicht ersetzt:\n%1";
}

void LargeFileTest::unwrittenResultSaysWhy() {
    QFETCH(QString, target);
    QFETCH(int, code);
    QFETCH(int, error);
    QFETCH(QString, text);
    vmtest::TemporaryFolder dir;
    const QString result = dir.filePath(QStringLiteral("r.tif"));
    if (target == "pipe") QVERIFY(mkfifo(QFile::encodeName(result).constData(), 0600) == 0);
    if (target == "protected") {
        QVERIFY(vmtest::writeFixture(result, "keep"));
        QVERIFY(QFile::setPermissions(result, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    }
    QCOMPARE(tonemapExitMessage(code, kLocalDetail, result, error).text, text.arg(result));
}

// On a read-only disk (a read-only bind mount, where the tests may mount)
// the real program refuses the result before any work, with the disk's
// error number, and the window names the disk as the reason: there, and
// where the destination does not show it (the number is what the program
// met). The program and the window's message run in a child of the test
// that sees the mount.
void LargeFileTest::resultOnAReadOnlyDiskNamesTheDisk() {
    vmtest::TemporaryFolder dir;
    const QString source = writeScene(dir.filePath(QStringLiteral("quelle.hdr")), 64, 48);
    QVERIFY(!source.isEmpty());
    const QString folder = dir.filePath(QStringLiteral("ziel"));
    QVERIFY(vmtest::makeFolder(folder));
    const QString dest = folder + QStringLiteral("/ergebnis.tif");
    TonemapJob job;
    job.sourceFile = source;
    job.destFile = dest;
    job.settings = {0, 70, 46, 4991, 0, 1, 0, 2, 50, 0, 0, 0, 0, 0, 0, 0};
    const QStringList arguments = TonemapCommandLine(job, QLocale::c());
    const QString program = QStringLiteral(VM_TONEMAP_PROGRAM_DIR "/velumetric_tonemap");
    const vmtest::MountedRun run = vmtest::onReadOnlyDisk(QFile::encodeName(folder).toStdString(), [&] {
        vm::platform::ProgramResult r{true, false, 0, outputOf(program, arguments)};
        const QString told =
            tonemapExitMessage(tonemapResultCode(r), kLocalDetail, dest, vm::platform::programWriteError(r))
                .text;
        return (told + QChar(0) + r.output).toUtf8().toStdString();
    });
    VM_CHILD_WAITED(run.waited, "no answer from the check on the read-only disk");
    if (!run.mounted) QSKIP(run.text.c_str());
    const QStringList parts = QString::fromUtf8(run.text.c_str(), qsizetype(run.text.size())).split(QChar(0));
    QCOMPARE(parts.size(), 2);
    const vm::platform::ProgramResult r{true, false, 0, parts[1]};
    const QString expected = "Error returned by Tone Mapping - Error code: -6\r\n\r\n" + dest +
                             ": Datenträger ist schreibgeschützt";
    QCOMPARE(parts[0], expected);
    QCOMPARE(
        tonemapExitMessage(tonemapResultCode(r), kLocalDetail, dest, vm::platform::programWriteError(r)).text,
        expected);
    QVERIFY(!QFile::exists(dest));
}

// A result that is a write-protected file is left as it is by the real
// program, and the window says so, naming the file.
void LargeFileTest::writeProtectedResultIsLeftAndSaidSo() {
    VM_SKIP_WITHOUT_QPROCESS();
    vmtest::TemporaryFolder dir;
    const QString source = writeScene(dir.filePath(QStringLiteral("quelle.hdr")), 64, 48);
    QVERIFY(!source.isEmpty());
    const QString dest = dir.filePath(QStringLiteral("quelle.tif"));
    QVERIFY(vmtest::writeFixture(dest, "keep"));
    QVERIFY(QFile::setPermissions(dest, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    ScriptedMessageBoxes boxes;
    ScriptedFileDialogs dialogs;
    ScriptedModal modal;
    dialogs.choose({source});
    dialogs.choose({dest});
    modal.onShow(QStringLiteral("frmLargeFile"), [](QDialog& d) {
        auto& f = static_cast<frmLargeFile&>(d);
        f.btnLoad_Click();
        f.btnOK_Click();
    });
    modal.onShow(QStringLiteral("frmTM"), [](QDialog& d) {
        auto& tm = static_cast<frmTM&>(d);
        tm.flushPendingPreview();
        tm.btnOK_Click();
    });
    modal.onShow(QStringLiteral("frmLargeFile"), [](QDialog& d) {
        auto& f = static_cast<frmLargeFile&>(d);
        f.btnLoad_Click();
        f.btnOK_Click();
    });
    frmMain main;
    main.mnuLargeFile_Click();
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown[0].text, "Die Datei ist schreibgeschützt und wurde nicht ersetzt:\n" + dest);
    QCOMPARE(boxes.shown[0].icon, MsgIcon::Critical);
    QFile earlier(dest);
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    QCOMPARE(earlier.readAll(), QByteArray("keep"));
}

// Each row of the destination's save dialog lists every photograph of its
// type, whatever the spelling of its extension.
void LargeFileTest::destinationRowsListEveryPhotograph_data() {
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("listed");
    const QStringList tiffs{"g.tiff", "h.TIFF", "i.Tiff", "j.tif", "k.TIF"};
    const QStringList jpegs{"a.jpeg", "b.JPEG", "c.Jpeg", "d.jpg", "e.JPG", "f.jpe"};
    QTest::newRow("8 bits, TIFF") << 8 << 1 << tiffs;
    QTest::newRow("8 bits, JPEG") << 8 << 2 << jpegs;
    QTest::newRow("16 bits, TIFF") << 16 << 1 << tiffs;
}

void LargeFileTest::destinationRowsListEveryPhotograph() {
    QFETCH(int, bits);
    QFETCH(int, row);
    QFETCH(QStringList, listed);
    vmtest::TemporaryFolder folder;
    QVERIFY(atdialog::writeEveryPhotographSpelling(folder.path()));
    Module1::LastUsedFolder = folder.path();
    TypingFileDialogs dialogs(QStringLiteral("neu"), row);
    frmLargeFile window;
    window.winSequence = 2;
    window.ldrBits = bits;
    window.sourceFile = folder.filePath(QStringLiteral("quelle.hdr"));
    window.ChooseDestFile();
    QVERIFY2(dialogs.accepted, qPrintable(dialogs.refusals.join("; ")));
    QCOMPARE(dialogs.listed, listed);
    Module1::LastUsedFolder.clear();
}

// The runner hands on each piece of output as the program writes it; the
// result keeps the whole standard output and the exit status as before.
// The program goes on past its first line only once that line has been
// handed on (or when the hang guard has run out, the test has gone or its
// folder could not be made), and says which it was.
void LargeFileTest::programOutputArrivesWhileItRuns() {
    VM_SKIP_WITHOUT_QPROCESS();
    vmtest::TemporaryFolder dir;
    const QString handedOn = dir.filePath(QStringLiteral("handed-on"));
    vm::platform::QtPrograms programs;
    QStringList pieces;
    const vm::platform::ProgramResult r = programs.runAndWatch(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"),
         QStringLiteral("echo Lese; echo kaputt >&2; test=$PPID; end=$(($(date +%s) + %2)); "
                        "while [ ! -e '%1' ] && [ -d '%3' ] && [ $(date +%s) -lt $end ] && kill -0 $test; do "
                        "sleep 0.01; "
                        "done; [ -e '%1' ] && echo weiter; echo Schreibe; echo result 7; exit 1")
             .arg(handedOn)
             .arg(vmtest::kHangGuardSeconds)
             .arg(dir.path())},
        [&](const QString& text) {
            pieces << text;
            if (text.contains(QStringLiteral("Lese"))) vmtest::writeFixture(handedOn, {});
        });
    QVERIFY(r.started);
    QCOMPARE(r.exitCode, 1);
    // Standard output only; "weiter": the first line was handed on while the program ran.
    QCOMPARE(r.output, QStringLiteral("Lese\nweiter\nSchreibe\nresult 7\n"));
    QCOMPARE(tonemapResultCode(r), 7);
    const QString all = pieces.join(QString());
    QVERIFY(all.contains(QStringLiteral("kaputt")));
    QVERIFY(all.indexOf(QStringLiteral("Lese")) < all.indexOf(QStringLiteral("result 7")));
}

void LargeFileTest::wholeFlowWithTheRealProgram_data() {
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<bool>("dialogOver");  // the user opens a dialog as the program starts
    QTest::newRow("quiet") << false << false;
    QTest::newRow("terminal window") << true << false;
    QTest::newRow("terminal window, a dialog over the run") << true << true;
}

void LargeFileTest::wholeFlowWithTheRealProgram() {
    VM_SKIP_WITHOUT_QPROCESS();
    QFETCH(bool, terminal);
    QFETCH(bool, dialogOver);
    vmtest::TemporaryFolder dir;
    const QString source = writeScene(dir.filePath(QStringLiteral("big room.hdr")), 1600, 1200);
    QVERIFY(!source.isEmpty());
    const QString dest = dir.filePath(QStringLiteral("big room.tif"));
    ScriptedMessageBoxes boxes;
    ScriptedFileDialogs dialogs;
    ScriptedModal modal;
    dialogs.choose({source});
    dialogs.choose({dest});
    int32_t previewW = 0, previewH = 0;
    bool progressShown = false;
    bool outputWhileRunning = false;
    QPointer<ProgramTerminal> terminalWindow;
    // The program runs to its end, its last line in the terminal, while the
    // dialog is still open.
    std::optional<vm::platform::testing::UserDialogAbove> user;
    modal.onShow(QStringLiteral("frmLargeFile"), [&](QDialog& d) {
        auto& f = static_cast<frmLargeFile&>(d);
        QCOMPARE(f.btnOK->text(), QStringLiteral("Vorschau"));
        QVERIFY(!f.btnOK->isEnabled());
        f.btnLoad_Click();
        f.btnOK_Click();
        previewW = f.iMax;
        previewH = f.jMax;
    });
    modal.onShow(QStringLiteral("frmTM"), [](QDialog& d) {
        auto& tm = static_cast<frmTM&>(d);
        QVERIFY(tm.isLargeFile);
        tm.sldStrength->setValue(60);
        tm.flushPendingPreview();
        tm.btnOK_Click();
    });
    modal.onShow(QStringLiteral("frmLargeFile"), [&](QDialog& d) {
        auto& f = static_cast<frmLargeFile&>(d);
        QCOMPARE(f.btnLoad->text(), QStringLiteral("Save As..."));
        f.btnLoad_Click();
        QVERIFY(f.chkShowTerminal->isVisible());
        f.chkShowTerminal->setChecked(terminal);
        // The window answers while the program runs and refuses to close
        // under it: checked at the first pass of the messages that finds the
        // program running, however slow the machine is to get there.
        QTimer watch;
        watch.setInterval(0);
        bool closeTried = false;
        QObject::connect(&watch, &QTimer::timeout, &f, [&] {
            if (!f.running()) return;
            if (!closeTried) {
                closeTried = true;
                progressShown = f.progress->isVisible();
                f.close();
            }
            if (f.terminal() && f.terminal()->isVisible() && !f.terminal()->text().isEmpty())
                outputWhileRunning = true;
        });
        watch.start();
        if (dialogOver)
            user.emplace([&f, &dest] {
                return QFile::exists(dest) && f.terminal() &&
                       QRegularExpression(QStringLiteral("\\nresult [1-9]\\d*$"))
                           .match(f.terminal()->text().trimmed())
                           .hasMatch();
            });
        f.btnOK_Click();
        terminalWindow = f.terminal();
    });
    frmMain main;
    main.mnuLargeFile_Click();
    QCOMPARE(previewW, 1024);
    QCOMPARE(previewH, 768);
    QVERIFY(!dialogs.saved.isEmpty());
    QCOMPARE(dialogs.saved.back().fileName, QStringLiteral("big room"));
    QVERIFY(progressShown);
    QVERIFY(!user || user->heldWhileOpen());
    QVERIFY(QFile::exists(dest));
    const SettingsRead beside = readToneSettings(dir.filePath(QStringLiteral("big room.xmp")), kLocalDetail);
    QVERIFY(beside.ok());
    QCOMPARE(beside.settings[1], 60);
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown[0].text,
             QStringLiteral("Local Detail successfully completed.\r\nResult saved as:\r\n") + dest);
    QCOMPARE(boxes.shown[0].icon, MsgIcon::Information);
    if (!terminal) {
        QVERIFY(!outputWhileRunning);
        QVERIFY(!terminalWindow || terminalWindow->isHidden());
        return;
    }
    // Shown live, and still open with the result line once the run is over.
    QVERIFY(outputWhileRunning);
    QVERIFY(terminalWindow);
    QVERIFY(terminalWindow->isVisible());
    const QString text = terminalWindow->text();
    QVERIFY2(text.contains(source) &&
                 QRegularExpression(QStringLiteral("\\nresult [1-9]\\d*$")).match(text.trimmed()).hasMatch(),
             qPrintable(text.toUtf8().toPercentEncoding(" /")));
    QVERIFY(terminalWindow->view()->isReadOnly());
    const QFontMetrics mono(terminalWindow->view()->font());  // fixed width, as in a terminal
    QCOMPARE(mono.horizontalAdvance(QStringLiteral("iiii")), mono.horizontalAdvance(QStringLiteral("MMMM")));
    QScrollBar* bar = terminalWindow->view()->verticalScrollBar();
    QCOMPARE(bar->value(), bar->maximum());
    terminalWindow->close();
}

void LargeFileTest::closeBoxCancelsAndABadFileKeepsTheWindow() {
    vmtest::TemporaryFolder dir;
    const QString bad = dir.filePath(QStringLiteral("bad.hdr"));
    QVERIFY(vmtest::writeFixture(bad, "not a radiance file"));
    ScriptedMessageBoxes boxes;
    ScriptedFileDialogs dialogs;
    ScriptedModal modal;
    dialogs.choose({bad});
    modal.onShow(QStringLiteral("frmLargeFile"), [](QDialog& d) {
        auto& w = static_cast<frmLargeFile&>(d);
        w.btnLoad_Click();
        w.btnOK_Click();
        QVERIFY(w.isVisible());  // another file or Cancel may follow
        QVERIFY(w.Annul);
        w.Annul = false;
        w.close();  // the close box is a cancel
    });
    frmMain main;
    main.mnuLargeFile_Click();
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown[0].text, QStringLiteral("Preview generation failed."));
    QVERIFY(!modal.shownNames.contains(QStringLiteral("frmTM")));
}

// The window is one object for the program's life; each showing starts as
// designed: OK disabled, the terminal option hidden and not ticked.
void LargeFileTest::everyShowingStartsUnticked() {
    ScriptedModal modal;
    frmLargeFile window;
    for (int showing = 0; showing < 2; ++showing) {
        modal.onShow(QStringLiteral("frmLargeFile"), [](QDialog& d) {
            auto& f = static_cast<frmLargeFile&>(d);
            QVERIFY(!f.btnOK->isEnabled());
            QVERIFY(f.chkShowTerminal->isHidden());
            QVERIFY(!f.chkShowTerminal->isChecked());
            f.chkShowTerminal->setChecked(true);
            f.btnCancel_Click();
        });
        window.winSequence = 2;
        vm::platform::showModal(window, nullptr);
    }
}

QTEST_MAIN(LargeFileTest)
#include "large_file_test.moc"
