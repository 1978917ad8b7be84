/*
 * Runs a modeless blending window in two phases. Form_Load collects the open source images, lists
 * them and checks their depth, count and channel layout. Only when every check passes does it
 * publish the sources' description into this window, show the time estimate and enable OK. OK then
 * calls run, which shrinks the window to its processing size, hides the parameter controls and
 * hands the collected sources to blendAndShow with the subclass's blend kernel. published_ links
 * the two phases: only a load that passed every check sets it, and the first run clears it, so
 * each load starts at most one blend.
 */
#include "blend_dialog_window.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <exception>
#include <new>

#include "frame/helpers.h"
#include "frame/notice_boxes.h"
#include "frame/settings_store.h"
#include "platform/forms.h"

namespace vm::blend {

namespace {

constexpr int kDialogWidthTwips = 7500;
constexpr int kDialogHeightTwips = 3100;
constexpr int kProcessingHeightTwips = 1700;

}  // namespace

// Lays the dialog controls out at fixed pixel positions; the inherited Picture1 is hidden while
// the window serves as a dialog.
BlendDialogWindow::BlendDialogWindow(const QString& name, SaveDepths depths, Display display, Method method,
                                     QWidget* parent)
    : BlendWindow(name, depths, display, parent), method_(std::move(method)) {
    Label1 = new QLabel(QStringLiteral("Diese Bilder werden miteinander verrechnet:"), this);
    Label1->setGeometry(12, 8, 280, 20);
    txtImages = new QPlainTextEdit(this);
    txtImages->setObjectName(QStringLiteral("txtImages"));
    txtImages->setReadOnly(true);
    txtImages->setGeometry(12, 30, 250, 110);
    lblHeading = new QLabel(QStringLiteral("Geschätzte Rechenzeiten:"), this);
    lblHeading->setGeometry(298, 8, 190, 20);
    lblEstimate = new QLabel(this);
    lblEstimate->setObjectName(QStringLiteral("lblEstimate"));
    lblEstimate->setGeometry(298, 30, 190, 20);
    lblReference = new QLabel(QStringLiteral("(für 512MB/800MHz)"), this);
    lblReference->setGeometry(298, 52, 190, 20);
    chkAlign = new QCheckBox(QStringLiteral("Ausrichten der Bilder"), this);
    chkAlign->setObjectName(QStringLiteral("chkAlign"));
    chkAlign->setToolTip(method_.alignToolTip);
    chkAlign->setGeometry(12, 146, 200, 22);
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setGeometry(298, 110, 88, 26);
    btnCancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(392, 110, 88, 26);
    // The window is no dialog, so its buttons would leave Return alone: OK
    // takes it as a dialog's default button does, and a button that has the
    // keyboard while it has it (keyPressEvent).
    btnOK->setDefault(true);
    btnCancel->setAutoDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &BlendDialogWindow::btnOK_Click);
    connect(btnCancel, &QPushButton::clicked, this, &BlendDialogWindow::btnCancel_Click);
    Picture1->hide();
}

void BlendDialogWindow::hideDialogControls() {
    hideControls({Label1, txtImages, lblHeading, lblEstimate, lblReference, chkAlign, btnOK, btnCancel});
}

void BlendDialogWindow::Form_Load() {
    setWindowTitle(method_.caption);
    DejaSauve = false;
    Annul = false;
    published_ = false;
    setSizeTwips(kDialogWidthTwips, kDialogHeightTwips);
    // Alignment starts ticked unless the stored setting reads exactly "NO", so a missing or any
    // other value leaves the box ticked.
    chkAlign->setChecked(
        RegistrySetting::ReadRegString(QStringLiteral("General"), QStringLiteral("AlignOptionChecked")) !=
        QLatin1String("NO"));

    sources_ = CollectBlendSources(method_.listLimit);
    txtImages->setPlainText(sources_.listText);
    sourceCount_ = sources_.sourceCount;
    // A refused set leaves nothing to compute: OK stays off.
    btnOK->setEnabled(false);
    // The checks run in this order, and the first one that fails ends loading. A depth or channel
    // mismatch only leaves OK disabled, while a refused count or fewer than two sources also sets
    // Annul so that the window is unloaded.
    if (sources_.depthMismatches > 0) {
        showDepthMessage(this);
        return;
    }
    // acceptSourceCount takes the count by reference, so it may change it before the test for at
    // least two sources.
    if (!acceptSourceCount(sourceCount_)) {
        Annul = true;
        return;
    }
    if (sourceCount_ < 2) {
        showOneImageMessage(this);
        Annul = true;
        return;
    }
    if (sources_.sampleMismatches > 0) {
        showSampleMessage(this);
        return;
    }
    // Publishing sets this window's iMax and jMax to the common size (the smallest width and
    // height among the sources), which the estimate reads next.
    publishDescription(sources_, *this);
    lblEstimate->setText(estimateCaption(estimateSeconds(sourceCount_, iMax, jMax)));
    // Only from here on does run accept a click on OK.
    published_ = true;
    btnOK->setEnabled(true);
    btnOK->setFocus();
}

void BlendDialogWindow::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Only keys pressed without any modifier other than the keypad one count, so Shift+Return or
    // Ctrl+Escape go on to the base handler.
    const bool plain = !(event->modifiers() & ~Qt::KeypadModifier);
    // Escape cancels, as a dialog's Escape does, wherever the keyboard is.
    QPushButton* pressed = !plain                           ? nullptr
                           : enter                          ? btnOK
                           : event->key() == Qt::Key_Escape ? btnCancel
                                                            : nullptr;
    // A hidden or disabled button lets the key pass on to BlendWindow. This covers OK before a
    // load that passed its checks, and both buttons once run has hidden the controls.
    if (pressed && pressed->isVisible() && pressed->isEnabled()) {
        pressed->click();
        return;
    }
    BlendWindow::keyPressEvent(event);
}

void BlendDialogWindow::btnCancel_Click() {
    // Annul is set first, so it is already true while the form is being unloaded.
    Annul = true;
    vm::platform::unloadForm(this);
}

void BlendDialogWindow::btnOK_Click() {
    try {
        run();
    } catch (const std::exception&) {
        showStatus(QString());
        errorBox(this, QStringLiteral("Error found on Exposure Blend."), kErrorTitle);
    }
}

void BlendDialogWindow::run() {
    // No published sources, a run in progress or a result already present makes this a no-op, so a
    // second click or Return cannot start another blend.
    if (!published_ || isRunning() || hasResult()) return;
    published_ = false;  // one run per window
    // Only the width depends on the method; the processing height is the same for every method.
    setSizeTwips(method_.processingWidthTwips, kProcessingHeightTwips);
    hideDialogControls();
    showStatus(QStringLiteral("Einlesen ..."));

    // blendAndShow reaches the subclass's kernel through this lambda, passing it the packed stack
    // and the result buffer.
    blendAndShow(sources_, sourceCount_, chkAlign->isChecked(), method_.kernelStatus,
                 QStringLiteral("Bildschirmausgabe"),
                 [this](int32_t count, int32_t w, int32_t h, StackBytes& stack,
                        std::vector<uint8_t>& result) { return blend(count, w, h, stack, result); });
    // The list of source windows is emptied once blendAndShow returns; sourceCount_ keeps the
    // count.
    sources_.windows.clear();
}

}  // namespace vm::blend
