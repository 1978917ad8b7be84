// Werkzeuge > Ausrichten: the alignment gate, counters and Undo Align.
#include <QMdiSubWindow>

#include "align/frmAlign.h"
#include "align/frmAutoAlign.h"
#include "align/source_windows.h"
#include "documents/Form1.h"
#include "frame/helpers.h"
#include "frame/notice_boxes.h"
#include "frmMain.h"
#include "platform/forms.h"
#include "platform/modal.h"

namespace {

using vm::platform::formName;
using vm::platform::FormRegistry;

// Whether to go on with the more laborious methods.
bool confirmHint(QWidget* owner) {
    // Warns that the alignment tools in this menu are meant for when the alignment offered in the
    // combine dialogs or in HDR generation has failed, and asks whether to go on.
    const QString text =
        QStringLiteral(
            "Hinweis: Die Ausrichtungsmethoden im Werkzeugmenü sollten erst angewendet werden wenn "
            "die Ausrichtung, ") +
        kCrLf +
        QStringLiteral(
            "die in den Dialogen zum Kombinieren der Bilder oder in der HDR-Erzeugung angeboten "
            "wird, nicht erfolgreich war. ") +
        kCrLf + kCrLf +
        QStringLiteral(
            "Sind Sie sicher, dass Sie diese aufwändigeren Methoden zur Ausrichtung jetzt anwenden "
            "wollen?");
    // Only a Yes answer lets the command go on; any other answer ends it before any window is
    // counted.
    return vm::platform::messageBox(text, Module1::kProductName, vm::platform::MsgIcon::None,
                                    vm::platform::MsgButtons::YesNo, owner) == vm::platform::MsgAnswer::Yes;
}

// This text is also the box that sourcesAtHand passes to pictureWindow, so a refusal while a
// source's work runs reads the same as having too few images.
const QString kTooFewImages = QStringLiteral("Um Bilder auszurichten müssen mindestens 2 geöffnet sein.");
QString notASource() {
    return QStringLiteral("Nur Quellbilder können ausgerichtet werden.") + kCrLf +
           QStringLiteral(
               "Bitte wählen Sie die Quellbilder aus, welche aneinander ausgerichtet werden sollen "
               "(Quellbilder sind "
               "die Bilder, die sie geöffnet haben).");
}
// The undo it points to is Ctrl+Z on an aligned image, which reaches mnuUndoAlign_Click.
const QString kAlreadyAligned = QStringLiteral(
    "Bitte schliessen Sie die bereits ausgerichteten Bilder, oder machen Sie die Ausrichtung rückgängig, "
    "indem Sie "
    "bei ausgewählten Bildern STRG-Z drücken.");

// Counts windows by form name, not by type. Example: three Form1 windows, one of them a computed
// result, give n1 = 3 and n0 = 2.
struct WindowCounts {
    int n1 = 0;  // 8/16-bit image windows
    int n0 = 0;  // of those, images as opened
};

WindowCounts countImageWindows() {
    WindowCounts c;
    for (QWidget* form : FormRegistry::instance().forms()) {
        if (formName(form) != QLatin1String("Form1")) continue;
        ++c.n1;
        // A form named Form1 that is not an ImageDocument counts in n1 but never in n0.
        if (const auto* doc = dynamic_cast<const ImageDocument*>(form); doc && doc->isResult == 0) ++c.n0;
    }
    return c;
}

// Whether an alignment may have the photographs it may change: while the
// work of any of them runs (a merge copying it), it is refused as where
// there are no images to align.
bool sourcesAtHand(frmMain& main) {
    // The source windows go to pictureWindow as alsoNeeded, so running work on any of them refuses
    // the alignment, not just work on the active window.
    QList<QWidget*> sources;
    for (Form1* window : vm::align::sourceWindows()) sources << window;
    // A non-null window means the alignment may go on; a refusal has already shown its box.
    return main.pictureWindow({kTooFewImages, Module1::kProductName}, PictureAccess::WhileWorkRuns::Box,
                              frmMain::OpenImages::Documents, sources) != nullptr;
}

// Shows the window and draws it again at its current size.
void redraw(Form1& window) {
    // The MDI frame is shown too, because a child widget inside a hidden frame stays out of sight.
    if (QWidget* frame = window.parentWidget(); qobject_cast<QMdiSubWindow*>(frame)) frame->show();
    window.show();
    // A zoom factor of 1.0 at the current size redraws the picture without changing its scale.
    window.ZoomImage(1.0f, window.wImage, window.hImage);
}

}  // namespace

// Each alignment command runs only through these connections to its menu action.
void frmMain::connectAlignCommands() {
    connect(mnuAlignAuto, &QAction::triggered, this, &frmMain::mnuAlignAuto_Click);
    connect(mnuAlign, &QAction::triggered, this, &frmMain::mnuAlign_Click);
    connect(mnuUndoAlign, &QAction::triggered, this, &frmMain::mnuUndoAlign_Click);
}

// The hint comes before the start-overview check here, which is the reverse order of
// mnuAlign_Click.
void frmMain::mnuAlignAuto_Click() {
    if (!confirmHint(this)) return;
    if (firstScreenActive()) return;
    try {
        const WindowCounts c = countImageWindows();
        const bool activeIsImage = formName(ActiveForm()) == QLatin1String("Form1");
        if (c.n1 < 2) return informationBox(this, kTooFewImages);
        if (!activeIsImage) return informationBox(this, notASource());
        // Automatic alignment needs at least two unaligned source images and no earlier alignment
        // of either kind. Example: two windows where one is a result give n0 = 1, so the command
        // stops.
        if (c.n0 < 2 || SemiAutoAlignedCount > 0 || AutoAlignedCount > 0)
            return informationBox(this, kAlreadyAligned);
        if (!sourcesAtHand(*this)) return;

        // The dialog is a shared instance; Annul is true when the user cancelled it, and then no
        // counter changes.
        frmAutoAlign& dialog = vm::platform::SharedForms::get<frmAutoAlign>();
        vm::platform::showModal(dialog, this);
        if (dialog.Annul) return;

        // AutoAlignedCount grows by one per window the dialog marked, because Undo Align later
        // takes off one per window.
        for (Form1* window : Form1::openWindows()) {
            if (window->isResult != vm::align::kAlignedAutomatically) continue;
            ++AutoAlignedCount;
            redraw(*window);
        }
        // Undo Align stays enabled while either counter is above zero.
        mnuUndoAlign->setEnabled(true);
        informationBox(
            this,
            QStringLiteral("Ihre Bilder wurden ausgerichtet an Bild:  ") + dialog.titreRef + kCrLf + kCrLf +
                QStringLiteral("Ob das automatische Ausrichten funktioniert hat, können Sie recht schnell "
                               "überprüfen, indem Sie eine Mittelwertverrechnung der ausgerichteten Bilder "
                               "durchführen (STRG+A). ") +
                kCrLf + kCrLf +
                QStringLiteral(
                    "Falls das Ergebnis verwackelt aussieht, können Sie die Ausrichtung rückgängig "
                    "machen (STRG+Z auf jedem ausgerichteten Bild) und dann eine andere Methode zum "
                    "Ausrichten ausprobieren.") +
                kCrLf + kCrLf);
    } catch (const std::exception&) {
        // Counters raised before the exception stay raised.
        errorBox(this, QStringLiteral("Error found with Auto Align."), kErrorTitle);
    }
}

void frmMain::mnuAlign_Click() {
    if (firstScreenActive()) return;
    if (!confirmHint(this)) return;
    try {
        const WindowCounts c = countImageWindows();
        QWidget* active = ActiveForm();
        if (c.n1 < 2) return informationBox(this, kTooFewImages);
        if (formName(active) != QLatin1String("Form1")) return informationBox(this, notASource());
        // Earlier semi-automatic alignments do not block: one run per source image.
        if (AutoAlignedCount > 0) return informationBox(this, kAlreadyAligned);
        if (!sourcesAtHand(*this)) return;

        frmAlign& dialog = vm::platform::SharedForms::get<frmAlign>();
        // The active window becomes the reference that the dialog aligns another source to.
        dialog.titreRef = active->windowTitle();
        vm::platform::showModal(dialog, this);
        if (dialog.Annul) return;

        // This counter grows once per dialog run, since each run aligns one source image.
        ++SemiAutoAlignedCount;
        mnuUndoAlign->setEnabled(true);
        if (auto* window = qobject_cast<Form1*>(ActiveForm())) redraw(*window);
        // The aligned window is shown anew too, when it is not the active one.
        for (Form1* window : Form1::openWindows())
            if (window->isResult == vm::align::kAlignedWithControlPoints) redraw(*window);
        // An empty result means every source is now aligned, so the closing box is shown;
        // otherwise the next unaligned title is named for the next run.
        const QString next = dialog.SearchNotAligned(dialog.titreRef);
        if (!next.isEmpty()) {
            informationBox(
                this, dialog.TitreSrc + QStringLiteral("  ist jetzt ausgerichtet an ") + dialog.titreRef +
                          kCrLf + kCrLf +
                          QStringLiteral("Wählen Sie nun nochmals Werkzeuge->Ausrichtung->Halbautomatisch "
                                         "um das Bild ") +
                          next + QStringLiteral(" auf die selbe Weise auszurichten.") + kCrLf + kCrLf);
        } else {
            informationBox(
                this,
                QStringLiteral("Ihre Bilder sind nun aneinander ausgerichtet und können in Velumetric "
                               "weiterverarbeitet werden. ") +
                    kCrLf + kCrLf +
                    QStringLiteral("Aufgrund der Ränder, die bei der Ausrichtung entstehen können, kann es "
                                   "sein, dass Sie das berechnete Bild noch beschneiden müssen") +
                    kCrLf + QStringLiteral("nachdem die Berechnung abgeschlossen ist.") + kCrLf);
        }
    } catch (const std::exception&) {
        errorBox(this, QStringLiteral("Error found on activating Advanced Align menu."));
    }
}

void frmMain::mnuUndoAlign_Click() {
    if (firstScreenActive()) return;
    try {
        // With both counters at zero there is nothing to undo, so a note is shown instead of
        // looking for a window.
        if (AutoAlignedCount < 1 && SemiAutoAlignedCount < 1) {
            vm::platform::messageBox(QStringLiteral("There is no aligned image."), QStringLiteral("Note"),
                                     vm::platform::MsgIcon::Information, vm::platform::MsgButtons::Ok, this);
            return;
        }
        // Without a word, as for a window that is not aligned.
        auto* window = qobject_cast<Form1*>(pictureWindow({}, PictureAccess::WhileWorkRuns::Silence));
        // Only windows whose isResult is above 300 are taken back; any other window ends the
        // command without a message.
        if (!window || formName(window) != QLatin1String("Form1") || window->isResult <= 300) return;
        // The kept pixels must still fit the window's geometry; a tool that
        // changed the size since leaves nothing to go back to.
        const size_t expected = size_t(window->bps / 8) * size_t(window->rowStride) * size_t(window->jMax);
        if (window->PrevSrcImage.size() == expected) {
            // This brings back the pixels from before the alignment and the saved flag they had
            // then; with a size mismatch, only the caption and the counters are reset.
            window->SrcImage = window->PrevSrcImage;
            window->DejaSauve = window->undoCopySaved;
        }
        // A zoom or a tool since the alignment may have put the suffix
        // elsewhere or taken it off: what follows it is no part of it.
        const QString caption = Module2::CaptionWithout(window->windowTitle(), vm::align::kAlignedSuffix);
        redraw(*window);
        // The caption is rebuilt from the unsuffixed title with the window's current zoom.
        window->setWindowTitle(Module2::ZoomCaption(caption, window->wImage, window->iMax));
        // isResult decides which counter to lower, so it is reset only after this step.
        if (window->isResult == vm::align::kAlignedAutomatically)
            --AutoAlignedCount;
        else
            --SemiAutoAlignedCount;
        if (AutoAlignedCount == 0 && SemiAutoAlignedCount == 0) mnuUndoAlign->setEnabled(false);
        // Resetting isResult marks the window as an unaligned source again, so it counts in n0
        // once more.
        window->isResult = 0;
    } catch (const std::exception&) {
        errorBox(this, QStringLiteral("Error found on activating Undo Align menu."), kErrorTitle);
    }
}
