/*
 * Tests the program's start and shut-down: how command-line arguments become file paths, how
 * stored settings load with their range and spelling rules, where the main window is placed on a
 * fixed screen, which files open, what a failure during load shows, and what is written back at
 * exit. RecordingMain replaces the steps that open an image and show the first screen, so tests
 * can count them without other windows. Before each test, init empties the settings file and the
 * command line. After it, cleanup requires the form registry to be empty, so every test must close
 * or remove each form it loads. A forked child running under a resource limit reads the German
 * text for a start at which no thread can begin.
 */
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QFile>
#include <QIcon>
#include <QLibraryInfo>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QtTest>
#include <stdexcept>

#include "child_process.h"
#include "child_wait.h"
#include "frame/program_settings.h"
#include "frame/settings_store.h"
#include "hang_guard.h"
#include "main_close.h"
#include "platform/testing/scripted.h"
#include "small_address_space.h"
#include "stored_settings.h"
#include "test_windows.h"
#include "vm_startable_threads.h"

using namespace RegistrySetting;
using vm::platform::FormRegistry;
using vm::platform::MsgIcon;
using vm::platform::testing::FixedScreen;
using vm::platform::testing::ScriptedMessageBoxes;

namespace {

// The main window with the two steps that belong to other windows recorded.
class RecordingMain : public frmMain {
public:
    // Paths handed to OpenImageFile, in call order, for comparison with the command-line files.
    QStringList opened;
    int overviews = 0;
    // A path at which OpenImageFile throws instead of recording, to drive the error branch of
    // MDIForm_Load.
    QString throwOn;

protected:
    void OpenImageFile(const QString& path) override {
        // Throwing here ends the loop over command-line files: errorInLoadStopsItWithOneBox shows
        // that the file after this one is never opened.
        if (path == throwOn) throw std::runtime_error("reader failed");
        opened << path;
    }
    // Counts how often the start overview would show; the QuickStart/Show setting decides whether
    // MDIForm_Load calls this.
    void ShowFirstScreen() override { ++overviews; }
};

// The two limits the child can exhaust; the data rows pass them as int.
enum class Shortage { AddressSpace, Processes };

// The box of a start at which no thread can start, as a child process gives
// it under a limit that lets it start none: its address space full but for
// less than a thread's stack, or its user (one of its own, when the test
// runs as root, whom the limit binds) at one process. Empty when the limit
// could not be set or did not keep threads from starting.
vmtest::ChildWait cannotStartTextUnder(Shortage shortage, QString& text) {
    // The child writes the box text to channel[1], and the parent reads channel[0] until the child
    // ends.
    int channel[2];
    if (::pipe(channel) != 0) return {"no pipe"};
    // A user id far above ordinary ones, offset by the pid, so the one-process limit binds a user
    // that has no other process running.
    const uid_t user = uid_t(3000000000u + uint32_t(::getpid()));
    const pid_t test = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        vmtest::endWithTest(test);
        size_t stack = 0;
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        // The default thread stack size, which sizes the address-space limit and the stack asked
        // for below.
        pthread_attr_getstacksize(&attributes, &stack);
        bool limited = false;
        if (shortage == Shortage::AddressSpace) {
            long pages = 0;
            // The first field of statm is the total program size in pages; if it cannot be read,
            // pages stays 0 and no limit is set.
            if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
                if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
                std::fclose(f);
            }
            // Room for the little the child still allocates, not for a stack.
            const rlim_t room = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + stack / 2;
            const rlimit limit = {room, room};
            // Limited only when a size was read and the limit was accepted; otherwise the child
            // writes nothing and the test skips.
            limited = pages > 0 && ::setrlimit(RLIMIT_AS, &limit) == 0;
        } else {
            const rlimit one = {1, 1};
            // The kernel does not enforce RLIMIT_NPROC for root, so as root the child drops its
            // groups and takes the new user. setgroups and setgid must come before setuid, because
            // after setuid the privilege to call them is gone.
            limited = ::setrlimit(RLIMIT_NPROC, &one) == 0 &&
                      (::geteuid() != 0 ||
                       (::setgroups(0, nullptr) == 0 && ::setgid(gid_t(user)) == 0 && ::setuid(user) == 0));
            vmtest::endWithTest(test);  // asked again: the change of user cleared it
        }
        // The system reuses the stacks of ended threads; one larger than any
        // it keeps needs room of its own.
        if (limited && vm::startableThreads(1, 2 * stack) == 0) {
            // Read in the child after the failure, so the text names the limit that ran short
            // there.
            const QByteArray text = Module1::CannotStartText().toUtf8();
            // The write's result is ignored; a failed write leaves the parent with empty text and
            // the test skips.
            [[maybe_unused]] const ssize_t n = ::write(channel[1], text.constData(), size_t(text.size()));
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    // readUntilEnded gathers everything written until the child ends, or gives the reason it did
    // not end.
    vmtest::StartedChild started(child);
    std::string written;
    int status = 0;
    const vmtest::ChildWait waited = vmtest::readUntilEnded(started, channel[0], written, status);
    ::close(channel[0]);
    // text is filled even when the wait failed; the caller checks the returned wait first.
    text = QString::fromStdString(written);
    return waited;
}

// Brings the globals back to a first start: no settings file, no command-line files, defaults
// loaded.
void resetSettings() {
    QFile::remove(SettingsFilePath());
    Module1::ReadCommandLine({});
    Module1::LoadProgramSettings();
}

}  // namespace

class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void init() { resetSettings(); }
    // Every form a test loads must be unloaded or removed by its end.
    void cleanup() { QCOMPARE(FormRegistry::instance().count(), 0); }

    void commandLineArgumentsArePaths_data();
    void commandLineArgumentsArePaths();
    void settingsFromTheStore_data();
    void settingsFromTheStore();
    void jpegQualityZeroIsNotLostAtRestart();
    void firstStartDefaults();
    void storedPlacementAndOverviewSwitch();
    void damagedPlacementIsKeptOnTheScreen();
    void commandLineFilesOpenInOrder();
    void errorInLoadStopsItWithOneBox();
    void shutDownWritesPlacementAndFolders();
    void minimisedExitKeepsPlacementButWritesFolders();
    void noOpenedFileWritesNoFolders();
    void documentVetoCancelsTheShutDown();
    void shutDownSurvivesAWindowClosingAnother();
    void shutDownUnloadsTheFirstBatchWindowOnly();
    void smallModuleProcedures();
    void standardButtonsSpeakGerman();
    void windowsShowTheProgramsIcon();
    void cannotStartNamesWhatRanShort_data();
    void cannotStartNamesWhatRanShort();
};

// Only a surrounding pair of quotes is stripped: a lone quote stays, "\"\"" becomes empty, and
// empty arguments are kept as empty paths.
void StartupTest::commandLineArgumentsArePaths_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("files");
    QTest::newRow("none") << QStringList{} << QStringList{};
    QTest::newRow("two quoted") << QStringList{"\"/p/a.jpg\"", "\"/p/b.tif\""}
                                << QStringList{"/p/a.jpg", "/p/b.tif"};
    QTest::newRow("blank inside") << QStringList{"/p/my photo.jpg"} << QStringList{"/p/my photo.jpg"};
    QTest::newRow("quoted blank inside")
        << QStringList{"\"/p/my photo.jpg\""} << QStringList{"/p/my photo.jpg"};
    QTest::newRow("unquoted keeps every character") << QStringList{"/p/a.jpg"} << QStringList{"/p/a.jpg"};
    QTest::newRow("one quote only") << QStringList{"\"/p/a.jpg"} << QStringList{"\"/p/a.jpg"};
    QTest::newRow("only quotes") << QStringList{"\"\"", "\""} << QStringList{"", "\""};
    QTest::newRow("empty argument") << QStringList{"", "/p/a.jpg"} << QStringList{"", "/p/a.jpg"};
}

void StartupTest::commandLineArgumentsArePaths() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, files);
    Module1::ReadCommandLine(arguments);
    QCOMPARE(Module1::CommandLineFiles, files);
    // The flag follows the number of arguments, not their content: the "only quotes" row still
    // counts as having files.
    QCOMPARE(Module1::CommandLineHasFiles, !arguments.isEmpty());
}

void StartupTest::settingsFromTheStore_data() {
    // Each row stores a few values ("Section/Name=number" or "Section/Name:text").
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<int>("jpegQuality");
    QTest::addColumn<int>("sharpening");
    QTest::addColumn<int>("tifAsRaw");
    QTest::addColumn<QString>("helpDisplay");

    // A stored quality outside 1 to 100, or stored as text, loads as 100, the same as no value at
    // all.
    QTest::newRow("first start") << QStringList{} << 100 << 1 << 1 << "All";
    QTest::newRow("quality 0") << QStringList{"SavingOptions/JpegQuality=0"} << 100 << 1 << 1 << "All";
    QTest::newRow("quality 85") << QStringList{"SavingOptions/JpegQuality=85"} << 85 << 1 << 1 << "All";
    QTest::newRow("quality negative")
        << QStringList{"SavingOptions/JpegQuality=-3"} << 100 << 1 << 1 << "All";
    QTest::newRow("quality above 100")
        << QStringList{"SavingOptions/JpegQuality=250"} << 100 << 1 << 1 << "All";
    QTest::newRow("quality as text") << QStringList{"SavingOptions/JpegQuality:85"} << 100 << 1 << 1 << "All";
    QTest::newRow("sharpening no") << QStringList{"General/AddSharpening:no"} << 100 << 1 << 1 << "All";
    QTest::newRow("sharpening No") << QStringList{"General/AddSharpening:No"} << 100 << 1 << 1 << "All";
    // Only the exact upper-case NO clears a flag; "no", "No" and "YES" all leave it at 1.
    QTest::newRow("sharpening NO") << QStringList{"General/AddSharpening:NO"} << 100 << 0 << 1 << "All";
    QTest::newRow("sharpening YES") << QStringList{"General/AddSharpening:YES"} << 100 << 1 << 1 << "All";
    QTest::newRow("tif as raw NO") << QStringList{"General/TifAsRaw:NO"} << 100 << 1 << 0 << "All";
    QTest::newRow("tif as raw no") << QStringList{"General/TifAsRaw:no"} << 100 << 1 << 1 << "All";
    QTest::newRow("help display") << QStringList{"Align/HelpDisplay:NoText"} << 100 << 1 << 1 << "NoText";
    // An empty help display text falls back to All.
    QTest::newRow("help display empty") << QStringList{"Align/HelpDisplay:"} << 100 << 1 << 1 << "All";
}

void StartupTest::settingsFromTheStore() {
    QFETCH(QStringList, stored);
    QFETCH(int, jpegQuality);
    QFETCH(int, sharpening);
    QFETCH(int, tifAsRaw);
    QFETCH(QString, helpDisplay);
    // An item with '=' stores a number, and any other item stores text after its ':'. In
    // "SavingOptions/JpegQuality=85" the slash is at 13 and '=' at 25, which gives the section
    // "SavingOptions", the name mid(14, 11) = "JpegQuality" and the value 85.
    for (const QString& item : stored) {
        const qsizetype slash = item.indexOf('/');
        const qsizetype eq = item.indexOf('=');
        const qsizetype colon = item.indexOf(':');
        if (eq > 0)
            vmtest::storeSetting(item.left(slash), item.mid(slash + 1, eq - slash - 1),
                                 item.mid(eq + 1).toInt());
        else
            vmtest::storeSetting(item.left(slash), item.mid(slash + 1, colon - slash - 1),
                                 item.mid(colon + 1));
    }
    // Values left over from an earlier start must not survive a reload.
    Module1::JpegQualitySetting = 7;
    // Values no load would produce, so a load that keeps the old value fails the comparison.
    Module1::AddSharpeningFlag = 5;
    Module1::TifAsRawFlag = 5;
    Module1::HelpDisplayMode = "stale";
    Module1::LoadProgramSettings();
    QCOMPARE(int(Module1::JpegQualitySetting), jpegQuality);
    QCOMPARE(int(Module1::AddSharpeningFlag), sharpening);
    QCOMPARE(int(Module1::TifAsRawFlag), tifAsRaw);
    QCOMPARE(Module1::HelpDisplayMode, helpDisplay);
}

void StartupTest::jpegQualityZeroIsNotLostAtRestart() {
    // Storing 0 raises the session value to 1, and a reload then gives 1 too, not the 100 a stored
    // 0 would load as.
    Module1::StoreJpegQuality(0);
    QCOMPARE(int(Module1::JpegQualitySetting), 1);
    Module1::LoadProgramSettings();
    QCOMPARE(int(Module1::JpegQualitySetting), 1);  // the session and the next start agree
    Module1::StoreJpegQuality(85);
    Module1::LoadProgramSettings();
    QCOMPARE(int(Module1::JpegQualitySetting), 85);
    Module1::StoreJpegQuality(101);
    // A quality above 100 is stored as 100.
    QCOMPARE(ReadRegLong("SavingOptions", "JpegQuality"), 100);
}

void StartupTest::firstStartDefaults() {
    // On this screen a pixel is 15 twips (19200 / 1280), which makes every placement below exact.
    FixedScreen screen({1280, 1024});
    RecordingMain main;
    main.MDIForm_Load();
    QCOMPARE(main.windowTitle(), QString("Velumetric Pro %1.%2.%3")
                                     .arg(BuildInfo::kVersionMajor)
                                     .arg(BuildInfo::kVersionMinor)
                                     .arg(BuildInfo::kVersionPatch));
    // 200 twips / 15 is 13.3 pixels, which gives 13.
    QCOMPARE(main.pos(), QPoint(13, 13));    // 200 twips
    QCOMPARE(main.size(), QSize(960, 768));  // 75 % of the screen
    QVERIFY(!main.isMaximized() && !main.isMinimized());
    QVERIFY(main.isVisible());
    QCOMPARE(main.overviews, 1);
    QVERIFY(main.opened.isEmpty());
    QCOMPARE(int(main.AutoAlignedCount) + main.SemiAutoAlignedCount + main.Open16BitCount, 0);
    QCOMPARE(ReadRegLong("General", "MainLeft"), -1000);  // loading writes nothing
}

void StartupTest::storedPlacementAndOverviewSwitch() {
    FixedScreen screen({1280, 1024});
    // Left 1500 twips / 15 gives x 100, and width 9000 gives 600. A top of 0 and a height of -20
    // are not positive, so the defaults 13 and 768 stay.
    vmtest::storeSetting("General", "MainLeft", 1500);
    vmtest::storeSetting("General", "MainTop", 0);  // not greater than 0: default kept
    vmtest::storeSetting("General", "MainWidth", 9000);
    vmtest::storeSetting("General", "MainHeight", -20);
    vmtest::storeSetting("QuickStart", "Show", "NO");
    {
        RecordingMain main;
        main.MDIForm_Load();
        QCOMPARE(main.pos(), QPoint(100, 13));
        QCOMPARE(main.size(), QSize(600, 768));
        QCOMPARE(main.overviews, 0);
        QVERIFY(closeMainAndWait(main));
    }
    // WindowState 2 starts the window maximised.
    vmtest::storeSetting("General", "WindowState", 2);
    vmtest::storeSetting("QuickStart", "Show", "no");
    RecordingMain main;
    main.MDIForm_Load();
    QVERIFY(main.isMaximized());
    QCOMPARE(main.overviews, 1);  // only the exact text NO switches the overview off
}

void StartupTest::damagedPlacementIsKeptOnTheScreen() {
    FixedScreen screen({1280, 1024});  // 19200 x 15360 twips
    struct Case {
        int32_t left, top, width, height;
        QPoint pos;
        QSize size;
    };
    // A width and height beyond the screen clamp to 1280 x 1024 at 0, 0. A left and top at
    // INT32_MAX pull a 600 x 500 window back to 1280 - 600 = 680 and 1024 - 500 = 524. Left 18000
    // (1200 px) with width 15000 (1000 px) gives x 280, and a height above the screen clamps to
    // 1024 at top 0.
    const Case cases[] = {
        {200, 200, 999999999, 999999999, {0, 0}, {1280, 1024}},
        {2147483647, 2147483647, 9000, 7500, {680, 524}, {600, 500}},
        {18000, 300, 15000, 300000, {280, 0}, {1000, 1024}},
    };
    for (const Case& c : cases) {
        vmtest::storeSetting("General", "MainLeft", c.left);
        vmtest::storeSetting("General", "MainTop", c.top);
        vmtest::storeSetting("General", "MainWidth", c.width);
        vmtest::storeSetting("General", "MainHeight", c.height);
        RecordingMain main;
        main.MDIForm_Load();
        QCOMPARE(main.pos(), c.pos);
        QCOMPARE(main.size(), c.size);
        // Each case closes its window, so the next case starts with no loaded form.
        QVERIFY(closeMainAndWait(main));
    }
}

void StartupTest::commandLineFilesOpenInOrder() {
    // The empty argument opens nothing, and the other two keep their order.
    Module1::ReadCommandLine({"\"/p/b.tif\"", "", "/p/a.jpg"});
    RecordingMain main;
    main.MDIForm_Load();
    QCOMPARE(main.opened, (QStringList{"/p/b.tif", "/p/a.jpg"}));
}

void StartupTest::errorInLoadStopsItWithOneBox() {
    ScriptedMessageBoxes boxes;
    Module1::ReadCommandLine({"/p/a.jpg", "/p/bad.jpg", "/p/c.jpg"});
    RecordingMain main;
    main.throwOn = "/p/bad.jpg";
    main.MDIForm_Load();
    QCOMPARE(main.opened, QStringList{"/p/a.jpg"});
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown[0].text, QString("Error found on loading main form."));
    QCOMPARE(boxes.shown[0].title, QString("Velumetric Error"));
    QCOMPARE(boxes.shown[0].icon, MsgIcon::Critical);
    QVERIFY(main.isVisible());
}

void StartupTest::shutDownWritesPlacementAndFolders() {
    FixedScreen screen({1280, 1024});
    RecordingMain main;
    main.MDIForm_Load();
    // 40, 50 px and 700 x 500 px become 600, 750 and 10500 x 7500 twips when written.
    main.move(40, 50);
    main.resize(700, 500);
    Module1::LastOpenFolder = "/photos/2026/";
    Module1::LastUsedFolder = "/out/";
    QSignalSpy unloaded(&main, &frmMain::unloaded);
    // Exiting through the menu runs the unload handler that writes placement and folders.
    main.mnuFileExit->trigger();
    QCOMPARE(unloaded.size(), 1);
    QVERIFY(!FormRegistry::instance().isLoaded(&main));
    QCOMPARE(ReadRegLong("General", "MainLeft"), 600);
    QCOMPARE(ReadRegLong("General", "MainTop"), 750);
    QCOMPARE(ReadRegLong("General", "MainWidth"), 10500);
    QCOMPARE(ReadRegLong("General", "MainHeight"), 7500);
    QCOMPARE(ReadRegLong("General", "WindowState"), 0);
    QCOMPARE(ReadRegString("General", "LastOpenDir"), QString("/photos/2026/"));
    QCOMPARE(ReadRegString("General", "LastUsedDir"), QString("/out/"));

    // The placement written is the one the next start restores.
    Module1::LastOpenFolder.clear();
    RecordingMain next;
    next.MDIForm_Load();
    QCOMPARE(next.pos(), QPoint(40, 50));
    QCOMPARE(next.size(), QSize(700, 500));
}

void StartupTest::minimisedExitKeepsPlacementButWritesFolders() {
    vmtest::storeSetting("General", "MainLeft", 3000);
    // A minimised exit writes no placement, so the stored MainLeft and WindowState remain and
    // MainTop stays unwritten. The folders are still written.
    vmtest::storeSetting("General", "WindowState", 2);
    RecordingMain main;
    main.MDIForm_Load();
    main.showMinimized();
    QVERIFY(main.isMinimized());
    Module1::LastOpenFolder = "/in/";
    Module1::LastUsedFolder = "/used/";
    QVERIFY(closeMainAndWait(main));
    QCOMPARE(ReadRegLong("General", "MainLeft"), 3000);
    QCOMPARE(ReadRegLong("General", "WindowState"), 2);
    QCOMPARE(ReadRegLong("General", "MainTop"), 0);  // never written
    QCOMPARE(ReadRegString("General", "LastOpenDir"), QString("/in/"));
    QCOMPARE(ReadRegString("General", "LastUsedDir"), QString("/used/"));
}

void StartupTest::noOpenedFileWritesNoFolders() {
    RecordingMain main;
    main.MDIForm_Load();
    Module1::LastOpenFolder.clear();
    // With no open folder, neither folder is written, not even the set LastUsedFolder, while the
    // placement is.
    Module1::LastUsedFolder = "/saved/here/";
    QVERIFY(closeMainAndWait(main));
    QCOMPARE(ReadRegString("General", "LastUsedDir"), QString());
    QCOMPARE(ReadRegString("General", "LastOpenDir"), QString());
    QVERIFY(ReadRegLong("General", "MainWidth") > 0);
}

void StartupTest::documentVetoCancelsTheShutDown() {
    RecordingMain main;
    main.MDIForm_Load();
    Module1::LastOpenFolder = "/in/";
    auto* saved = addChild(main, new TestDocument("Form1", 8));
    // The kind argument 2 sets isResult; refuseClose makes this document ignore its close event.
    auto* unsaved = addChild(main, new TestDocument("frmHDRI", 32, 2));
    unsaved->refuseClose = true;
    QPointer<TestDocument> savedGuard(saved);
    QSignalSpy unloaded(&main, &frmMain::unloaded);

    // A refused close makes the wait report failure; the unload handler has not run, so nothing
    // was written yet.
    QVERIFY(!closeMainAndWait(main));
    QCOMPARE(unloaded.size(), 0);
    // The refusing document was asked exactly once.
    QCOMPARE(unsaved->closeRequests, 1);
    QVERIFY(FormRegistry::instance().isLoaded(&main));
    QVERIFY(FormRegistry::instance().isLoaded(unsaved));
    QVERIFY(main.isVisible());
    QCOMPARE(ReadRegLong("General", "MainLeft"), -1000);  // the unload handler did not run
    QCOMPARE(ReadRegString("General", "LastOpenDir"), QString());

    unsaved->refuseClose = false;
    QVERIFY(closeMainAndWait(main));
    QCOMPARE(unloaded.size(), 1);
    QCOMPARE(ReadRegString("General", "LastOpenDir"), QString("/in/"));
    // Deferred deletes are processed here, so the document closed with the main window is
    // destroyed and its guard turns null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(savedGuard.isNull());
}

void StartupTest::shutDownSurvivesAWindowClosingAnother() {
    RecordingMain main;
    main.MDIForm_Load();
    auto* image = addChild(main, new TestDocument("frmHDRI", 32, 2));
    auto* follower = addChild(main, new TestDocument("Form1", 8));
    QMdiSubWindow* followerFrame = main.mdiArea()->subWindowList().last();
    // Closing the image deletes the follower's frame during the shut-down walk; one unloaded
    // signal shows the walk still finished.
    image->onClose = [followerFrame] { delete followerFrame; };
    QSignalSpy unloaded(&main, &frmMain::unloaded);
    QVERIFY(closeMainAndWait(main));
    QCOMPARE(unloaded.size(), 1);
    Q_UNUSED(follower);
}

void StartupTest::shutDownUnloadsTheFirstBatchWindowOnly() {
    RecordingMain main;
    main.MDIForm_Load();
    TestForm convert("frmConvert");
    TestForm batch("frmBatch");
    convert.show();
    batch.show();
    // The shut-down unloads frmConvert but leaves frmBatch loaded, so the test removes frmBatch
    // itself to satisfy cleanup.
    QVERIFY(closeMainAndWait(main));
    QVERIFY(!FormRegistry::instance().isLoaded(&convert));
    QVERIFY(!convert.isVisible());
    QVERIFY(FormRegistry::instance().isLoaded(&batch));
    FormRegistry::instance().remove(&batch);
}

void StartupTest::smallModuleProcedures() {
    QCOMPARE(Module1::MaxLong(3, -4), 3);
    QCOMPARE(Module1::MaxLong(-4, 3), 3);
    QCOMPARE(Module1::MaxLong(5, 5), 5);
    // TrimAtNul cuts at the first NUL, so a leading NUL gives an empty text.
    QCOMPARE(Module1::TrimAtNul(QString("abc") + QChar(0) + "def"), QString("abc"));
    QCOMPARE(Module1::TrimAtNul("abc"), QString("abc"));
    QCOMPARE(Module1::TrimAtNul(QString(QChar(0))), QString());
}

// The standard buttons of every message box follow the program's language.
void StartupTest::standardButtonsSpeakGerman() {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!QFile::exists(folder + QStringLiteral("/qtbase_de.qm")))
        QSKIP("Qt's German translations are not installed");
    QVERIFY(Module1::InstallQtTranslations());
    QVERIFY(Module1::InstallQtTranslations());  // a second start-up step installs nothing more
    QMessageBox box(QMessageBox::NoIcon, QString(), QString(),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    // The '&' is removed because it only marks the keyboard shortcut.
    auto label = [&](QMessageBox::StandardButton b) { return box.button(b)->text().remove(u'&'); };
    QCOMPARE(label(QMessageBox::Yes), QStringLiteral("Ja"));
    QCOMPARE(label(QMessageBox::No), QStringLiteral("Nein"));
    QCOMPARE(label(QMessageBox::Cancel), QStringLiteral("Abbrechen"));
}

// Every window shows the program's own icon, in each size of the icon
// theme, where Qt would show its logo; the desktop shows it under the
// installed desktop entry.
void StartupTest::windowsShowTheProgramsIcon() {
    Module1::InstallWindowIcon();
    const QIcon icon = QApplication::windowIcon();
    const QList<QSize> sizes = icon.availableSizes();
    // Every size of the icon theme must be present, and a failure names the size that is missing.
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
        QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));
    // The rounded tile: a transparent corner, an opaque middle.
    const QImage image = icon.pixmap(QSize(48, 48), 1.0).toImage();
    QCOMPARE(image.size(), QSize(48, 48));
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(image.pixel(24, 24)), 255);
    QCOMPARE(QGuiApplication::desktopFileName(), QString(BuildInfo::kDesktopId));

    FixedScreen screen({1280, 1024});
    frmMain main;
    QMdiSubWindow* child = main.mdiArea()->addSubWindow(new QWidget);
    // Compared by cache key: the main window and a child window both carry the application icon
    // installed above.
    QCOMPARE(main.windowIcon().cacheKey(), icon.cacheKey());
    QCOMPARE(child->windowIcon().cacheKey(), icon.cacheKey());
    // The child window is deleted before main goes out of scope.
    delete child;
}

// When no thread can start, the box says in German which of the two limits
// the system enforces ran short: both refuse a thread the same way.
void StartupTest::cannotStartNamesWhatRanShort_data() {
    QTest::addColumn<int>("shortage");
    QTest::addColumn<QString>("named");
    QTest::newRow("address space") << int(Shortage::AddressSpace)
                                   << QStringLiteral(
                                          "denn der Speicher, den das Programm belegen darf, ist "
                                          "erschöpft (Grenze des Adressraums).");
    QTest::newRow("processes") << int(Shortage::Processes)
                               << QStringLiteral(
                                      "denn die Zahl der Prozesse, die dieser Benutzer starten "
                                      "darf, ist erreicht.");
}

void StartupTest::cannotStartNamesWhatRanShort() {
    QFETCH(int, shortage);
    QFETCH(QString, named);
    // The sanitizer's reserved shadow memory leaves no address-space limit to set, so this row is
    // skipped.
    if (Shortage(shortage) == Shortage::AddressSpace && vmtest::kSanitizer)
        QSKIP("the sanitizer's shadow memory leaves no address-space limit to set");
    VM_SKIP_WITHOUT_THREADED_FORK();  // the child tries to start a thread
    QString text;
    // Fails with the message when the child did not end; otherwise text holds what the child
    // wrote.
    VM_CHILD_WAITED(cannotStartTextUnder(Shortage(shortage), text), "the child under the limit did not end");
    // Empty text means the child never reached the failing thread start.
    if (text.isEmpty()) QSKIP("the limit could not be set here, or did not keep threads from starting");
    // Both rows share one opening, and the named reason completes the sentence.
    QCOMPARE(text, QStringLiteral("Velumetric Pro kann nicht starten: Es lässt sich kein Thread starten, ") +
                       named);
}

QTEST_MAIN(StartupTest)
#include "startup_test.moc"
