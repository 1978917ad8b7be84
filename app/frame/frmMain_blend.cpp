// Kombination: the exposure-blending launchers. Each warns about large
// images, needs an open document, opens its method's windows and keeps the
// result window (marked as a blending result) or closes it again.
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

#include "blend/Form2.h"
#include "blend/Form5.h"
#include "blend/Form6.h"
#include "frmMain.h"
#include "notice_boxes.h"
#include "platform/forms.h"

namespace {

constexpr int16_t kBlendResult = 1;

enum WarningKind : int32_t {
    kAverageWarning = 0,
    kAutomaticWarning = 1,
    kTwoImageWarning = 2,
    kIntensiveWarning = 3
};

// The open window of a method, when there is one.
template <class W>
W* openWindow(const char* name) {
    return qobject_cast<W*>(vm::platform::FormRegistry::instance().findByName(QLatin1String(name)));
}

}  // namespace

void frmMain::connectBlendCommands() {
    connect(mnuAverage, &QAction::triggered, this, &frmMain::mnuAverage_Click);
    connect(mnuUeck, &QAction::triggered, this, &frmMain::mnuUeck_Click);
    connect(mnuFast, &QAction::triggered, this, &frmMain::mnuFast_Click);
}

bool frmMain::startBlendCommand(int32_t warningKind) {
    if (!ConfirmLargeImages(warningKind)) return false;
    if (!HasDocuments()) {
        informationBox(nullptr, QStringLiteral("Please open an image file."));
        return false;
    }
    return true;
}

QMdiSubWindow* frmMain::showBlendWindow(QWidget* window) {
    QMdiSubWindow* frame = qobject_cast<QMdiSubWindow*>(window->parentWidget());
    if (!frame) frame = mdiArea_->addSubWindow(window);
    frame->showNormal();
    mdiArea_->setActiveSubWindow(frame);
    return frame;
}

void frmMain::mnuAverage_Click() {
    if (!startBlendCommand(kAverageWarning)) return;
    // A window still open is brought forward; it blends only when it loads.
    QPointer<Form2> window = openWindow<Form2>("Form2");
    const bool load = !window;
    if (load) window = new Form2;
    showBlendWindow(window);
    if (load) window->Form_Load();
    mnuFileSaveAs->setEnabled(true);
    if (window) window->isResult = kBlendResult;
}

void frmMain::mnuUeck_Click() {
    if (!startBlendCommand(kAutomaticWarning)) return;
    launchBlendDialog<Form6>("Form6");
}

void frmMain::mnuFast_Click() {
    if (!startBlendCommand(kTwoImageWarning)) return;
    launchBlendDialog<Form5>("Form5");
}

template <class W>
void frmMain::launchBlendDialog(const char* name) {
    QPointer<W> window = openWindow<W>(name);
    const bool load = !window;
    if (load) window = new W;
    showBlendWindow(window);
    if (load)
        window->Form_Load();
    else
        window->setWindowTitle(window->methodCaption());
    mnuFileSaveAs->setEnabled(true);
    if (!window) return;
    if (window->Annul)
        vm::platform::unloadForm(window);
    else
        window->isResult = kBlendResult;
}
