#pragma once
// The main window: a multiple-document window with the menu bar. It keeps
// no document list of its own; it looks at the active child window and
// walks the loaded forms.
#include <QMainWindow>
#include <QTimer>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "documents/Form1.h"
#include "frame/unreadable_files.h"
#include "picture_access.h"

class QAction;
class QMdiArea;
class QMenu;
class QMdiSubWindow;
class Form10;
class ImageDocument;
class frmHDRI;

class QKeySequence;

class frmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit frmMain(QWidget* parent = nullptr);
    ~frmMain() override;

    QMdiArea* mdiArea() const { return mdiArea_; }
    // The active child window's form, or nullptr.
    QWidget* ActiveForm() const;

    // Start-up and shut-down.
    void MDIForm_Load();
    void MDIForm_Unload();
    void mnuFileExit_Click();

    // Drop-down handlers: recompute the item states before a menu shows,
    // and before a shortcut of one of its items acts.
    void mnuFile_Click();
    void mnuCombine_Click();
    void mnuHDRI_Click();
    void mnuTools_Click();
    void mnuView_Click();

    // Document counting.
    bool HasDocuments() const;
    int16_t CountImages();
    void Count16BitImages();
    int32_t CheckMemoryNeed(int32_t kind) const;
    // The large-image warning before an operation of that kind: true to go
    // on (no warning needed, or Yes), false when the user chose No.
    bool ConfirmLargeImages(int32_t kind);

    // HDR > Generate HDR: the bracket loader, the exposure values when the
    // bracket has none, the merge options, then the merge in a new HDR window.
    void mnuGenerateHDR_Click();

    // File > Open: the open-image dialog, then every chosen file.
    void mnuFileOpen_Click();
    // Files dropped on the main window, in the drop's order (full paths).
    void MDIForm_OLEDragDrop(const QStringList& files);
    // File > Save As of the active image window.
    void mnuFileSaveAs_Click();

    // The HDR viewer beside an HDR window, and the display exposure.
    void ShowHDRViewer(frmHDRI* hdrWindow);
    void HideHDRViewer();
    void mnuViewer_Click();
    void mnuHDRIExposureUp_Click();
    void mnuHDRIExposureDown_Click();
    void ChangeExposureView(int16_t step);

    // Tone mapping: HDR > Tone Mapping, its undo, the settings export and large files (frmMain_tonemap.cpp).
    void connectToneMappingCommands();
    void mnuTM_Click();
    void mnuUndoTM_Click();
    void mnuLargeFile_Click();
    void mnuSaveSettings_Click();

    // Kombination: the exposure-blending launchers (frmMain_blend.cpp).
    void connectBlendCommands();
    void mnuAverage_Click();
    void mnuUeck_Click();
    void mnuFast_Click();
    void mnuGauss_Click();
    void mnuBlending_Click();
    // The large-image warning of the kind and the open-document check; false ends the command.
    bool startBlendCommand(int32_t warningKind);
    // Shows a blending window as the active child window; returns its frame.
    QMdiSubWindow* showBlendWindow(QWidget* window);
    template <class W>
    void launchBlendDialog(const char* name);
    template <class W>
    void launchIntensiveRun(const char* name, Form10& parameters);

    // Werkzeuge > Ausrichten: the alignment gate, counters and Undo Align (frmMain_align.cpp).
    void connectAlignCommands();
    void mnuAlignAuto_Click();
    void mnuAlign_Click();
    void mnuUndoAlign_Click();

    // Inspection and image tools: histograms, properties and the Werkzeuge items (frmMain_tools.cpp).
    void connectToolCommands();
    void mnuHistogram_Click();
    void mnuHistHDR_Click();
    void mnuCompareHisto_Click();
    void mnuImageProperties_Click();
    void mnuComp16_Click();
    void mnuCrop_Click();
    void mnuResize_Click();
    void mnuRotate90_Click();
    void mnuRotate270_Click();
    void RotateImage(int32_t angle);  // a quarter turn: 90 clockwise, 270 anticlockwise
    void mnuUnwrap_Click();
    void mnuBrightness_Click();
    void mnuSharpen_Click();

    // Automatisierung: batch processing and batch conversion (frmMain_batch.cpp).
    void connectBatchCommands();
    void mnuBatch_Click();
    void mnuBatchConvert_Click();

    // Windows, preferences and help: Close, Close All, arrangements, Help menu (frmMain_window.cpp).
    void connectWindowCommands();
    void mnuFileClose_Click();
    // Closes every child window but the start overview. A window that asks
    // and stays (Cancel at its save question, or a save that did not
    // happen) ends the command; one that refuses without asking ends it with
    // a message. The windows not yet closed stay open.
    void mnuCloseAll_Click();
    void mnuWindowCascade_Click();
    void mnuWindowTileHorizontal_Click();
    void mnuWindowTileVertical_Click();
    void mnuWindowArrangeIcons_Click();
    // Arranges the child windows: 0 cascade, 1 tile horizontally (one above
    // the other), 2 tile vertically (side by side), 3 line up the minimised ones.
    void Arrange(int16_t code);
    void mnuHelpContents_Click();
    void mnuHelpQuickStart_Click();
    void mnuHelpTutorial_Click();
    void mnuHelpManual_Click();
    void mnuHelpOnline_Click();
    void mnuHelpAbout_Click();
    // The About box's text, with the version of the build.
    static QString AboutText();
    // View > Einstellungen: the preferences dialog, modal.
    void mnuOptions_Click();

    // View menu: 1 zoom in, 2 zoom out, 3 100 %, 4 fit into the main window;
    // then the caption shows the new zoom percentage.
    void zoom_Click(int16_t Index);

    // Runs the drop-down handler of the menu whose item has these keys.
    void applyMenuRulesForShortcut(const QKeySequence& keys);

    // The box a command shows when it finds no image to act on.
    struct NoImageBox {
        QString text;
        QString title;
    };
    // Which forms a command's test for open images counts.
    enum class OpenImages {
        Documents,  // HasDocuments: a window other than the start overview
        AnyForm,    // any form besides the main window, the overview too
    };
    // The active window, when a command that needs its picture may have it
    // (see PictureAccess); otherwise null, after the command's box where
    // the case calls for one (none for a command that has no such box: an
    // empty text). A command that also reads or changes the pictures of
    // other windows names them: any of them whose work runs refuses it as
    // the active window would.
    QWidget* pictureWindow(const NoImageBox& box,
                           PictureAccess::WhileWorkRuns whileWorkRuns = PictureAccess::WhileWorkRuns::Box,
                           OpenImages openImages = OpenImages::Documents,
                           const QList<QWidget*>& alsoNeeded = {});

    int16_t AutoAlignedCount = 0;
    int16_t SemiAutoAlignedCount = 0;
    int16_t Open16BitCount = 0;

    // Top-level menus.
    QMenu* mnuFile = nullptr;
    QMenu* mnuCombine = nullptr;
    QMenu* mnuHDRI = nullptr;
    QMenu* mnuAutomate = nullptr;
    QMenu* mnuTools = nullptr;
    QMenu* mnuView = nullptr;
    QMenu* mnuWindow = nullptr;
    QMenu* mnuHelp = nullptr;

    // Items (a submenu is the action that opens it).
    QAction* mnuFileOpen = nullptr;
    QAction* mnuFileClose = nullptr;
    QAction* mnuCloseAll = nullptr;
    QAction* mnuFileSaveAs = nullptr;
    QAction* mnuImageProperties = nullptr;
    QAction* mnuFileExit = nullptr;
    QAction* mnuAverage = nullptr;
    QAction* mnuFast = nullptr;
    QAction* mnuUeck = nullptr;
    QAction* mnuGauss = nullptr;
    QAction* mnuBlending = nullptr;
    QAction* mnuViewer = nullptr;
    QAction* mnuHDRIAdjustView = nullptr;
    QAction* mnuHDRIExposureUp = nullptr;
    QAction* mnuHDRIExposureDown = nullptr;
    QAction* mnuGenerateHDR = nullptr;
    QAction* mnuTM = nullptr;
    QAction* mnuUndoTM = nullptr;
    QAction* mnuSaveSettings = nullptr;
    QAction* mnuLargeFile = nullptr;
    QAction* mnuHistHDR = nullptr;
    QAction* mnuBatch = nullptr;
    QAction* mnuBatchConvert = nullptr;
    QAction* mnuComp16 = nullptr;
    QAction* mnuCrop = nullptr;
    QAction* mnuResize = nullptr;
    QAction* mnuRotate = nullptr;
    QAction* mnuRotate90 = nullptr;
    QAction* mnuRotate270 = nullptr;
    QAction* mnuSharpen = nullptr;
    QAction* mnuBrightness = nullptr;
    QAction* mnuAlignMain = nullptr;
    QAction* mnuAlignAuto = nullptr;
    QAction* mnuAlign = nullptr;
    QAction* mnuUndoAlign = nullptr;
    QAction* mnuUnwrap = nullptr;
    std::array<QAction*, 5> zoom{};  // indices 1 to 4
    QAction* mnuHistogram = nullptr;
    QAction* mnuCompareHisto = nullptr;
    QAction* mnuOptions = nullptr;
    QAction* mnuWindowCascade = nullptr;
    QAction* mnuWindowTileHorizontal = nullptr;
    QAction* mnuWindowTileVertical = nullptr;
    QAction* mnuWindowArrangeIcons = nullptr;
    QAction* mnuHelpContents = nullptr;
    QAction* mnuHelpQuickStart = nullptr;
    QAction* mnuHelpTutorial = nullptr;
    QAction* mnuHelpManual = nullptr;
    QAction* mnuHelpOnline = nullptr;
    QAction* mnuHelpAbout = nullptr;

signals:
    // After the unload handler has run and the window is gone for good.
    void unloaded();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    // Opens one command-line file without a refusal box of its own; a file
    // refused before its window was made is noted in unopened_.
    virtual void OpenImageFile(const QString& path);
    // Opens the command-line files in order (their JPEG pixels are read
    // side by side first), then names in one box those it had to refuse.
    void OpenImageFiles(const QStringList& paths);
    // Shows the start overview, modeless.
    virtual void ShowFirstScreen();

private:
    // How a file reaches the open steps; they differ in messages, probe
    // options and what follows an HDR window.
    enum class OpenWay { Menu, Drop, CommandLine };
    enum class OpenOutcome { Opened, Skipped, EndCommand };
    void prepareOpenCommand();
    // OpenImageFiles without its box: the files it had to refuse.
    QList<Unreadable::File> openCommandLineFiles(const QStringList& paths);
    // A file that does not fit into the memory the process may take is
    // refused as too large, like one its probe finds so.
    OpenOutcome openOneFile(const QString& path, OpenWay way);
    // Makes the file's window; one it leaves unfinished (the reader failed,
    // or an exception ended it) stays in unfinished_.
    OpenOutcome readIntoWindow(const QString& path, OpenWay way);
    // Whether a window for the file, its image of imageBytes (unless read
    // ahead), leaves the user interface its room beside the images; short
    // of it, the pixels read ahead are given back first.
    bool leavesRoomForWindow(const QString& path, double imageBytes);
    // Takes down the window readIntoWindow left unfinished, its image first.
    void giveUpUnfinishedWindow();
    // The refusal of a file before its window is made: a box for the menu
    // and a drop, a note for the command line's box.
    void refuse(const QString& path, OpenWay way, const QString& text, Unreadable::Reason reason);
    // The same with the usual text: the file cannot be opened, and why.
    void refuse(const QString& path, OpenWay way, Unreadable::Reason reason);
    void rememberOpenFolder(const QString& folder);
    // Reads the JPEG files of one open command side by side; openOneFile
    // takes their pixels. Ends with the returned object's life.
    class ReadAheadScope;
    ReadAheadScope readAhead(const QStringList& paths);
    void SaveImageAs();

    void buildMenus();
    void fillWindowList();
    bool documentActive() const;
    // The start overview is the active child window while other forms are loaded.
    bool firstScreenActive() const;
    ImageDocument* activeDocument() const;
    // The zoom itself; false when nothing was zoomed (the caption stays).
    bool zoomDocument(ImageDocument& doc, int16_t Index);
    bool closeChildWindows();
    // Asks every child window's save question before any closes; false at
    // the first refusal.
    bool askEveryWindowBeforeClosing();
    // The one way the program ends, for Beenden, the main window's close
    // and each look of the wait for given-up work: gives up the work that
    // runs and waits until none does, asks every window's question, closes
    // the windows and, once all are answered, the main window itself.
    // Abbrechen (or a window that stays) ends the quit with every window
    // kept.
    void quit();
    // From Beenden on nothing new starts: the menus and their shortcuts are
    // greyed, the pointer is busy and the windows refuse clicks and keys,
    // until the program has ended or a refusal gives everything back.
    void beginQuit();
    void endQuit();
    // Gives up every work that runs; false when none runs, so the windows may close.
    bool giveUpRunningWork();
    // Close All's note for a window it leaves open.
    void cannotCloseNow(const QWidget* form);
    // Whether Close All closes the form: a child window of the area, not the overview.
    bool closedByCloseAll(const QWidget* form) const;
    // Closes a dialog that a given-up run left open (as its close box would);
    // false when none is open.
    bool closeLeftDialog();

    QMdiArea* mdiArea_ = nullptr;
    QList<QAction*> windowListActions_;
    bool unloaded_ = false;
    // While a quit waits for given-up work to end, it looks again at each tick.
    QTimer quitWaits_;
    struct Quitting;
    std::unique_ptr<Quitting> quitting_;  // from Beenden on
    std::vector<Form1::ReadAhead> readAhead_;  // of the open command that runs
    QList<Unreadable::File> unopened_;         // command-line files refused so far
    ImageWindow* unfinished_ = nullptr;        // the window of the file being opened, until it is
};
