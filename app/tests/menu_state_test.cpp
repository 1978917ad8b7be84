/*
 * Checks which items of the main window's menus are on, checked or reachable by key for given sets
 * of child windows, by calling frmMain's menu handlers directly or emitting aboutToShow. Each test
 * function gets a fresh, shown main window over a removed settings file from init, and opens test
 * windows through open. It then reads the actions' states. cleanup destroys the main window and
 * the loose forms and requires the form registry to be empty afterwards. Data-driven functions
 * take their rows from the matching _data function, with Window and State as column types.
 */
#include <QAction>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QtTest>
#include <memory>

#include "frame/settings_store.h"
#include "hang_guard.h"
#include "stored_settings.h"
#include "test_windows.h"

using vm::platform::FormRegistry;

namespace {

struct Window {
    // The form's name picks the test class in open, and frmTM, frmViewer and frmBatch stay out of
    // the MDI area.
    const char* name;
    // Bits per sample, handed to TestDocument; TestForm ignores it, so rows write 0 there.
    int bps;
    // Handed to TestDocument as its third argument; rows with "tone-mapped" in their name use 5.
    int kind;
};

// The item states a scenario checks, by item name; "zoom" stands for the
// four zoom items.
struct State {
    QString name;
    // Whether the item is expected enabled; a row checks only the items it lists, and items it
    // does not list may be in any state.
    bool on;
};
using States = QList<State>;

QAction* item(frmMain& main, const QString& name) {
    // Only zoom[1] is looked up; statesForTheActiveWindow then requires zoom[2] to zoom[4] to
    // match it.
    if (name == "zoom") return main.zoom[1];
    for (QAction* a : main.findChildren<QAction*>())
        if (a->objectName() == name) return a;
    // No item of that name: callers verify the pointer before using it.
    return nullptr;
}

}  // namespace

// Lets QTest data columns hold QList<Window> and States values.
Q_DECLARE_METATYPE(Window)
Q_DECLARE_METATYPE(State)

class MenuStateTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        // Removed before the main window is built, so settings stored by an earlier test, such as
        // EnableUndo, do not carry over.
        QFile::remove(RegistrySetting::SettingsFilePath());
        main_ = std::make_unique<frmMain>();
        main_->show();
    }
    void cleanup() {
        // The main window goes first, taking its MDI child windows with it; forms_ then holds only
        // the forms kept out of the MDI area.
        main_.reset();
        forms_.clear();
        // Every form must have left the registry when destroyed; a form still counted here would
        // skew the next test's image counts and menu states.
        QCOMPARE(FormRegistry::instance().count(), 0);
    }

    void statesAtStart();
    void statesForTheActiveWindow_data();
    void statesForTheActiveWindow();
    void generateHdrWaitsForTheFirstDropDown();
    void shortcutsApplyTheirMenusRulesFirst_data();
    void shortcutsApplyTheirMenusRulesFirst();
    void keysHaveOneOwnerInsideAnImageWindow();
    void viewerCheckMarkFollowsTheViewer();
    void toneMappingDialogAloneStopsTheHdrMenu();
    void undoToneMappingFollowsTheSetting();
    void menusRecomputeWhenTheyDropDown();
    void countingImages();
    void windowMenuListsTheChildWindows();
    void memoryNeed_data();
    void memoryNeed();

private:
    // Loads the windows; the one at index `active` is the active child
    // (-1: none). Names beginning "frm" other than frmHDRI and frmFirstScreen
    // are loaded but not shown as child windows.
    void open(const QList<Window>& windows, int active) {
        // Stays null when `active` is -1 or names a form kept out of the MDI area, so the
        // setActiveSubWindow below leaves no active child.
        QMdiSubWindow* activeFrame = nullptr;
        for (int i = 0; i < windows.size(); ++i) {
            const QString name = windows[i].name;
            QWidget* form;
            // These names get a plain TestForm, and every other name gets a TestDocument carrying
            // bps and kind.
            if (name == "frmFirstScreen" || name == "frmViewer" || name == "frmTM" || name == "frmBatch")
                form = new TestForm(name);
            else
                form = new TestDocument(name, windows[i].bps, windows[i].kind);
            if (name == "frmTM" || name == "frmViewer" || name == "frmBatch") {
                // Owned here and never added to the MDI area: such a form is loaded, but no child
                // window.
                forms_.emplace_back(form);
                continue;
            }
            QMdiSubWindow* frame = main_->mdiArea()->addSubWindow(form);
            frame->show();
            if (i == active) activeFrame = frame;
        }
        // Called even with null, so the active child is exactly the one chosen and not whichever
        // frame was shown last.
        main_->mdiArea()->setActiveSubWindow(activeFrame);
    }

    void dropDownAll() {
        // Runs each menu's drop-down handler in turn, so item states are computed as if every menu
        // had been opened. The Window menu is not among them.
        main_->mnuFile_Click();
        main_->mnuCombine_Click();
        main_->mnuHDRI_Click();
        main_->mnuTools_Click();
        main_->mnuView_Click();
    }

    std::unique_ptr<frmMain> main_;
    // Forms kept outside the MDI area; clearing this unloads them, as
    // viewerCheckMarkFollowsTheViewer relies on.
    std::vector<std::unique_ptr<QWidget>> forms_;
};

void MenuStateTest::statesAtStart() {
    // Items off with nothing open; every other visible named item must be on.
    const QStringList off = {"mnuFileClose",   "mnuCloseAll",   "mnuFileSaveAs",     "mnuImageProperties",
                             "mnuAverage",     "mnuFast",       "mnuUeck",           "mnuGauss",
                             "mnuBlending",    "mnuViewer",     "mnuHDRIAdjustView", "mnuHDRIExposureDown",
                             "mnuGenerateHDR", "mnuTM",         "mnuUndoTM",         "mnuSaveSettings",
                             "mnuLargeFile",   "mnuHistHDR",    "mnuComp16",         "mnuCrop",
                             "mnuResize",      "mnuRotate",     "mnuRotate90",       "mnuRotate270",
                             "mnuSharpen",     "mnuBrightness", "mnuAlignMain",      "mnuUndoAlign",
                             "mnuUnwrap",      "zoom",          "mnuHistogram",      "mnuCompareHisto"};
    int items = 0;
    for (QAction* a : main_->findChildren<QAction*>()) {
        // Separators and unnamed actions are neither counted nor checked.
        if (a->isSeparator() || a->objectName().isEmpty()) continue;
        ++items;
        if (!a->isVisible()) continue;  // online help in a build that names no page
        // Holds both ways: an item in the list must be off, and an item not in it must be on.
        QVERIFY2(a->isEnabled() != off.contains(a->objectName()), qPrintable(a->objectName()));
    }
    QCOMPARE(items, 61);  // the 53 items (four of them zoom) and the 8 menus
    QCOMPARE(main_->mnuFile->title(), QString("&Datei"));
    // A doubled ampersand shows as one literal "&", while "&2" makes 2 the mnemonic.
    QCOMPARE(main_->mnuFast->text(), QString("Lichter && Schatten - &2 Bilder"));
    QCOMPARE(main_->mnuGenerateHDR->shortcut(), QKeySequence("Ctrl+G"));
    QCOMPARE(main_->mnuHDRIExposureUp->shortcut(), QKeySequence(Qt::Key_F12));
    QCOMPARE(main_->zoom[4]->text(), QString("Ursprüngliche Größe"));
    QCOMPARE(main_->zoom[4]->shortcut(), QKeySequence(Qt::Key_F6));
    // The zoom items carry an index in their data; zoom[3] carries 3.
    QCOMPARE(main_->zoom[3]->data().toInt(), 3);
}

void MenuStateTest::statesForTheActiveWindow_data() {
    QTest::addColumn<QList<Window>>("windows");
    QTest::addColumn<int>("active");
    QTest::addColumn<States>("states");

    // File items shared by several rows: on whenever an image window or a loaded viewer is present
    // in these rows, off for the overview alone or nothing open.
    const States fileOn = {
        {"mnuFileSaveAs", true}, {"mnuFileClose", true}, {"mnuCloseAll", true}, {"mnuImageProperties", true}};
    const States fileOff = {{"mnuFileSaveAs", false},
                            {"mnuFileClose", false},
                            {"mnuCloseAll", false},
                            {"mnuImageProperties", false}};

    QTest::newRow("one 8-bit image")
        << QList<Window>{{"Form1", 8, 0}} << 0
        << fileOn + States{{"mnuAverage", false},   {"mnuFast", false},         {"mnuUeck", false},
                           {"mnuGauss", false},     {"mnuBlending", false},     {"mnuAlignMain", false},
                           {"mnuAlignAuto", false}, {"mnuAlign", false},        {"mnuCrop", true},
                           {"mnuResize", true},     {"mnuRotate", true},        {"mnuRotate90", true},
                           {"mnuRotate270", true},  {"mnuUnwrap", true},        {"mnuSharpen", true},
                           {"mnuBrightness", true}, {"mnuComp16", false},       {"zoom", true},
                           {"mnuHistogram", true},  {"mnuCompareHisto", false}, {"mnuTM", false},
                           {"mnuLargeFile", false}, {"mnuGenerateHDR", true}};
    // The second window is active. With two 16-bit images, the two-image commands such as
    // mnuAverage and mnuAlignMain are on, while the single-image row above has them off.
    QTest::newRow("two 16-bit images")
        << QList<Window>{{"Form1", 16, 0}, {"Form1", 16, 0}} << 1
        << States{{"mnuAverage", true},   {"mnuFast", true},      {"mnuUeck", true},
                  {"mnuGauss", true},     {"mnuBlending", false}, {"mnuComp16", true},
                  {"mnuAlignMain", true}, {"mnuAlignAuto", true}, {"mnuAlign", true},
                  {"mnuTM", true},        {"mnuViewer", false},   {"mnuCompareHisto", true}};
    // The overview itself is active, so the file and zoom items go off while the two-image
    // commands stay on.
    QTest::newRow("two 16-bit images, overview active")
        << QList<Window>{{"Form1", 16, 0}, {"Form1", 16, 0}, {"frmFirstScreen", 0, 0}} << 2
        << fileOff + States{{"mnuBlending", true}, {"mnuAverage", true},   {"mnuCrop", false},
                            {"mnuComp16", false},  {"mnuAlignMain", true}, {"zoom", false},
                            {"mnuTM", false},      {"mnuUndoTM", false}};
    QTest::newRow("HDR image") << QList<Window>{{"frmHDRI", 32, 2}} << 0
                               << fileOn + States{{"mnuTM", true},
                                                  {"mnuViewer", true},
                                                  {"mnuHDRIAdjustView", true},
                                                  {"mnuHDRIExposureUp", true},
                                                  {"mnuHDRIExposureDown", true},
                                                  {"mnuHistHDR", true},
                                                  {"mnuSaveSettings", false},
                                                  {"mnuUndoTM", false},
                                                  {"mnuLargeFile", false},
                                                  {"mnuSharpen", false},
                                                  {"mnuBrightness", false},
                                                  {"mnuCrop", true},
                                                  {"mnuComp16", false},
                                                  {"mnuAverage", false},
                                                  {"zoom", true},
                                                  {"mnuHistogram", false},
                                                  {"mnuCompareHisto", false}};
    QTest::newRow("tone-mapped HDR window")
        << QList<Window>{{"frmHDRI", 8, 5}} << 0
        << States{{"mnuTM", false},     {"mnuSaveSettings", true}, {"mnuUndoTM", true},
                  {"mnuViewer", false}, {"mnuHistHDR", false},     {"mnuSharpen", true}};
    QTest::newRow("tone-mapped 16-bit image")
        << QList<Window>{{"Form1", 16, 5}} << 0
        << States{{"mnuTM", true}, {"mnuSaveSettings", true}, {"mnuUndoTM", true}, {"mnuComp16", true}};
    // Same kind as the tone-mapped rows above, but a Form6 window: its tone-mapping settings stay
    // off.
    QTest::newRow("tone-mapped blending result")
        << QList<Window>{{"Form6", 8, 5}} << 0 << States{{"mnuSaveSettings", false}, {"mnuUndoTM", false}};
    QTest::newRow("only the overview")
        << QList<Window>{{"frmFirstScreen", 0, 0}} << 0
        << fileOff + States{{"mnuAverage", false},   {"mnuBlending", false},  {"mnuCrop", false},
                            {"mnuSharpen", false},   {"mnuAlignMain", false}, {"zoom", false},
                            {"mnuHistogram", false}, {"mnuLargeFile", true},  {"mnuGenerateHDR", true},
                            {"mnuTM", false}};
    QTest::newRow("nothing open") << QList<Window>{} << -1
                                  << fileOff + States{{"mnuLargeFile", true}, {"mnuGenerateHDR", true},
                                                      {"zoom", false},        {"mnuCrop", false},
                                                      {"mnuTM", false},       {"mnuUndoTM", false}};
    QTest::newRow("image and intensive result")
        << QList<Window>{{"Form1", 8, 0}, {"Form11", 8, 4}} << 1
        << States{{"mnuCompareHisto", true}, {"mnuAverage", false}, {"mnuAlignMain", false}};
    QTest::newRow("image and untouched HDR: nothing to compare")
        << QList<Window>{{"Form1", 8, 0}, {"frmHDRI", 32, 2}} << 0 << States{{"mnuCompareHisto", false}};
    QTest::newRow("two images and an HDR, the HDR active: no 8-bit histograms")
        << QList<Window>{{"Form1", 8, 0}, {"Form1", 8, 0}, {"frmHDRI", 32, 2}} << 2
        << States{{"mnuHistogram", false}, {"mnuCompareHisto", false}, {"zoom", true}};
    QTest::newRow("image and tone-mapped HDR compare")
        << QList<Window>{{"Form1", 8, 0}, {"frmHDRI", 8, 5}} << 0 << States{{"mnuCompareHisto", true}};
    // No active child, yet the file items are on while a viewer is loaded outside the MDI area.
    QTest::newRow("no active window but a loaded viewer")
        << QList<Window>{{"frmViewer", 0, 0}} << -1
        << fileOn + States{{"mnuLargeFile", false}, {"mnuTM", false}, {"zoom", false}, {"mnuCrop", false}};
}

void MenuStateTest::statesForTheActiveWindow() {
    QFETCH(QList<Window>, windows);
    QFETCH(int, active);
    QFETCH(States, states);
    open(windows, active);
    // Every handler runs before any state is read, because some items, such as mnuGenerateHDR, are
    // set only by a particular menu's handler.
    dropDownAll();
    // std::as_const keeps the range-for from detaching the fetched list.
    for (const auto& [name, enabled] : std::as_const(states)) {
        QAction* a = item(*main_, name);
        QVERIFY2(a, qPrintable(name));
        QVERIFY2(a->isEnabled() == enabled,
                 qPrintable(name + (enabled ? " should be on" : " should be off")));
    }
    // "zoom" checked only zoom[1]; this covers the other three.
    for (int i = 2; i <= 4; ++i) QCOMPARE(main_->zoom[i]->isEnabled(), main_->zoom[1]->isEnabled());
}

void MenuStateTest::generateHdrWaitsForTheFirstDropDown() {
    open({{"Form1", 8, 0}, {"Form1", 8, 0}}, 0);
    main_->mnuFile_Click();
    main_->mnuTools_Click();
    // With two images open, neither the File nor the Tools handler turns mnuGenerateHDR on; it was
    // off from the start.
    QVERIFY(!main_->mnuGenerateHDR->isEnabled());
    main_->mnuHDRI_Click();
    QVERIFY(main_->mnuGenerateHDR->isEnabled());
}

void MenuStateTest::viewerCheckMarkFollowsTheViewer() {
    open({{"frmHDRI", 32, 2}, {"frmViewer", 0, 0}}, 0);
    // Set by hand first, so the assertions below see what the handler itself leaves.
    main_->mnuViewer->setChecked(true);
    main_->mnuHDRI_Click();
    QVERIFY(main_->mnuViewer->isChecked());
    // Destroys the frmViewer form, and the next HDRI drop-down must then clear the check mark.
    forms_.clear();  // the viewer unloads
    main_->mnuHDRI_Click();
    QVERIFY(!main_->mnuViewer->isChecked());
}

void MenuStateTest::toneMappingDialogAloneStopsTheHdrMenu() {
    open({{"frmTM", 0, 0}}, -1);
    main_->mnuViewer->setChecked(true);
    // Turned on first, so the assertions show the handler turning them off rather than their start
    // state.
    main_->mnuTM->setEnabled(true);
    main_->mnuUndoTM->setEnabled(true);
    main_->mnuHDRI_Click();
    QVERIFY(!main_->mnuTM->isEnabled());
    QVERIFY(!main_->mnuUndoTM->isEnabled());
    QVERIFY(!main_->mnuLargeFile->isEnabled());
    QVERIFY2(main_->mnuViewer->isChecked(), "the handler stopped before the check mark");
}

void MenuStateTest::undoToneMappingFollowsTheSetting() {
    open({{"frmHDRI", 8, 5}}, 0);
    const struct {
        const char* text;
        bool undo;
    } cases[] = {{"NO", false}, {"no", true}, {"YES", true}, {"", true}};
    for (const auto& c : cases) {
        vmtest::storeSetting("ToneMapping", "EnableUndo", c.text);
        main_->mnuHDRI_Click();
        QVERIFY2(main_->mnuUndoTM->isEnabled() == c.undo, c.text);
        // Stays on for every value of the setting with this tone-mapped HDR window active.
        QVERIFY(main_->mnuSaveSettings->isEnabled());
    }
}

void MenuStateTest::menusRecomputeWhenTheyDropDown() {
    open({{"Form1", 8, 0}}, 0);
    emit main_->mnuFile->aboutToShow();
    QVERIFY(main_->mnuFileSaveAs->isEnabled());
    emit main_->mnuView->aboutToShow();
    QVERIFY(main_->zoom[1]->isEnabled());
    // Closing the window changes nothing until the menu drops down again.
    main_->mdiArea()->closeAllSubWindows();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(main_->mnuFileSaveAs->isEnabled());
    emit main_->mnuFile->aboutToShow();
    QVERIFY(!main_->mnuFileSaveAs->isEnabled());
}

void MenuStateTest::countingImages() {
    open({{"Form1", 16, 0}, {"frmHDRI", 16, 0}, {"Form1", 8, 0}, {"Form1", 16, 301}, {"Form6", 16, 0}}, 0);
    // Preset to a value no row yields, so the comparisons show the count being overwritten, not
    // added to.
    main_->Open16BitCount = 9;
    // Of these five windows CountImages reports 3, and 2 as 16-bit; Count16BitImages alone must
    // give the same 2.
    QCOMPARE(int(main_->CountImages()), 3);
    QCOMPARE(int(main_->Open16BitCount), 2);
    main_->Open16BitCount = 9;
    main_->Count16BitImages();
    QCOMPARE(int(main_->Open16BitCount), 2);
    QVERIFY(main_->HasDocuments());
}

void MenuStateTest::windowMenuListsTheChildWindows() {
    open({{"Form1", 8, 0}, {"frmHDRI", 32, 2}}, 1);
    QList<QMdiSubWindow*> frames = main_->mdiArea()->subWindowList();
    // An ampersand in a title has to appear doubled in the menu text, or it would become a
    // mnemonic.
    frames[0]->setWindowTitle("a & b.jpg | 50% | ");
    for (int round = 0; round < 2; ++round) {  // the list is rebuilt, not appended to
        emit main_->mnuWindow->aboutToShow();
        const QList<QAction*> actions = main_->mnuWindow->actions();
        // Four fixed items, one separator, then one item per child window.
        QCOMPARE(actions.size(), 4 + 1 + 2);
        QVERIFY(actions[4]->isSeparator());
        // Window items are numbered "&1", "&2" in MDI order, so the digit is the mnemonic.
        QCOMPARE(actions[5]->text(), QString("&1 a && b.jpg | 50% | "));
        QCOMPARE(actions[6]->text(), QString("&2 frmHDRI"));
        QVERIFY(!actions[5]->isChecked());
        // Only the active child (index 1, frmHDRI) carries the check mark.
        QVERIFY(actions[6]->isChecked());
    }
    // Choosing a window's item makes it the current subwindow.
    main_->mnuWindow->actions()[5]->trigger();
    QCOMPARE(main_->mdiArea()->currentSubWindow(), frames[0]);
}

void MenuStateTest::memoryNeed_data() {
    QTest::addColumn<QList<Window>>("windows");
    // The kind argument passed to CheckMemoryNeed; the row names call 3 intensive, 0 average and 2
    // two-image, and 9 is a kind no other row uses.
    QTest::addColumn<int>("kind");
    // The value CheckMemoryNeed must return for the row.
    QTest::addColumn<int>("need");
    // Window sizes: every Form1 here is 6000 x 4000 RGB (72 MB at 8 bits).
    const Window img8{"Form1", 8, 0};
    const Window img16{"Form1", 16, 0};
    const Window hdr{"frmHDRI", 32, 2};
    QTest::newRow("intensive, one 8-bit") << QList<Window>{img8} << 3 << 0;        // 360 MB
    QTest::newRow("intensive, two 8-bit") << QList<Window>{img8, img8} << 3 << 1;  // 504 MB
    QTest::newRow("average, two 8-bit") << QList<Window>{img8, img8} << 0 << 0;    // 360 MB
    QTest::newRow("two-image, two 8-bit") << QList<Window>{img8, img8} << 2 << 0;  // 432 MB
    QTest::newRow("HDR windows not counted") << QList<Window>{img8, hdr, hdr} << 3 << 0;
    QTest::newRow("unknown kind") << QList<Window>{img8, img8, img8} << 9 << 0;  // 432 MB
    // Thirty 16-bit images of 144 MB each (6000 × 4000 × 3 × 2 bytes) come to 4320 MB, above 2^32
    // bytes (about 4295 MB). A total held in 32 bits would wrap to about 25 MB; this row expects
    // 1.
    QTest::newRow("over 4 GB, no wrap")
        << QList<Window>{img16, img16, img16, img16, img16, img16, img16, img16, img16, img16,
                         img16, img16, img16, img16, img16, img16, img16, img16, img16, img16,
                         img16, img16, img16, img16, img16, img16, img16, img16, img16, img16}
        << 0 << 1;
    QTest::newRow("nothing open") << QList<Window>{} << 3 << 0;
}

void MenuStateTest::memoryNeed() {
    QFETCH(QList<Window>, windows);
    QFETCH(int, kind);
    QFETCH(int, need);
    // No active child: the need depends only on the windows open.
    open(windows, -1);
    // Runs after open, since the forms register themselves as they are built; every TestDocument,
    // frmHDRI included, gets 6000 × 4000.
    for (QWidget* form : FormRegistry::instance().forms())
        if (auto* doc = dynamic_cast<TestDocument*>(form)) {
            doc->iMax = 6000;
            doc->jMax = 4000;
        }
    QCOMPARE(main_->CheckMemoryNeed(kind), need);
}

// A shortcut acts as its item would once its menu had dropped down, though
// no menu has been opened yet.
void MenuStateTest::shortcutsApplyTheirMenusRulesFirst_data() {
    QTest::addColumn<int>("images");  // open 8-bit image windows, the first active
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QString>("item");
    QTest::addColumn<bool>("acts");
    // Each row's key sequence is pressed with no menu dropped down first, so the item is enabled
    // only if its shortcut applies the menu's rules itself.
    QTest::newRow("generate HDR, nothing open") << 0 << QKeySequence("Ctrl+G") << "mnuGenerateHDR" << true;
    QTest::newRow("save as, an image open") << 1 << QKeySequence("Ctrl+S") << "mnuFileSaveAs" << true;
    QTest::newRow("save as, nothing open") << 0 << QKeySequence("Ctrl+S") << "mnuFileSaveAs" << false;
    QTest::newRow("average, two images") << 2 << QKeySequence("Ctrl+A") << "mnuAverage" << true;
    QTest::newRow("average, one image") << 1 << QKeySequence("Ctrl+A") << "mnuAverage" << false;
    QTest::newRow("zoom in, an image open") << 1 << QKeySequence("F8") << "zoom" << true;
    QTest::newRow("HDR histogram of an 8-bit image") << 1 << QKeySequence("Ctrl+H") << "mnuHistHDR" << false;
    QTest::newRow("align automatically, two images") << 2 << QKeySequence("Ctrl+L") << "mnuAlignAuto" << true;
}

void MenuStateTest::shortcutsApplyTheirMenusRulesFirst() {
    QFETCH(int, images);
    QFETCH(QKeySequence, keys);
    QFETCH(QString, item);
    QFETCH(bool, acts);
    QList<Window> windows;
    for (int i = 0; i < images; ++i) windows.append({"Form1", 8, 0});
    open(windows, images > 0 ? 0 : -1);
    main_->activateWindow();
    // Shortcuts reach the main window's actions only while it is the active window; without this
    // the key press would go nowhere.
    QVERIFY2(QTest::qWaitForWindowActive(main_.get(), vmtest::kSignMs),
             "the main window did not become active");
    QAction* action = ::item(*main_, item);
    QVERIFY(action);
    // Cuts the item from the main window's slots, so no command runs, while triggered is still
    // emitted and counted.
    action->disconnect(main_.get());  // the command itself is not under test
    QSignalSpy triggered(action, &QAction::triggered);
    QTest::keySequence(main_.get(), keys);
    // A disabled action emits nothing: zero triggers when the menu's rules turn the item off.
    QCOMPARE(triggered.size(), acts ? 1 : 0);
}

// With the keyboard in an image window, every key reaches one action: the
// window's own menu (whose Close is Ctrl+W on some desktops) leaves the keys
// of the menu table to the main window, and Ctrl+W closes the window as
// File > Close does instead of being an ambiguous key that does nothing.
void MenuStateTest::keysHaveOneOwnerInsideAnImageWindow() {
    open({{"Form1", 8, 0}, {"Form1", 8, 0}}, 1);
    main_->activateWindow();
    QVERIFY2(QTest::qWaitForWindowActive(main_.get(), vmtest::kSignMs),
             "the main window did not become active");
    // The second image, made active by open.
    QMdiSubWindow* frame = main_->mdiArea()->activeSubWindow();
    QVERIFY(frame && frame->systemMenu());
    // The keys are sent from inside the image window, whose frame holds its own system menu with
    // its own shortcuts.
    frame->widget()->setFocus();
    QCOMPARE(QApplication::focusWidget(), frame->widget());

    // What a key can reach from there: the menus' items, and the actions of
    // the focus and the widgets around it up to the main window (the frame
    // holds its system menu's).
    QList<QAction*> reachable = main_->menuBar()->findChildren<QAction*>();
    // Walks from the focus up to the main window, gathering each widget's actions, the frame's
    // system-menu actions among them.
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) reachable << w->actions();
    QMap<QKeySequence, QStringList> owners;
    for (const QAction* action : reachable)
        for (const QKeySequence& keys : action->shortcuts())
            owners[keys] << (action->objectName().isEmpty() ? action->text() : action->objectName());
    for (auto it = owners.cbegin(); it != owners.cend(); ++it)
        QVERIFY2(it.value().size() == 1, qPrintable(it.key().toString() + ": " + it.value().join(", ")));
    QVERIFY(owners.contains(QKeySequence(Qt::CTRL | Qt::Key_W)));

    QTest::keySequence(QApplication::focusWidget(), QKeySequence(Qt::CTRL | Qt::Key_W));
    // Closing goes through deferred delete; flushing it makes the subwindow list show the closed
    // window gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // One of the two images is left, so Ctrl+W closed exactly the window that had the focus.
    QCOMPARE(main_->mdiArea()->subWindowList().size(), 1);
}

// Creates the application object and runs each test function between init and cleanup.
QTEST_MAIN(MenuStateTest)
#include "menu_state_test.moc"
