/*
 * Builds the main MDI window: the menu bar, whose drop-down handlers enable each item from the
 * registered forms and the active document, plus start-up and quit. An event filter installed on
 * the application runs a menu's drop-down rules before one of its shortcuts acts. A quit is held
 * in quitting_: running work is given up while a timer polls, then every image window is asked,
 * then the child windows close, and only after that does closeEvent accept, store the geometry and
 * emit unloaded. Start-up places the window from stored twips clamped to the screen and may show
 * the overview and open command-line files.
 */
#include "frmMain.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>

#include "../platform/background_jobs.h"
#include "../platform/busy.h"
#include "../platform/forms.h"
#include "../platform/input_refusal.h"
#include "../platform/message_box.h"
#include "../platform/programs.h"
#include "../platform/running_work.h"
#include "../platform/screen.h"
#include "documents/image_window.h"
#include "frame/image_document.h"
#include "frame/mdi_placement.h"
#include "frame/notice_boxes.h"
#include "frame/program_settings.h"
#include "frame/settings_store.h"
#include "frmFirstScreen.h"
#include "hdr/modal_form.h"

using RegistrySetting::ReadRegLong;
using RegistrySetting::ReadRegString;
using RegistrySetting::WriteRegLong;
using RegistrySetting::WriteRegString;
using vm::platform::formName;
using vm::platform::FormRegistry;
using vm::platform::formNamed;

namespace {

// Settings section for the main window's geometry, state and last folders.
const QString kGeneral = QStringLiteral("General");
// How often a quit looks whether the work it gave up has ended.
constexpr int kQuitLookMilliseconds = 50;

}  // namespace

// Exists only while a quit is under way. busy is optional so that quit can drop the wait cursor
// before the questions without ending the rest of the quit state.
struct frmMain::Quitting {
    std::optional<vm::platform::BusyCursor> busy{std::in_place};
    vm::platform::InputRefusal refusal;
    bool asking = false;    // its questions (and the Save As behind a Ja) are open
    bool answered = false;  // every window has been answered for: the main window may close
};

// The menus must exist before MdiChildRules, which is given the menu bar.
frmMain::frmMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("frmMain"));
    mdiArea_ = new QMdiArea(this);
    mdiArea_->setObjectName(QStringLiteral("mdiArea"));
    setCentralWidget(mdiArea_);
    setAcceptDrops(true);
    buildMenus();
    // Every child window, whoever opens it, follows the area's rules.
    new Module2::MdiChildRules(*mdiArea_, *menuBar());
    // Shortcuts reach their items before any menu has dropped down: the
    // main window looks at each key first (see eventFilter).
    qApp->installEventFilter(this);
    // The main window counts as one registered form; several checks below compare the registry
    // count with 1 for that reason.
    FormRegistry::instance().load(this);
    // The timer only paces the retries. Each timeout calls quit again, which either restarts the
    // wait or goes on to the questions.
    quitWaits_.setInterval(kQuitLookMilliseconds);
    connect(&quitWaits_, &QTimer::timeout, this, &frmMain::quit);
}

frmMain::~frmMain() {
    FormRegistry::instance().remove(this);
}

// top, item and sub give every menu and action the member's name as object name. Items passed off
// start disabled, and the drop-down handlers set their state again each time their menu opens.
void frmMain::buildMenus() {
    QMenuBar* bar = menuBar();
    auto top = [&](QMenu*& menu, const char* name, const QString& caption) {
        menu = bar->addMenu(caption);
        menu->setObjectName(QLatin1String(name));
        menu->menuAction()->setObjectName(QLatin1String(name));
    };
    auto item = [](QMenu* menu, QAction*& action, const char* name, const QString& caption,
                   const QKeySequence& shortcut = {}, bool enabled = true) {
        action = menu->addAction(caption);
        action->setObjectName(QLatin1String(name));
        action->setShortcut(shortcut);
        action->setEnabled(enabled);
    };
    auto sub = [](QMenu* menu, QAction*& action, const char* name, const QString& caption, bool enabled) {
        QMenu* child = menu->addMenu(caption);
        child->setObjectName(QLatin1String(name));
        action = child->menuAction();
        action->setObjectName(QLatin1String(name));
        action->setEnabled(enabled);
        return child;
    };
    const bool off = false;

    top(mnuFile, "mnuFile", QStringLiteral("&Datei"));
    item(mnuFile, mnuFileOpen, "mnuFileOpen", QStringLiteral("&Öffnen"), QKeySequence(Qt::CTRL | Qt::Key_O));
    item(mnuFile, mnuFileClose, "mnuFileClose", QStringLiteral("&Schließen"),
         QKeySequence(Qt::CTRL | Qt::Key_W), off);
    item(mnuFile, mnuCloseAll, "mnuCloseAll", QStringLiteral("Schließen All&e"), {}, off);
    mnuFile->addSeparator();
    item(mnuFile, mnuFileSaveAs, "mnuFileSaveAs", QStringLiteral("Speichern unter..."),
         QKeySequence(Qt::CTRL | Qt::Key_S), off);
    mnuFile->addSeparator();
    item(mnuFile, mnuImageProperties, "mnuImageProperties", QStringLiteral("&Bildeigenschaften"),
         QKeySequence(Qt::CTRL | Qt::Key_I), off);
    mnuFile->addSeparator();
    item(mnuFile, mnuFileExit, "mnuFileExit", QStringLiteral("&Beenden"));

    top(mnuCombine, "mnuCombine", QStringLiteral("&Kombination"));
    item(mnuCombine, mnuAverage, "mnuAverage", QStringLiteral("&Mittelwert"),
         QKeySequence(Qt::CTRL | Qt::Key_A), off);
    mnuCombine->addSeparator();
    item(mnuCombine, mnuFast, "mnuFast", QStringLiteral("Lichter && Schatten - &2 Bilder"), {}, off);
    item(mnuCombine, mnuUeck, "mnuUeck", QStringLiteral("Lichter && Schatten - automatisch"), {}, off);
    item(mnuCombine, mnuGauss, "mnuGauss", QStringLiteral("Lichter && Schatten - einstellbar"), {}, off);
    item(mnuCombine, mnuBlending, "mnuBlending", QStringLiteral("Lichter && Schatten - intensiv"), {}, off);

    top(mnuHDRI, "mnuHDRI", QStringLiteral("&HDR"));
    item(mnuHDRI, mnuViewer, "mnuViewer", QStringLiteral("HDR &Viewer anzeigen"),
         QKeySequence(Qt::CTRL | Qt::Key_V), off);
    mnuViewer->setCheckable(true);
    QMenu* adjust =
        sub(mnuHDRI, mnuHDRIAdjustView, "mnuHDRIAdjustView", QStringLiteral("Ansicht anpassen"), off);
    item(adjust, mnuHDRIExposureUp, "mnuHDRIExposureUp", QStringLiteral("Belichtung &heller"),
         QKeySequence(Qt::Key_F12));
    item(adjust, mnuHDRIExposureDown, "mnuHDRIExposureDown", QStringLiteral("Belichtung &dunkler"),
         QKeySequence(Qt::Key_F11), off);
    mnuHDRI->addSeparator();
    item(mnuHDRI, mnuGenerateHDR, "mnuGenerateHDR", QStringLiteral("&HDR erzeugen"),
         QKeySequence(Qt::CTRL | Qt::Key_G), off);
    mnuHDRI->addSeparator();
    item(mnuHDRI, mnuTM, "mnuTM", QStringLiteral("&Tone Mapping"), {}, off);
    item(mnuHDRI, mnuUndoTM, "mnuUndoTM", QStringLiteral("Tone Mapping &rückgängig"), {}, off);
    item(mnuHDRI, mnuSaveSettings, "mnuSaveSettings", QStringLiteral("Einstellungen &Speichern"), {}, off);
    item(mnuHDRI, mnuLargeFile, "mnuLargeFile", QStringLiteral("Große Datei bearbeiten"), {}, off);
    mnuHDRI->addSeparator();
    item(mnuHDRI, mnuHistHDR, "mnuHistHDR", QStringLiteral("HDR Histogramm"),
         QKeySequence(Qt::CTRL | Qt::Key_H), off);

    top(mnuAutomate, "mnuAutomate", QStringLiteral("&Automatisierung"));
    item(mnuAutomate, mnuBatch, "mnuBatch", QStringLiteral("&Batch-Verarbeitung"),
         QKeySequence(Qt::CTRL | Qt::Key_B));
    item(mnuAutomate, mnuBatchConvert, "mnuBatchConvert", QStringLiteral("Einzelne Dateien &konvertieren"));

    top(mnuTools, "mnuTools", QStringLiteral("&Werkzeuge"));
    item(mnuTools, mnuComp16, "mnuComp16", QStringLiteral("48-Bit Kompression"), {}, off);
    mnuTools->addSeparator();
    item(mnuTools, mnuCrop, "mnuCrop", QStringLiteral("&Beschneiden"), {}, off);
    item(mnuTools, mnuResize, "mnuResize", QStringLiteral("&Bildgröße ändern"), {}, off);
    mnuTools->addSeparator();
    QMenu* rotate = sub(mnuTools, mnuRotate, "mnuRotate", QStringLiteral("&Drehen"), off);
    item(rotate, mnuRotate90, "mnuRotate90", QStringLiteral("90° im Uhrzeigersinn"), {}, off);
    item(rotate, mnuRotate270, "mnuRotate270", QStringLiteral("90° gegen Uhrzeigersinn"), {}, off);
    mnuTools->addSeparator();
    item(mnuTools, mnuSharpen, "mnuSharpen", QStringLiteral("&Scharfzeichnen"), {}, off);
    item(mnuTools, mnuBrightness, "mnuBrightness", QStringLiteral("&Helligkeit && Kontrast"), {}, off);
    mnuTools->addSeparator();
    QMenu* align = sub(mnuTools, mnuAlignMain, "mnuAlignMain", QStringLiteral("Ausrichten"), off);
    item(align, mnuAlignAuto, "mnuAlignAuto", QStringLiteral("Automatisch"),
         QKeySequence(Qt::CTRL | Qt::Key_L));
    item(align, mnuAlign, "mnuAlign", QStringLiteral("Halbautomatisch"));
    align->addSeparator();
    item(align, mnuUndoAlign, "mnuUndoAlign", QStringLiteral("Ausrichten rückgängig"),
         QKeySequence(Qt::CTRL | Qt::Key_Z), off);
    mnuTools->addSeparator();
    item(mnuTools, mnuUnwrap, "mnuUnwrap", QStringLiteral("Unwrap Mirror Ball"), {}, off);

    top(mnuView, "mnuView", QStringLiteral("&Ansicht"));
    // The four zoom items share the object name "zoom"; they are told apart by index, which is
    // stored as data and passed to zoom_Click.
    item(mnuView, zoom[1], "zoom", QStringLiteral("&Einzoomen"), QKeySequence(Qt::Key_F8), off);
    item(mnuView, zoom[2], "zoom", QStringLiteral("&Auszoomen"), QKeySequence(Qt::Key_F7), off);
    item(mnuView, zoom[3], "zoom", QStringLiteral("100% Ansicht"), QKeySequence(Qt::Key_F9), off);
    item(mnuView, zoom[4], "zoom", QStringLiteral("Ursprüngliche Größe"), QKeySequence(Qt::Key_F6), off);
    for (int i = 1; i <= 4; ++i) {
        zoom[i]->setData(i);  // the item array's index
        connect(zoom[i], &QAction::triggered, this, [this, i] { zoom_Click(static_cast<int16_t>(i)); });
    }
    mnuView->addSeparator();
    item(mnuView, mnuHistogram, "mnuHistogram", QStringLiteral("8-Bit &Histogramme"), {}, off);
    item(mnuView, mnuCompareHisto, "mnuCompareHisto", QStringLiteral("Histogramme &vergleichen"),
         QKeySequence(Qt::CTRL | Qt::Key_C), off);
    mnuView->addSeparator();
    item(mnuView, mnuOptions, "mnuOptions", QStringLiteral("&Einstellungen ..."));

    top(mnuWindow, "mnuWindow", QStringLiteral("&Fenster"));
    item(mnuWindow, mnuWindowCascade, "mnuWindowCascade", QStringLiteral("&Überlappend"));
    item(mnuWindow, mnuWindowTileHorizontal, "mnuWindowTileHorizontal",
         QStringLiteral("&Horizontal nebeneinander"));
    item(mnuWindow, mnuWindowTileVertical, "mnuWindowTileVertical",
         QStringLiteral("&Vertikal nebeneinander"));
    item(mnuWindow, mnuWindowArrangeIcons, "mnuWindowArrangeIcons", QStringLiteral("Fenster &anordnen"));

    top(mnuHelp, "mnuHelp", QStringLiteral("&Hilfe"));
    item(mnuHelp, mnuHelpContents, "mnuHelpContents", QStringLiteral("Velumetric &Hilfe"));
    item(mnuHelp, mnuHelpQuickStart, "mnuHelpQuickStart", QStringLiteral("Velumetric &Überblick"));
    item(mnuHelp, mnuHelpTutorial, "mnuHelpTutorial", QStringLiteral("&Einführung"));
    item(mnuHelp, mnuHelpManual, "mnuHelpManual", QStringLiteral("&Benutzerhandbuch"));
    item(mnuHelp, mnuHelpOnline, "mnuHelpOnline", QStringLiteral("&Online Hilfe"));
    mnuHelp->addSeparator();
    item(mnuHelp, mnuHelpAbout, "mnuHelpAbout", QStringLiteral("Über"));

    // Each drop-down handler runs every time its menu opens, so the enabled state follows the
    // windows open at that moment; the Window menu rebuilds its list instead.
    connect(mnuFile, &QMenu::aboutToShow, this, &frmMain::mnuFile_Click);
    connect(mnuCombine, &QMenu::aboutToShow, this, &frmMain::mnuCombine_Click);
    connect(mnuHDRI, &QMenu::aboutToShow, this, &frmMain::mnuHDRI_Click);
    connect(mnuTools, &QMenu::aboutToShow, this, &frmMain::mnuTools_Click);
    connect(mnuView, &QMenu::aboutToShow, this, &frmMain::mnuView_Click);
    connect(mnuWindow, &QMenu::aboutToShow, this, &frmMain::fillWindowList);
    connect(mnuFileExit, &QAction::triggered, this, &frmMain::mnuFileExit_Click);
    connect(mnuFileOpen, &QAction::triggered, this, &frmMain::mnuFileOpen_Click);
    connect(mnuFileSaveAs, &QAction::triggered, this, &frmMain::mnuFileSaveAs_Click);
    connect(mnuViewer, &QAction::triggered, this, [this] {
        // The click toggles the mark itself; the handler reads the mark as it was.
        mnuViewer->setChecked(!mnuViewer->isChecked());
        mnuViewer_Click();
    });
    connect(mnuGenerateHDR, &QAction::triggered, this, &frmMain::mnuGenerateHDR_Click);
    connect(mnuHDRIExposureUp, &QAction::triggered, this, &frmMain::mnuHDRIExposureUp_Click);
    connect(mnuHDRIExposureDown, &QAction::triggered, this, &frmMain::mnuHDRIExposureDown_Click);
    // The remaining commands are wired in the connect helpers, after all the actions exist.
    connectToneMappingCommands();
    connectBlendCommands();
    connectAlignCommands();
    connectToolCommands();
    connectBatchCommands();
    connectWindowCommands();
}

// Being installed on the application, the filter sees ShortcutOverride for every object. Only
// objects inside this window trigger the rules: a widget whose top-level window is this one, or
// this window's own QWindow. During a quit no rules run, and the event always goes on to the base
// filter.
bool frmMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride && !quitting_) {
        auto* widget = qobject_cast<QWidget*>(watched);
        const bool ours = widget ? widget->window() == this
                                 : windowHandle() && watched == static_cast<QObject*>(windowHandle());
        if (ours) applyMenuRulesForShortcut(QKeySequence(static_cast<QKeyEvent*>(event)->keyCombination()));
    }
    return QMainWindow::eventFilter(watched, event);
}

namespace {

// Searches sub-menus depth first. Items without a shortcut are skipped, so an empty sequence
// matches nothing; F12, for example, is found in the HDR menu through its Ansicht anpassen
// sub-menu.
bool holdsShortcut(const QMenu* menu, const QKeySequence& keys) {
    for (const QAction* action : menu->actions()) {
        if (action->menu() && holdsShortcut(action->menu(), keys)) return true;
        if (!action->shortcut().isEmpty() && action->shortcut() == keys) return true;
    }
    return false;
}

}  // namespace

// A key that is the shortcut of a menu's item first runs that menu's
// drop-down rules, so the item is enabled or not as if the menu had just
// been opened; the shortcut then acts on that state.
void frmMain::applyMenuRulesForShortcut(const QKeySequence& keys) {
    // Only these five menus have drop-down rules; a shortcut in any other menu, such as Ctrl+B for
    // batch, acts with no rules run. The first menu that holds the key wins, and the loop stops
    // there.
    const std::initializer_list<std::pair<QMenu*, void (frmMain::*)()>> rules = {
        {mnuFile, &frmMain::mnuFile_Click}, {mnuCombine, &frmMain::mnuCombine_Click},
        {mnuHDRI, &frmMain::mnuHDRI_Click}, {mnuTools, &frmMain::mnuTools_Click},
        {mnuView, &frmMain::mnuView_Click},
    };
    for (const auto& [menu, dropDown] : rules) {
        if (holdsShortcut(menu, keys)) {
            (this->*dropDown)();
            return;
        }
    }
}

// The Window menu ends with the list of open child windows; choosing one
// activates it.
void frmMain::fillWindowList() {
    // The entries from the last opening are removed each time, so the list never piles up.
    for (QAction* action : windowListActions_) {
        mnuWindow->removeAction(action);
        action->deleteLater();
    }
    windowListActions_.clear();
    const QList<QMdiSubWindow*> windows = mdiArea_->subWindowList();
    if (windows.isEmpty()) return;
    windowListActions_ << mnuWindow->addSeparator();
    QMdiSubWindow* current = mdiArea_->currentSubWindow();
    int number = 1;
    for (QMdiSubWindow* window : windows) {
        QString title = window->windowTitle();
        // Doubling each ampersand shows titles literally. Only windows 1 to 9 get a mnemonic:
        // window 3 titled "a&b" becomes "&3 a&&b", window 10 becomes "10 a&&b".
        title.replace(u'&', QStringLiteral("&&"));
        QAction* action = mnuWindow->addAction(number <= 9 ? QStringLiteral("&%1 %2").arg(number).arg(title)
                                                           : QStringLiteral("%1 %2").arg(number).arg(title));
        action->setCheckable(true);
        action->setChecked(window == current);
        connect(action, &QAction::triggered, mdiArea_,
                [this, window] { mdiArea_->setActiveSubWindow(window); });
        windowListActions_ << action;
        ++number;
    }
}

// The widget inside the current sub-window, or null when the area has none.
QWidget* frmMain::ActiveForm() const {
    QMdiSubWindow* sub = mdiArea_->currentSubWindow();
    return sub ? sub->widget() : nullptr;
}

// False for the overview and for a window whose image is still being made, as well as when no
// window exists.
bool frmMain::documentActive() const {
    QWidget* form = ActiveForm();
    // An HDR window during its merge offers nothing but closing.
    return form && formName(form) != QLatin1String("frmFirstScreen") && !imageBeingMade(form);
}

// Needs a registered form besides the main window and the overview as the active form.
bool frmMain::firstScreenActive() const {
    return FormRegistry::instance().count() > 1 && formNamed(ActiveForm(), {"frmFirstScreen"});
}

// Null unless documentActive holds; readyDocument decides for the active form.
ImageDocument* frmMain::activeDocument() const {
    return documentActive() ? readyDocument(ActiveForm()) : nullptr;
}

// Gathers the facts, and PictureAccess::decide gives the answer. Granted returns the active form.
// Refused shows box only when its text is not empty. Both Refused and Nothing return null. With
// OpenImages::AnyForm any registered form besides the main window counts as open, otherwise
// HasDocuments decides. Work counts if it runs in the active form or in any form of alsoNeeded.
QWidget* frmMain::pictureWindow(const NoImageBox& box, PictureAccess::WhileWorkRuns whileWorkRuns,
                                OpenImages openImages, const QList<QWidget*>& alsoNeeded) {
    QWidget* active = ActiveForm();
    PictureAccess::Facts facts;
    facts.overviewInFront = firstScreenActive();
    facts.documentsOpen =
        openImages == OpenImages::AnyForm ? FormRegistry::instance().count() > 1 : HasDocuments();
    facts.workRuns = vm::platform::workRunsIn(active) ||
                     std::any_of(alsoNeeded.begin(), alsoNeeded.end(), vm::platform::workRunsIn);
    facts.imageWindow = readyDocument(active) != nullptr;
    switch (PictureAccess::decide(facts, whileWorkRuns)) {
        case PictureAccess::Answer::Granted:
            return active;
        case PictureAccess::Answer::Refused:
            if (!box.text.isEmpty())
                vm::platform::messageBox(box.text, box.title, vm::platform::MsgIcon::Information,
                                         vm::platform::MsgButtons::Ok, this);
            break;
        case PictureAccess::Answer::Nothing:
            break;
    }
    return nullptr;
}

// Defaults are 200 twips from the top-left corner and three quarters of the screen. A stored value
// is used only when it is above zero.
void frmMain::MDIForm_Load() {
    try {
        const QSize screen = vm::platform::Screen::current().sizeTwips();
        int32_t left = 200;
        int32_t top = 200;
        int32_t width = static_cast<int32_t>(std::nearbyint(screen.width() * 0.75));
        int32_t height = static_cast<int32_t>(std::nearbyint(screen.height() * 0.75));

        auto applyPositive = [](int32_t& target, const char* name) {
            const int32_t v = ReadRegLong(kGeneral, QLatin1String(name));
            if (v > 0) target = v;
        };
        applyPositive(left, "MainLeft");
        applyPositive(top, "MainTop");
        applyPositive(width, "MainWidth");
        applyPositive(height, "MainHeight");
        // A damaged or hand-edited settings file must neither size the window
        // beyond the screen (its buffers follow the size) nor place it off it.
        width = std::min(width, screen.width());
        height = std::min(height, screen.height());
        left = std::min(left, std::max(0, screen.width() - width));
        top = std::min(top, std::max(0, screen.height() - height));
        int32_t state = 0;
        const int32_t storedState = ReadRegLong(kGeneral, QStringLiteral("WindowState"));
        // 1 shows minimized, 2 maximized, and any other stored value normal. MDIForm_Unload writes
        // only 0 or 2.
        if (storedState >= 0 && storedState <= 2) state = storedState;

        setWindowTitle(Module1::kProductName + u' ' + Module1::VersionText());

        // The counters start from zero for each load.
        AutoAlignedCount = 0;
        SemiAutoAlignedCount = 0;
        Open16BitCount = 0;

        using vm::platform::twipsToPixels;
        move(twipsToPixels(left), twipsToPixels(top));
        // max(1, …) keeps the size positive even when the conversion rounds down to zero.
        resize(std::max(1, twipsToPixels(width)), std::max(1, twipsToPixels(height)));
        if (state == 2)
            showMaximized();
        else if (state == 1)
            showMinimized();
        else
            showNormal();

        // Any stored value other than exactly NO shows the overview.
        const bool overview =
            ReadRegString(QStringLiteral("QuickStart"), QStringLiteral("Show")) != QLatin1String("NO");
        if (overview) ShowFirstScreen();

        if (Module1::CommandLineHasFiles) {
            // Files that could not be opened are returned, not reported here.
            const QList<Unreadable::File> refused = openCommandLineFiles(Module1::CommandLineFiles);
            // The overview is there to be read first: the photographs opened
            // with it, each in front as it came, go behind it again.
            if (overview && FormRegistry::instance().findByName(QStringLiteral("frmFirstScreen")))
                ShowFirstScreen();
            // The files that did not open are named once the start is done:
            // the program is up while the user reads about them.
            if (!refused.isEmpty())
                QMetaObject::invokeMethod(
                    this, [this, refused] { plainBox(this, Unreadable::Listed(refused)); },
                    Qt::QueuedConnection);
        }
    } catch (const std::exception&) {
        // Any std::exception ends the load with this box, and the window stays as far as it got.
        errorBox(this, QStringLiteral("Error found on loading main form."), kErrorTitle);
    }
}

void frmMain::ShowFirstScreen() {
    frmFirstScreen::Show(mdiArea_);
}

// Exit takes the same path as closing the window, so its questions and waits are the same.
void frmMain::mnuFileExit_Click() {
    quit();
}

// Stops at the first window that refuses to close and returns false; the windows closed before it
// stay closed. The QPointer list skips windows that an earlier close already removed.
bool frmMain::closeChildWindows() {
    // Guarded: closing one window may close others (an image window its viewer).
    QList<QPointer<QMdiSubWindow>> windows;
    for (QMdiSubWindow* window : mdiArea_->subWindowList()) windows.append(window);
    for (const QPointer<QMdiSubWindow>& window : windows)
        if (window && !window->close()) return false;
    return true;
}

// Only ImageWindow widgets are asked, in the area's order, and the first refusal stops the round.
// The answers stay with each window until endQuit tells it to forget them.
bool frmMain::askEveryWindowBeforeClosing() {
    QList<QPointer<QMdiSubWindow>> frames;
    for (QMdiSubWindow* frame : mdiArea_->subWindowList()) frames.append(frame);
    for (const QPointer<QMdiSubWindow>& frame : frames) {
        auto* window = frame ? qobject_cast<ImageWindow*>(frame->widget()) : nullptr;
        if (window && !window->askBeforeClosing()) return false;
    }
    return true;
}

// Calling it again is harmless. The disabled menu bar keeps commands from starting while the quit
// runs.
void frmMain::beginQuit() {
    if (quitting_) return;
    quitting_ = std::make_unique<Quitting>();
    menuBar()->setEnabled(false);
}

void frmMain::endQuit() {
    // The answers belong to this end: a later close asks again.
    for (QMdiSubWindow* frame : mdiArea_->subWindowList())
        if (auto* window = qobject_cast<ImageWindow*>(frame->widget())) window->forgetAnswerAhead();
    quitting_.reset();
    menuBar()->setEnabled(true);
}

// True while anything still runs: background jobs, started programs, or a registered form that is
// RunningWork with work running. Each such form is told to give up, and it counts as running for
// this call, so the next timer tick looks again.
bool frmMain::giveUpRunningWork() {
    bool runs = vm::platform::jobsRun() || vm::platform::programsRunning();
    for (QWidget* form : FormRegistry::instance().forms()) {
        auto* work = dynamic_cast<vm::platform::RunningWork*>(form);
        if (!work || !work->workRuns()) continue;
        work->giveUpWork();
        runs = true;
    }
    return runs;
}

// Only a ModalForm is closed. Any other modal window (a message, a file dialog) is left for the
// user, but it still returns true so the quit keeps waiting.
bool frmMain::closeLeftDialog() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return false;
    // Another modal window (a message, a file dialog) waits for the user.
    if (auto* form = qobject_cast<vm::hdr::ModalForm*>(modal)) form->close();
    return true;
}

// Returns at once after unloading, while the questions are open (a timer tick or a second Exit
// then), and after they were all answered.
void frmMain::quit() {
    if (unloaded_ || (quitting_ && (quitting_->asking || quitting_->answered))) return;
    beginQuit();
    // Work that runs is given up first, and the windows close only once
    // none runs (a window must not go while a job still uses it, such as a
    // source its tone mapping reads); meanwhile the windows show how far it
    // got. The dialog of a given-up run closes the same way, so the command
    // that opened it has ended when the windows close.
    if (giveUpRunningWork() || closeLeftDialog()) {
        // Looks again every 50 ms until nothing runs and no modal window is left.
        quitWaits_.start();
        return;
    }
    quitWaits_.stop();
    // The questions wait for the user, not for the program. Every one is
    // asked before any window closes, so that a refusal keeps them all,
    // and the program running.
    quitting_->busy.reset();
    quitting_->asking = true;
    // The short circuit closes the child windows only when every image window has agreed.
    const bool answered = askEveryWindowBeforeClosing() && closeChildWindows();
    quitting_->asking = false;
    // A refusal restores the menus and makes the windows forget their answers; the program goes
    // on.
    if (!answered) {
        endQuit();
        return;
    }
    quitting_->answered = true;
    // answered is set first, so closeEvent below accepts this close.
    close();
}

// Every close that does not come from a finished quit is refused and turned into a quit.
void frmMain::closeEvent(QCloseEvent* event) {
    if (unloaded_) {
        event->accept();
        return;
    }
    if (!quitting_ || !quitting_->answered) {
        // No question is asked inside the close: while the main window is
        // closing, the toolkit lets the window system's close through past
        // a modal question and takes it as done, which ended the program
        // with the pictures unanswered. The quit asks first and closes last;
        // a quit under way goes on as it is.
        event->ignore();
        // A quit that is not yet under way is begun here and run queued, after this handler has
        // returned. Because quitting_ now exists, a repeated close during the wait queues nothing
        // more.
        if (!quitting_) {
            beginQuit();
            QMetaObject::invokeMethod(this, &frmMain::quit, Qt::QueuedConnection);
        }
        return;
    }
    // Settings are written before the registry entry goes, and unloaded is emitted last, once the
    // event is accepted.
    MDIForm_Unload();
    unloaded_ = true;
    quitting_.reset();  // no window is left to refuse anything
    FormRegistry::instance().remove(this);
    event->accept();
    emit unloaded();
}

// The geometry is stored only when the window is not minimized, so a minimized position never
// overwrites the last normal one. The state written is 2 or 0, never 1.
void frmMain::MDIForm_Unload() {
    if (!isMinimized()) {
        WriteRegLong(kGeneral, QStringLiteral("MainLeft"), vm::platform::pixelsToTwips(x()));
        WriteRegLong(kGeneral, QStringLiteral("MainTop"), vm::platform::pixelsToTwips(y()));
        WriteRegLong(kGeneral, QStringLiteral("MainWidth"), vm::platform::pixelsToTwips(width()));
        WriteRegLong(kGeneral, QStringLiteral("MainHeight"), vm::platform::pixelsToTwips(height()));
        WriteRegLong(kGeneral, QStringLiteral("WindowState"), isMaximized() ? 2 : 0);
    }

    // Only the first frmBatch or frmConvert found is unloaded.
    for (QWidget* form : FormRegistry::instance().forms()) {
        if (formNamed(form, {"frmBatch", "frmConvert"})) {
            vm::platform::unloadForm(form);
            break;
        }
    }

    // Both folders are written only when LastOpenFolder is not empty.
    if (!Module1::LastOpenFolder.isEmpty()) {
        WriteRegString(kGeneral, QStringLiteral("LastOpenDir"), Module1::LastOpenFolder);
        WriteRegString(kGeneral, QStringLiteral("LastUsedDir"), Module1::LastUsedFolder);
    }
}

// False with one or no registered form; otherwise true as soon as any form other than frmMain and
// frmFirstScreen exists.
bool frmMain::HasDocuments() const {
    const QList<QWidget*> forms = FormRegistry::instance().forms();
    if (forms.size() <= 1) return false;
    for (const QWidget* form : forms)
        if (!formNamed(form, {"frmMain", "frmFirstScreen"})) return true;
    return false;
}

// Counts the registered forms named Form1. As a side effect it rebuilds Open16BitCount from those
// whose document has 16 bits per sample.
int16_t frmMain::CountImages() {
    int16_t images = 0;
    Open16BitCount = 0;
    for (QWidget* form : FormRegistry::instance().forms()) {
        if (!formNamed(form, {"Form1"})) continue;
        ++images;
        const auto* doc = dynamic_cast<const ImageDocument*>(form);
        if (doc && doc->bps == 16) ++Open16BitCount;
    }
    return images;
}

void frmMain::Count16BitImages() {
    CountImages();
}

// Bytes per image are spp × iMax × jMax × bps/8; last is the last Form1 in registry order. need =
// 2 × total + k × last, where k is 1 for kinds 0, 1 and 4, 2 for kind 2, 3 for kind 3 and 0
// otherwise. Example: two RGB 16-bit images of 3000 × 2000 give 36,000,000 each, so total is
// 72,000,000. With kind 3 the need is 144,000,000 + 108,000,000 = 252,000,000, which is not above
// 466,000,000, so the result is 0.
int32_t frmMain::CheckMemoryNeed(int32_t kind) const {
    int64_t total = 0;
    int64_t last = 0;
    for (QWidget* form : FormRegistry::instance().forms()) {
        if (!formNamed(form, {"Form1"})) continue;
        const auto* doc = dynamic_cast<const ImageDocument*>(form);
        if (!doc) continue;
        last = int64_t{doc->spp} * doc->iMax * doc->jMax * (doc->bps / 8);
        total += last;
    }
    int64_t k = 0;
    switch (kind) {
        case 0:
        case 1:
        case 4:
            k = 1;
            break;
        case 2:
            k = 2;
            break;
        case 3:
            k = 3;
            break;
        default:
            break;
    }
    const int64_t need = 2 * total + k * last;
    return need > 466000000 ? 1 : 0;
}

// Returns true without asking when the need is below the limit; otherwise only a Yes lets the
// caller go on.
bool frmMain::ConfirmLargeImages(int32_t kind) {
    if (CheckMemoryNeed(kind) <= 0) return true;
    const QString text = QStringLiteral(
        "Zur Verarbeitung sehr grosser Bilddateien ist die Verwendung der Batch-Verarbeitung "
        "empfohlen.\r\nWerden große Dateien durch einfaches Öffnen in Velumetric kombiniert, "
        "können Speicherprobleme entstehen,\r\ninsbesondere, wenn die Bilder im 16-Bit-Format "
        "vorliegen.\r\n\r\nWollen Sie wirklich fortfahren?");
    return vm::platform::messageBox(text, Module1::kProductName, vm::platform::MsgIcon::None,
                                    vm::platform::MsgButtons::YesNo, this) == vm::platform::MsgAnswer::Yes;
}

// The overview in front counts as no document. Close stays possible for a window whose image is
// still being made.
void frmMain::mnuFile_Click() {
    bool d = HasDocuments();
    if (formNamed(ActiveForm(), {"frmFirstScreen"})) d = false;
    // A window whose image is still being made can be closed, nothing else.
    const bool whole = d && !imageBeingMade(ActiveForm());
    mnuFileSaveAs->setEnabled(whole);
    mnuFileClose->setEnabled(d);
    mnuCloseAll->setEnabled(d);
    mnuImageProperties->setEnabled(whole);
}

// The combine commands need at least two Form1 images; blending is also refused while the active
// document has 16 bits per sample.
void frmMain::mnuCombine_Click() {
    const int16_t n = CountImages();
    const bool enough = n >= 2;
    mnuAverage->setEnabled(enough);
    mnuFast->setEnabled(enough);
    mnuUeck->setEnabled(enough);
    mnuGauss->setEnabled(enough);
    const ImageDocument* doc = activeDocument();
    mnuBlending->setEnabled(enough && !(doc && doc->bps == 16));
}

// Everything is switched off first, and the steps below enable only what the current state allows.
// Undo is set by noToneMapping or further down.
void frmMain::mnuHDRI_Click() {
    try {
        for (QAction* a : {mnuTM, mnuViewer, mnuHDRIAdjustView, mnuHDRIExposureUp, mnuHDRIExposureDown,
                           mnuSaveSettings, mnuHistHDR})
            a->setEnabled(false);
        mnuGenerateHDR->setEnabled(true);
        mnuLargeFile->setEnabled(true);

        auto noToneMapping = [this] {
            mnuTM->setEnabled(false);
            mnuUndoTM->setEnabled(false);
        };
        if (!HasDocuments()) {
            noToneMapping();
            return;
        }

        // The large-file command is offered only while no document is loaded.
        mnuLargeFile->setEnabled(false);
        const QList<QWidget*> forms = FormRegistry::instance().forms();
        int viewers = 0;
        for (const QWidget* form : forms) {
            if (formNamed(form, {"frmViewer"})) ++viewers;
            // With only the main window and frmTM registered there is nothing to tone-map.
            if (formNamed(form, {"frmTM"}) && forms.size() == 2) {
                noToneMapping();
                return;
            }
        }
        if (viewers == 0) mnuViewer->setChecked(false);

        const ImageDocument* doc = activeDocument();
        if (!doc) {
            noToneMapping();
            return;
        }
        // A 32-bit image that is not a tone-mapping result gets the viewer, the view adjustment,
        // the exposure steps, the HDR histogram and tone mapping; a 16-bit image gets tone mapping
        // only.
        if (doc->bps == 32 && doc->isResult != DocumentKind::kToneMapped) {
            for (QAction* a :
                 {mnuTM, mnuViewer, mnuHDRIAdjustView, mnuHDRIExposureUp, mnuHDRIExposureDown, mnuHistHDR})
                a->setEnabled(true);
        } else if (doc->bps == 16) {
            mnuTM->setEnabled(true);
        }
        mnuUndoTM->setEnabled(false);
        // Undo is offered only for a tone-mapped result in frmHDRI or Form1, and only while the
        // ToneMapping/EnableUndo setting is anything other than NO.
        if (doc->isResult == DocumentKind::kToneMapped && formNamed(ActiveForm(), {"frmHDRI", "Form1"})) {
            mnuSaveSettings->setEnabled(true);
            mnuUndoTM->setEnabled(ReadRegString(QStringLiteral("ToneMapping"),
                                                QStringLiteral("EnableUndo")) != QLatin1String("NO"));
        }
    } catch (const std::exception&) {
        errorBox(this, QStringLiteral("Error found on activating HDR menu."), kErrorTitle);
    }
}

// Align needs at least two Form1 images. Crop, resize, rotate and unwrap need any active document.
// Sharpen and brightness are refused for 32-bit images. 48-bit compression needs 16 or more bits
// per sample but not 32: an 8-bit image gets sharpen but not compression.
void frmMain::mnuTools_Click() {
    const int16_t n = CountImages();
    mnuAlignMain->setEnabled(n > 1);
    mnuAlignAuto->setEnabled(n > 1);
    mnuAlign->setEnabled(n > 1);

    const ImageDocument* active = FormRegistry::instance().count() > 1 ? activeDocument() : nullptr;
    const bool doc = active != nullptr;
    const bool notHdr = doc && active->bps != 32;
    const bool is16 = doc && active->bps >= 16 && active->bps != 32;
    for (QAction* a : {mnuCrop, mnuResize, mnuRotate, mnuRotate90, mnuRotate270, mnuUnwrap})
        a->setEnabled(doc);
    mnuSharpen->setEnabled(notHdr);
    mnuBrightness->setEnabled(notHdr);
    mnuComp16->setEnabled(is16);
}

// Zoom follows documentActive alone. Comparing histograms needs at least two comparable windows:
// forms with one of the listed names, plus frmHDRI windows holding a tone-mapped result.
void frmMain::mnuView_Click() {
    try {
        const QList<QWidget*> forms = FormRegistry::instance().forms();
        const bool on = forms.size() > 1 && documentActive();
        int comparable = 0;
        if (on) {
            for (const QWidget* form : forms) {
                if (formNamed(form, {"Form1", "Form2", "Form3", "Form5", "Form6", "Form8", "Form11"})) {
                    ++comparable;
                } else if (formNamed(form, {"frmHDRI"})) {
                    const auto* doc = dynamic_cast<const ImageDocument*>(form);
                    if (doc && doc->isResult == DocumentKind::kToneMapped) ++comparable;
                }
            }
        }
        // An HDR image holds no 8/16-bit picture for these histograms to count.
        const ImageDocument* active = on ? activeDocument() : nullptr;
        const bool histograms = on && !(active && active->bps == 32);
        for (int i = 1; i <= 4; ++i) zoom[i]->setEnabled(on);
        mnuHistogram->setEnabled(histograms);
        mnuCompareHisto->setEnabled(histograms && comparable > 1);
    } catch (const std::exception&) {
        errorBox(this, QStringLiteral("Error found on activating View menu."), kErrorTitle);
    }
}
