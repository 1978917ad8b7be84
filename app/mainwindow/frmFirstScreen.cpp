/*
 * Builds the start overview as a scrollable page of plain-text labels: headings, steps and notes
 * in a grid, then three help buttons and a show-at-start check box. The constructor registers the
 * widget with the form registry, and both the destructor and closeEvent remove it again. The
 * static Show looks the overview up in that registry by object name and brings the found one
 * forward instead of making a second. Clicking the check box stores the QuickStart/Show setting
 * and then unloads the overview.
 */
#include "frmFirstScreen.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollArea>
#include <QVBoxLayout>

#include "frame/settings_store.h"
#include "platform/forms.h"
#include "program_files.h"

namespace {

// Each label is owned by parent. The bold variant takes the label's inherited font and only sets
// its weight, so family and size stay as the widget would have them.
QLabel* label(const QString& text, QWidget* parent, bool bold = false) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);  // "&" is shown as it is
    if (bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    return l;
}

}  // namespace

frmFirstScreen::frmFirstScreen(QWidget* parent) : QWidget(parent) {
    // Show and the main window find the overview in the registry by this exact object name, so it
    // must stay "frmFirstScreen".
    setObjectName(QStringLiteral("frmFirstScreen"));
    setWindowTitle(QStringLiteral("Velumetric Pro Übersicht"));

    // The texts need their width and height; in a smaller window (a tiled
    // arrangement, a small main window) they scroll inside it instead of
    // the window growing over its neighbours.
    auto* scroll = new QScrollArea(this);
    // With a resizable widget the content fills the viewport when the window is larger, and scroll
    // bars appear only when the window is smaller than the content's size hint.
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // content_ has no parent until setWidget at the end hands it to the scroll area; sizeHint
    // reads it.
    content_ = new QWidget;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    QWidget* page = content_;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(
        label(QStringLiteral(
                  "Velumetric Pro bietet zwei Verfahren an, um den Dynamikumfang in Fotos zu erweitern:"),
              page));

    // Column 0 is a 16-pixel indent under each heading. Steps fill columns 1 to 4 (text, menu,
    // arrow, item), and column 5 takes the stretch so extra width gathers right of the table.
    auto* steps = new QGridLayout;
    steps->setHorizontalSpacing(12);
    steps->setColumnMinimumWidth(0, 16);
    int row = 0;
    // The three lambdas share row by reference and each advances it, so the order of the calls
    // below is the order on screen; headings span columns 0 to 4 and notes 1 to 4.
    auto heading = [&](const QString& text) { steps->addWidget(label(text, page, true), row++, 0, 1, 5); };
    auto step = [&](const QString& what, const QString& menu, const QString& item) {
        steps->addWidget(label(what, page), row, 1);
        steps->addWidget(label(menu, page, true), row, 2);
        steps->addWidget(label(QStringLiteral("->"), page), row, 3);
        steps->addWidget(label(item, page, true), row, 4);
        ++row;
    };
    auto note = [&](const QString& text) { steps->addWidget(label(text, page), row++, 1, 1, 4); };

    heading(QStringLiteral("Verfahren 1: HDR Verarbeitung"));
    step(QStringLiteral("HDR-Datei aus unterschiedlich belichteten Fotos erzeugen"), QStringLiteral("HDR"),
         QStringLiteral("HDR erzeugen"));
    step(QStringLiteral("Details in Lichtern & Schatten aus HDR sichtbar machen"), QStringLiteral("HDR"),
         QStringLiteral("Tone Mapping"));
    heading(QStringLiteral("Verfahren 2: DRI/Exposure Blending"));
    step(QStringLiteral("Fotos einer Belichtungsreihe öffnen"), QStringLiteral("Datei"),
         QStringLiteral("Öffnen"));
    step(QStringLiteral("Fotos zusammenfügen"), QStringLiteral("Kombination"),
         QStringLiteral("L&S - automatisch"));
    note(QStringLiteral(
        "(Hinweis: RAW-Dateien können NICHT mit den Belichtungskombinationen bearbeitet werden)"));
    heading(QStringLiteral("Beide Verfahren ausprobieren ODER zur Bearbeitung grosser Dateien"));
    step(QStringLiteral("Batch-Verarbeitung benutzen"), QStringLiteral("Automatisierung"),
         QStringLiteral("Batch-Verarbeitung"));
    steps->setColumnStretch(5, 1);
    layout->addLayout(steps);
    layout->addSpacing(8);

    auto* buttons = new QHBoxLayout;
    // b is a reference to the member pointer, so btnHelp, cmdTutorial and cmdManual are set before
    // the connects below use them.
    auto button = [&](QPushButton*& b, const char* name, const QString& caption) {
        b = new QPushButton(caption, page);
        b->setObjectName(QLatin1String(name));
        buttons->addWidget(b);
    };
    button(btnHelp, "btnHelp", QStringLiteral("Hilfe"));
    button(cmdTutorial, "cmdTutorial", QStringLiteral("Einführung"));
    button(cmdManual, "cmdManual", QStringLiteral("Benutzerhandbuch"));
    buttons->addStretch(1);
    chkShow = new QCheckBox(QStringLiteral("Überblick beim Starten anzeigen"), page);
    chkShow->setObjectName(QStringLiteral("chkShow"));
    buttons->addWidget(chkShow);
    layout->addLayout(buttons);
    layout->addStretch(1);  // a taller window leaves its room below the texts
    scroll->setWidget(content_);

    connect(btnHelp, &QPushButton::clicked, this, &frmFirstScreen::btnHelp_Click);
    connect(cmdTutorial, &QPushButton::clicked, this, &frmFirstScreen::cmdTutorial_Click);
    connect(cmdManual, &QPushButton::clicked, this, &frmFirstScreen::cmdManual_Click);
    // The box shows the stored choice; only the user's click stores.
    chkShow->setChecked(RegistrySetting::ReadRegString(QStringLiteral("QuickStart"),
                                                       QStringLiteral("Show")) != QLatin1String("NO"));
    // The handler also closes the overview, so it must run only on the user's click and never on
    // the setChecked above.
    connect(chkShow, &QCheckBox::clicked, this, &frmFirstScreen::chkShow_Click);

    // Registration is what lets Show find this overview and lets the main window's form counts
    // include it.
    vm::platform::FormRegistry::instance().load(this);
}

// Where there is room the overview opens with its texts whole.
QSize frmFirstScreen::sizeHint() const {
    // This is the hint that Show's adjustSize uses to size the sub-window.
    return content_->sizeHint();
}

frmFirstScreen::~frmFirstScreen() {
    // This also covers a deletion that happens without a close event.
    vm::platform::FormRegistry::instance().remove(this);
}

// The parentWidget cast fails if the found overview is not inside a sub-window; it is then
// returned as it is.
frmFirstScreen* frmFirstScreen::Show(QMdiArea* area) {
    auto* open = qobject_cast<frmFirstScreen*>(
        vm::platform::FormRegistry::instance().findByName(QStringLiteral("frmFirstScreen")));
    if (open) {
        if (auto* frame = qobject_cast<QMdiSubWindow*>(open->parentWidget())) {
            if (frame->isMinimized()) frame->showNormal();
            area->setActiveSubWindow(frame);
        }
        return open;
    }
    // WA_DeleteOnClose deletes the frame and the overview with it, which runs the destructor's
    // registry removal.
    auto* overview = new frmFirstScreen;
    QMdiSubWindow* frame = area->addSubWindow(overview);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->adjustSize();
    frame->show();
    area->setActiveSubWindow(frame);
    return overview;
}

void frmFirstScreen::btnHelp_Click() {
    ProgramFiles::OpenProgramFile(ProgramFiles::kOverviewHelp, this);
}

void frmFirstScreen::cmdTutorial_Click() {
    ProgramFiles::OpenProgramFile(ProgramFiles::kTutorial, this);
}

void frmFirstScreen::cmdManual_Click() {
    ProgramFiles::OpenProgramFile(ProgramFiles::kManual, this);
}

// Only the text NO hides the overview at start-up (see frmMain::MDIForm_Load); unchecking
// therefore closes it now and at every later start.
void frmFirstScreen::chkShow_Click() {
    RegistrySetting::WriteRegString(QStringLiteral("QuickStart"), QStringLiteral("Show"),
                                    chkShow->isChecked() ? QStringLiteral("YES") : QStringLiteral("NO"));
    vm::platform::unloadForm(this);
}

// The registry stops listing the overview at the close itself, before any deferred deletion.
void frmFirstScreen::closeEvent(QCloseEvent* event) {
    vm::platform::FormRegistry::instance().remove(this);
    event->accept();
}
