// Windows, preferences and help: Close, Close All, arrangements, Help menu.
#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <exception>

#include "Form14.h"
#include "documents/Form1.h"
#include "frame/notice_boxes.h"
#include "frame/program_settings.h"
#include "frmMain.h"
#include "platform/forms.h"
#include "platform/modal.h"
#include "platform/running_work.h"
#include "program_files.h"
#include "window_arrangement.h"

using vm::platform::formName;
using vm::platform::FormRegistry;

namespace {

// Counts the message boxes shown while it is installed, and passes each on
// to the service that was installed before it. Close All tells by it whether
// a window that refused to close asked the user.
class CountedBoxes : public vm::platform::MessageBoxes {
public:
    CountedBoxes() : inner_(MessageBoxes::current()), installed_(*this) {}
    vm::platform::MsgAnswer show(QWidget* owner, const QString& text, const QString& title,
                                 vm::platform::MsgIcon icon, vm::platform::MsgButtons buttons) override {
        ++shown;
        return inner_.show(owner, text, title, icon, buttons);
    }
    int shown = 0;

private:
    vm::platform::MessageBoxes& inner_;
    vm::platform::Installed<vm::platform::MessageBoxes> installed_;
};

bool isFirstScreen(const QWidget* form) {
    return formName(form) == QLatin1String("frmFirstScreen");
}

}  // namespace

void frmMain::connectWindowCommands() {
    connect(mnuFileClose, &QAction::triggered, this, &frmMain::mnuFileClose_Click);
    connect(mnuCloseAll, &QAction::triggered, this, &frmMain::mnuCloseAll_Click);
    connect(mnuWindowCascade, &QAction::triggered, this, &frmMain::mnuWindowCascade_Click);
    connect(mnuWindowTileHorizontal, &QAction::triggered, this, &frmMain::mnuWindowTileHorizontal_Click);
    connect(mnuWindowTileVertical, &QAction::triggered, this, &frmMain::mnuWindowTileVertical_Click);
    connect(mnuWindowArrangeIcons, &QAction::triggered, this, &frmMain::mnuWindowArrangeIcons_Click);
    connect(mnuHelpContents, &QAction::triggered, this, &frmMain::mnuHelpContents_Click);
    connect(mnuHelpQuickStart, &QAction::triggered, this, &frmMain::mnuHelpQuickStart_Click);
    connect(mnuHelpTutorial, &QAction::triggered, this, &frmMain::mnuHelpTutorial_Click);
    connect(mnuHelpManual, &QAction::triggered, this, &frmMain::mnuHelpManual_Click);
    connect(mnuHelpOnline, &QAction::triggered, this, &frmMain::mnuHelpOnline_Click);
    // A build that names no online help page offers no item for it.
    mnuHelpOnline->setVisible(!ProgramFiles::OnlineHelpUrl().isEmpty());
    connect(mnuHelpAbout, &QAction::triggered, this, &frmMain::mnuHelpAbout_Click);
    connect(mnuOptions, &QAction::triggered, this, &frmMain::mnuOptions_Click);
}

void frmMain::mnuFileClose_Click() {
    QWidget* active = ActiveForm();
    if (FormRegistry::instance().count() > 1 && active && !isFirstScreen(active))
        vm::platform::unloadForm(active);
}

void frmMain::cannotCloseNow(const QWidget* form) {
    informationBox(
        this,
        QStringLiteral("Das Fenster \"%1\" kann jetzt nicht geschlossen werden.").arg(form->windowTitle()));
}

bool frmMain::closedByCloseAll(const QWidget* form) const {
    const auto* frame = form ? qobject_cast<const QMdiSubWindow*>(form->parentWidget()) : nullptr;
    return frame && frame->mdiArea() == mdiArea_ && !isFirstScreen(form);
}

void frmMain::mnuCloseAll_Click() {
    try {
        // A window whose work runs keeps it, and says so. The other windows
        // stay as well: that work may still read them (a merge or a blend
        // its open photographs), and would fail after the note. The note
        // names the window of that work, not a photograph it is copying.
        QWidget* busy = nullptr;
        for (QWidget* form : FormRegistry::instance().forms()) {
            if (!closedByCloseAll(form) || !vm::platform::workRunsIn(form)) continue;
            if (!busy || qobject_cast<Form1*>(busy)) busy = form;
        }
        if (busy) return cannotCloseNow(busy);
        int i = 0;
        while (i < FormRegistry::instance().count()) {
            QWidget* form = FormRegistry::instance().at(i);
            if (!closedByCloseAll(form)) {
                ++i;
                continue;
            }
            CountedBoxes boxes;
            if (vm::platform::unloadForm(form)) continue;  // the list has closed up
            // The user kept it (Abbrechen, or a save that did not happen):
            // the command ends, the windows not yet closed stay with it.
            if (boxes.shown > 0) return;
            return cannotCloseNow(form);
        }
    } catch (const std::exception&) {
        errorBox(this, QStringLiteral("Error found on closing all windows."), kErrorTitle);
    }
}

void frmMain::mnuWindowCascade_Click() {
    Arrange(0);
}

void frmMain::mnuWindowTileHorizontal_Click() {
    Arrange(1);
}

void frmMain::mnuWindowTileVertical_Click() {
    Arrange(2);
}

void frmMain::mnuWindowArrangeIcons_Click() {
    Arrange(3);
}

void frmMain::Arrange(int16_t code) {
    switch (code) {
        case 0:
        case 1:
        case 2: {
            // Minimised windows stay icons, below the arranged ones.
            QRect space = mdiArea_->viewport()->rect();
            space.setBottom(space.bottom() - WindowArrangement::ArrangeIcons(*mdiArea_));
            QList<QMdiSubWindow*> windows;
            for (QMdiSubWindow* window : mdiArea_->subWindowList(code == 0 ? QMdiArea::ActivationHistoryOrder
                                                                           : QMdiArea::CreationOrder))
                if (window->isVisible() && !window->isMinimized()) windows << window;
            if (code == 0)
                WindowArrangement::Cascade(windows, space);
            else
                WindowArrangement::Tile(windows, code == 1, space);
            break;
        }
        case 3:
            WindowArrangement::ArrangeIcons(*mdiArea_);
            break;
        default:
            break;
    }
}

void frmMain::mnuHelpContents_Click() {
    ProgramFiles::OpenProgramFile(ProgramFiles::kHelpPage, this);
}

void frmMain::mnuHelpQuickStart_Click() {
    ShowFirstScreen();
}

void frmMain::mnuHelpTutorial_Click() {
    ProgramFiles::OpenProgramFile(ProgramFiles::kTutorial, this);
}

void frmMain::mnuHelpManual_Click() {
    ProgramFiles::OpenProgramFile(ProgramFiles::kManual, this);
}

void frmMain::mnuHelpOnline_Click() {
    ProgramFiles::OpenOnlineHelp(this);
}

QString frmMain::AboutText() {
    QString text = Module1::kProductName + QStringLiteral(" Version ") + Module1::VersionText() + kCrLf +
                   kCrLf + QStringLiteral("© Quillmarsh. Alle Rechte vorbehalten.");
    const QString web = ProgramFiles::OnlineHelpUrl();
    if (!web.isEmpty()) text += kCrLf + kCrLf + web;
    return text;
}

void frmMain::mnuHelpAbout_Click() {
    plainBox(this, AboutText());
}

void frmMain::mnuOptions_Click() {
    vm::platform::showModal(vm::platform::SharedForms::get<Form14>(), this);
}
