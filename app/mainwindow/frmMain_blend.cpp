// Kombination: the exposure-blending launchers. Each warns about large
// images, needs an open document, opens its method's windows and keeps the
// result window (marked as a blending result) or closes it again.
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <exception>

#include "Velumetric25Lib.h"
#include "blend/Form10.h"
#include "blend/Form11.h"
#include "blend/Form2.h"
#include "blend/Form3.h"
#include "blend/Form5.h"
#include "blend/Form6.h"
#include "blend/Form8.h"
#include "blend/Form9.h"
#include "frame/mdi_placement.h"
#include "frame/notice_boxes.h"
#include "frmMain.h"
#include "platform/forms.h"
#include "platform/modal.h"

namespace {

// Written into isResult of each window a launcher keeps as its blending result; a window taken
// down through unloadForm never gets it.
constexpr int16_t kBlendResult = 1;

// Chooses the large-image warning that ConfirmLargeImages gives; the 2-image and adjustable
// commands share kTwoImageWarning.
enum WarningKind : int32_t {
    kAverageWarning = 0,
    kAutomaticWarning = 1,
    kTwoImageWarning = 2,
    kIntensiveWarning = 3
};

// The open window of a method, when there is one.
template <class W>
W* openWindow(const char* name) {
    // Null when no form of that name is open or the form found is not a W.
    return qobject_cast<W*>(vm::platform::FormRegistry::instance().findByName(QLatin1String(name)));
}

}  // namespace

// Ties each blending menu item to its launcher; Qt connections add up, so running this twice would
// start each command twice per click.
void frmMain::connectBlendCommands() {
    connect(mnuAverage, &QAction::triggered, this, &frmMain::mnuAverage_Click);
    connect(mnuUeck, &QAction::triggered, this, &frmMain::mnuUeck_Click);
    connect(mnuFast, &QAction::triggered, this, &frmMain::mnuFast_Click);
    connect(mnuGauss, &QAction::triggered, this, &frmMain::mnuGauss_Click);
    connect(mnuBlending, &QAction::triggered, this, &frmMain::mnuBlending_Click);
}

// The large-image question comes first, so a user who declines is not also asked for a document;
// false makes the launcher return.
bool frmMain::startBlendCommand(int32_t warningKind) {
    if (!ConfirmLargeImages(warningKind)) return false;
    if (!HasDocuments()) {
        informationBox(nullptr, QStringLiteral("Please open an image file."));
        return false;
    }
    return true;
}

// A window already framed by a QMdiSubWindow is only restored and activated; any other gets a new
// frame.
QMdiSubWindow* frmMain::showBlendWindow(QWidget* window) {
    QMdiSubWindow* frame = qobject_cast<QMdiSubWindow*>(window->parentWidget());
    if (!frame) {
        // A new window, whose blend may start at once: it takes the keyboard once the user sees it.
        frame = mdiArea_->addSubWindow(window);
        Module2::showInFrontOnceDrawn(*frame);
        return frame;
    }
    frame->showNormal();
    mdiArea_->setActiveSubWindow(frame);
    return frame;
}

// Unlike launchBlendDialog, a reused Form2 gets no caption and no Annul check: the window is
// always kept as a result.
void frmMain::mnuAverage_Click() {
    try {
        if (!startBlendCommand(kAverageWarning)) return;
        // A window still open is brought forward; it blends only when it loads.
        QPointer<Form2> window = openWindow<Form2>("Form2");
        const bool load = !window;
        if (load) window = new Form2;
        showBlendWindow(window);
        if (load) window->Form_Load();
        mnuFileSaveAs->setEnabled(true);
        // The QPointer turns null if Form_Load deleted its window, so the flag is only written to
        // a window that still exists.
        if (window) window->isResult = kBlendResult;
    } catch (const std::exception&) {
        errorBox(this, QStringLiteral("Error found on activating Average menu."), kErrorTitle);
    }
}

void frmMain::mnuUeck_Click() {
    try {
        if (!startBlendCommand(kAutomaticWarning)) return;
        launchBlendDialog<Form6>("Form6");
    } catch (const std::exception&) {
        errorBox(this, QStringLiteral("Error found on activating Exposure Blend - Automatic menu."),
                 kErrorTitle);
    }
}

void frmMain::mnuFast_Click() {
    try {
        if (!startBlendCommand(kTwoImageWarning)) return;
        launchBlendDialog<Form5>("Form5");
    } catch (const std::exception&) {
        errorBox(this, QStringLiteral("Error found on activating Exposure Blend - 2 Images menu."),
                 kErrorTitle);
    }
}

template <class W>
void frmMain::launchBlendDialog(const char* name) {
    QPointer<W> window = openWindow<W>(name);
    const bool load = !window;
    if (load) window = new W;
    showBlendWindow(window);
    // A new window is loaded; a reused one is not loaded again and only gets back its method's
    // caption.
    if (load)
        window->Form_Load();
    else
        window->setWindowTitle(window->methodCaption());
    mnuFileSaveAs->setEnabled(true);
    // Form_Load may have deleted the window, which the QPointer reports as null; Save As stays
    // enabled either way.
    if (!window) return;
    // A window whose Annul is set is unloaded instead of being marked a result.
    if (window->Annul)
        vm::platform::unloadForm(window);
    else
        window->isResult = kBlendResult;
}

void frmMain::mnuGauss_Click() {
    try {
        if (!startBlendCommand(kTwoImageWarning)) return;
        using vm::platform::SharedForms;
        // Form9 is one shared instance for the program's run, so what this command leaves in it is
        // seen by the next; both exits below clear its image buffer.
        Form9& parameters = SharedForms::get<Form9>();
        setCursor(Qt::WaitCursor);
        parameters.setWindowTitle(QStringLiteral("Lichter & Schatten - einstellbar"));
        vm::platform::showModal(parameters, this);
        unsetCursor();
        // A dialog that showed no preview has nothing to blend.
        if (parameters.Annul || !parameters.hasStack()) {
            parameters.pImagesBuffer.clear();
            return;
        }
        parameters.pImagesBuffer.clear();  // the run reads the full-size sources

        QPointer<Form8> window = openWindow<Form8>("Form8");
        const bool load = !window;
        if (load) window = new Form8;
        window->setWindowTitle(QStringLiteral("Lichter & Schatten - einstellbar"));
        showBlendWindow(window);
        // Form8 receives the dialog itself; the dialog's source windows are cleared only after
        // Form_Load has had them.
        if (load) window->Form_Load(parameters);
        parameters.sources.windows.clear();
        mnuFileSaveAs->setEnabled(true);
        if (!window) return;
        if (window->AnnulForm8)
            vm::platform::unloadForm(window);
        else
            window->isResult = kBlendResult;
    } catch (const std::exception&) {
        errorBox(this, QStringLiteral("Error found on activating Exposure Blend - Adjustable menu."),
                 kErrorTitle);
    }
}

void frmMain::mnuBlending_Click() {
    try {
        if (!startBlendCommand(kIntensiveWarning)) return;
        // Count16BitImages refreshes Open16BitCount, which is read right after; any open 16-bit
        // image stops the command before the dialog.
        Count16BitImages();
        if (Open16BitCount > 0) {
            informationBox(nullptr, QStringLiteral("This method works only with 8-bit files."));
            return;
        }
        using vm::platform::SharedForms;
        Form10& parameters = SharedForms::get<Form10>();
        setCursor(Qt::WaitCursor);
        parameters.setWindowTitle(QStringLiteral("Lichter & Schatten - intensiv"));
        vm::platform::showModal(parameters, this);
        unsetCursor();
        if (parameters.Annul || !parameters.hasStack()) {
            parameters.pImagesBuffer.clear();
            return;
        }
        // The dialog's methode picks the result window: "L" gives Form3, any other value Form11.
        if (parameters.methode == QLatin1String("L"))
            launchIntensiveRun<Form3>("Form3", parameters);
        else
            launchIntensiveRun<Form11>("Form11", parameters);
        mnuFileSaveAs->setEnabled(true);
    } catch (const std::exception&) {
        errorBox(this, QStringLiteral("Error found on activating Exposure Blend - Intensive menu."),
                 kErrorTitle);
    }
}

template <class W>
void frmMain::launchIntensiveRun(const char* name, Form10& parameters) {
    QPointer<W> window = openWindow<W>(name);
    // An already open window is not loaded again: the dialog's buffer is dropped, and a window
    // whose blend is still running is not marked yet.
    if (window) {
        // The open window keeps its result (or its running blend); no second run.
        parameters.pImagesBuffer.clear();
        showBlendWindow(window);
        if (!window->isRunning()) window->isResult = kBlendResult;
        return;
    }
    window = new W;
    showBlendWindow(window);
    window->Form_Load(parameters);
    parameters.sources.windows.clear();
    if (!window) return;
    // Form3 and Form11 both report a cancel through AnnulForm3, so one template serves both.
    if (window->AnnulForm3) {
        vm::platform::unloadForm(window);
        return;
    }
    window->isResult = kBlendResult;
}
