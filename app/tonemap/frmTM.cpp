// frmTM: construction, loading, the method switch, the tab strip and the
// control handlers shared by both methods.
#include "frmTM.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QTabBar>

#include "documents/picture_box.h"
#include "frame/settings_store.h"
#include "platform/screen.h"
#include "tone_control_positions.h"

using namespace vm::tonemap;

namespace {

// Captions for the smoothing buttons, indexed by button id; QStringList::value gives an empty
// caption for an id outside the list.
const QStringList kSmoothingTexts = {QStringLiteral("Sehr schwach"), QStringLiteral("Schwach"),
                                     QStringLiteral("Mittel"), QStringLiteral("Stark"),
                                     QStringLiteral("Sehr stark")};

const QString kStrengthTip = QStringLiteral("Beeinflußt die Stärke der Kontrastverstärkung");
const QString kLuminTip = QStringLiteral(
    "Höhere Werte hellen die Schattenbereiche auf, niedrigere Werte erzeugen ein natürlicher anmutendes "
    "Ergebnis");
const QString kSatHLTip = QStringLiteral(
    "Steuert die Farbsättigung der Lichter im Verhältnis zur allgemeinen Farbsättigung, die mit dem "
    "Farbsättigungs-Regler eingestellt wurde.");
// Created hidden beside the preview.
const QString kZoomNote = QStringLiteral(
    "Hinweis: Die 100% Ansicht hilft ausschließlich die Stärke der Detailbetonung zu beurteilen. Zu "
    "beurteilung der Lichtverteilung, müsste zuerst das ganze Bild berechnet werden.");

// Layout of the control column, in pixels.
constexpr int kMargin = 8;
// Width of every slider and scroll bar in the control column.
constexpr int kControlWidth = 140;
constexpr int kRowHeight = 26;
// Side of the preview box at construction and the smallest of the three preview sizes.
constexpr int kBasePreview = 512;

// The label and value columns are as wide as their longest texts in the
// window's font, so no caption runs under its slider and no "%" is cut.
struct ColumnLayout {
    int label = 0;
    int value = 0;
    int column = 0;
    int pictureLeft = 0;
};

// Label width is the widest caption plus 16 px, at least 132; the value width fits "100.000%" in
// the user's locale plus 8, at least 50. For label 150 and value 60, column = 150 + 140 + 60 + 16
// = 366 and pictureLeft = 8 + 366 + 14 = 388.
ColumnLayout columnLayout(const QFontMetrics& fm) {
    ColumnLayout l;
    for (const char* caption : {"Schatten beschneiden", "Mikrokontrast glätten", "Sättigung Schatten",
                                "Tonwertkompression", "Kontrastanpassung", "Farbtiefe Ausgabe:"})
        l.label = std::max(l.label, fm.horizontalAdvance(QString::fromUtf8(caption)) + 16);
    l.label = std::max(l.label, 132);
    l.value = std::max(50, fm.horizontalAdvance(QLocale().toString(100.0, 'f', 3) + u'%') + 8);
    l.column = l.label + kControlWidth + l.value + 16;
    l.pictureLeft = kMargin + l.column + 14;
    return l;
}

template <class W>
W* named(W* w, const char* name) {
    w->setObjectName(QLatin1String(name));
    return w;
}

// large sets the page step and small the single step.
QSlider* slider(QWidget* parent, const char* name, int lo, int hi, int large, int small) {
    auto* s = named(new QSlider(Qt::Horizontal, parent), name);
    s->setRange(lo, hi);
    s->setPageStep(large);
    s->setSingleStep(small);
    return s;
}

QScrollBar* scrollBar(QWidget* parent, const char* name, int lo, int hi) {
    auto* s = named(new QScrollBar(Qt::Horizontal, parent), name);
    s->setRange(lo, hi);
    s->setPageStep(5);
    s->setSingleStep(1);
    return s;
}

}  // namespace

frmTM::frmTM(QWidget* parent) : ModalForm(QStringLiteral("frmTM"), parent) {
    setWindowTitle(QStringLiteral("Tone Mapping"));
    buildControls();
    connectHandlers();
    // A single-shot zero-interval timer runs flushPendingPreview once control returns to the event
    // loop, not inside the handler that started it.
    previewTimer_.setSingleShot(true);
    previewTimer_.setInterval(0);
    connect(&previewTimer_, &QTimer::timeout, this, &frmTM::flushPendingPreview);
}

frmTM::~frmTM() = default;

void frmTM::buildControls() {
    // The column widths come from the window's font at construction, so every row below shares one
    // label and value width.
    const ColumnLayout L = columnLayout(fontMetrics());
    pictureLeft_ = L.pictureLeft;
    // The control starts after the label column and is inset 3 px top and bottom; the value label
    // sits 6 px right of the control.
    auto row = [&](QWidget* parent, int y, QLabel*& label, const QString& caption, QAbstractSlider* control,
                   QLabel*& value, const char* labelName, const char* valueName) {
        label = named(new QLabel(caption, parent), labelName);
        label->setGeometry(kMargin, y, L.label, kRowHeight);
        control->setGeometry(kMargin + L.label, y + 3, kControlWidth, kRowHeight - 6);
        value = named(new QLabel(parent), valueName);
        value->setGeometry(kMargin + L.label + kControlWidth + 6, y, L.value, kRowHeight);
    };
    // Widgets inside a tab frame would otherwise be indented by the margin twice; moving them left
    // by kMargin - 4 leaves a 4 px inset from the frame edge.
    auto inFrame = [](QLabel* l) { l->setGeometry(l->geometry().translated(-kMargin + 4, 0)); };

    auto* methodBox = named(new QGroupBox(QStringLiteral("Methode"), this), "frmMethod");
    methodBox->setGeometry(kMargin, 4, L.column, 44);
    optMethod[0] = named(new QRadioButton(QStringLiteral("Local Detail"), methodBox), "optMethod0");
    optMethod[1] = named(new QRadioButton(QStringLiteral("Global Tone"), methodBox), "optMethod1");
    optMethod[0]->setGeometry(10, 18, 130, 22);
    optMethod[1]->setGeometry(150, 18, 130, 22);
    optMethod[0]->setChecked(true);

    int y = 54;
    sldStrength = slider(this, "sldStrength", 1, 100, 5, 1);
    row(this, y, lblStrength, QStringLiteral("Stärke"), sldStrength, txtStrength, "lblStrength",
        "txtStrength");
    sldSaturation = slider(this, "sldSaturation", 0, 100, 5, 1);
    row(this, y += kRowHeight, lblCS, QStringLiteral("Farbsättigung"), sldSaturation, txtCS, "lblCS",
        "txtCS");
    sldLumin = slider(this, "sldLumin", -10, 10, 1, 1);
    row(this, y += kRowHeight, lblLumin, QStringLiteral("Helligkeit"), sldLumin, txtDRI, "lblLumin",
        "txtDRI");
    y += kRowHeight;
    lblSmooth = named(new QLabel(QStringLiteral("Kontrast glätten"), this), "lblSmooth");
    lblSmooth->setGeometry(kMargin, y, L.label, kRowHeight);
    smoothingGroup_ = new QButtonGroup(this);
    // Each button's id in the group equals its index, which optSmoothing_Click, GetSmoothingLevel
    // and SetSmoothingLevel rely on.
    for (int i = 0; i < kSmoothingButtons; ++i) {
        optSmoothing[i] = new QRadioButton(this);
        optSmoothing[i]->setObjectName(QStringLiteral("optSmoothing%1").arg(i));
        optSmoothing[i]->setGeometry(kMargin + L.label + 28 * i, y + 3, 22, 20);
        smoothingGroup_->addButton(optSmoothing[i], i);
    }
    txtSmoothing = named(new QLabel(this), "txtSmoothing");
    // Placed after five button slots 28 px apart, wide enough for the longest caption.
    txtSmoothing->setGeometry(kMargin + L.label + 28 * 5, y, L.value + 40, kRowHeight);

    y += kRowHeight + 6;
    TabStrip1 = named(new QTabBar(this), "TabStrip1");
    TabStrip1->setGeometry(kMargin, y, L.column, 26);
    TabStrip1->setDrawBase(true);
    for (const char* caption : {"Tonwerte", "Farbe", "Mikro", "L/S"})
        TabStrip1->addTab(QString::fromUtf8(caption));
    // All four frames share one geometry under the tab bar; syncTabFrame shows only one at a time.
    for (int i = 0; i < 4; ++i) {
        frameTab[i] = new QFrame(this);
        frameTab[i]->setObjectName(QStringLiteral("frameTab%1").arg(i));
        frameTab[i]->setFrameShape(QFrame::StyledPanel);
        frameTab[i]->setGeometry(kMargin, y + 26, L.column, 3 * kRowHeight + 10);
    }
    const int fy = 4;
    sldWhite = scrollBar(frameTab[0], "sldWhite", 0, 100);
    row(frameTab[0], fy, lblWhite, QStringLiteral("Weißpunkt"), sldWhite, txtWP, "lblWhite", "txtWP");
    sldBlack = scrollBar(frameTab[0], "sldBlack", 0, 100);
    row(frameTab[0], fy + kRowHeight, lblBlack, QStringLiteral("Schwarzpunkt"), sldBlack, txtBP, "lblBlack",
        "txtBP");
    sldGamma = scrollBar(frameTab[0], "sldGamma", 0, 125);
    row(frameTab[0], fy + 2 * kRowHeight, lblGamma, QStringLiteral("Gamma"), sldGamma, txtGamma, "lblGamma",
        "txtGamma");
    sldColorTemp = slider(frameTab[1], "sldColorTemp", -10, 10, 5, 1);
    row(frameTab[1], fy, lblTemperature, QStringLiteral("Farbtemperatur"), sldColorTemp, txtColorTemp,
        "lblTemperature", "txtColorTemp");
    sldSatHL = slider(frameTab[1], "sldSatHL", -10, 10, 5, 1);
    row(frameTab[1], fy + kRowHeight, lblSatHL, QStringLiteral("Sättigung Lichter"), sldSatHL, txtSatHL,
        "lblSatHL", "txtSatHL");
    sldSatSH = slider(frameTab[1], "sldSatSH", -10, 10, 5, 1);
    row(frameTab[1], fy + 2 * kRowHeight, lblSatSH, QStringLiteral("Sättigung Schatten"), sldSatSH, txtSatSH,
        "lblSatSH", "txtSatSH");
    sldMC = slider(frameTab[2], "sldMC", -10, 10, 5, 1);
    row(frameTab[2], fy, lblMC, QStringLiteral("Mikrokontrast"), sldMC, txtMC, "lblMC", "txtMC");
    sldSmooth2 = slider(frameTab[2], "sldSmooth2", 0, 30, 5, 1);
    row(frameTab[2], fy + kRowHeight, lblSmooth2, QStringLiteral("Mikrokontrast glätten"), sldSmooth2,
        txtSmooth2, "lblSmooth2", "txtSmooth2");
    sldHL = slider(frameTab[3], "sldHL", 0, 100, 5, 1);
    row(frameTab[3], fy, lblHL, QStringLiteral("Lichter glätten"), sldHL, txtHL, "lblHL", "txtHL");
    sldShS = slider(frameTab[3], "sldShS", 0, 100, 5, 1);
    row(frameTab[3], fy + kRowHeight, lblShS, QStringLiteral("Schatten glätten"), sldShS, txtShS, "lblShS",
        "txtShS");
    sldShC = slider(frameTab[3], "sldShC", 0, 100, 5, 1);
    row(frameTab[3], fy + 2 * kRowHeight, lblShC, QStringLiteral("Schatten beschneiden"), sldShC, txtShC,
        "lblShC", "txtShC");
    // The labels and value texts inside the frames were placed by row with the outer margin, so
    // they are moved to the frame's 4 px inset.
    for (QLabel* l :
         {lblWhite, lblBlack, lblGamma,   lblTemperature, lblSatHL, lblSatSH, lblMC,        lblSmooth2,
          lblHL,    lblShS,   lblShC,     txtWP,          txtBP,    txtGamma, txtColorTemp, txtSatHL,
          txtSatSH, txtMC,    txtSmooth2, txtHL,          txtShS,   txtShC})
        inFrame(l);
    // The static casts let one initializer list hold both the QScrollBar and the QSlider controls.
    for (QAbstractSlider* s :
         {static_cast<QAbstractSlider*>(sldWhite), static_cast<QAbstractSlider*>(sldBlack),
          static_cast<QAbstractSlider*>(sldGamma), static_cast<QAbstractSlider*>(sldColorTemp),
          static_cast<QAbstractSlider*>(sldSatHL), static_cast<QAbstractSlider*>(sldSatSH),
          static_cast<QAbstractSlider*>(sldMC), static_cast<QAbstractSlider*>(sldSmooth2),
          static_cast<QAbstractSlider*>(sldHL), static_cast<QAbstractSlider*>(sldShS),
          static_cast<QAbstractSlider*>(sldShC)})
        s->setGeometry(s->geometry().translated(-kMargin + 4, 0));

    // Moves past the tab bar's 26 px, the frame's three rows and a 16 px gap.
    y += 26 + 3 * kRowHeight + 16;
    Label14 = named(new QLabel(QStringLiteral("Farbtiefe Ausgabe:"), this), "Label14");
    Label14->setGeometry(kMargin, y, L.label, kRowHeight);
    // The group makes the two depth buttons exclusive independently of the smoothing and method
    // buttons; the 8-bit default is replaced at load from the stored OutputDepth.
    auto* depthGroup = new QButtonGroup(this);
    opt24 = named(new QRadioButton(QStringLiteral("8-bit"), this), "opt24");
    opt48 = named(new QRadioButton(QStringLiteral("16-bit"), this), "opt48");
    opt24->setGeometry(kMargin + L.label, y, 70, kRowHeight);
    opt48->setGeometry(kMargin + L.label + 76, y, 80, kRowHeight);
    depthGroup->addButton(opt24);
    depthGroup->addButton(opt48);
    opt24->setChecked(true);
    chkPano = named(new QCheckBox(QStringLiteral("360° Bild"), this), "chkPano");
    chkPano->setGeometry(kMargin, y += kRowHeight, L.column, kRowHeight);

    y += kRowHeight + 4;
    auto* settingsBox = named(new QGroupBox(QStringLiteral("Einstellungen"), this), "frmSettings");
    settingsBox->setGeometry(kMargin, y, L.column, 82);
    auto button = [&](QWidget* parent, const QString& caption, const char* name, QRect r,
                      const QString& tip) {
        auto* b = named(new QPushButton(caption, parent), name);
        b->setGeometry(r);
        b->setToolTip(tip);
        return b;
    };
    cmdDef = button(settingsBox, QStringLiteral("Standard"), "cmdDef", {8, 20, 96, 26},
                    QStringLiteral("Lädt die Standard-Einstellungen für das Tone Mapping."));
    cmdPrevious = button(settingsBox, QStringLiteral("Vorherige"), "cmdPrevious", {108, 20, 96, 26},
                         QStringLiteral("Benutzt die selben Einstellungen wie beim letzten Duchlauf."));
    cmdLoad = button(settingsBox, QStringLiteral("Laden..."), "cmdLoad", {8, 50, 96, 26},
                     QStringLiteral("Lädt Einstellungen aus einer zuvor gespeicherten XMP Datei."));
    cmdSave = button(
        settingsBox, QStringLiteral("Speichern..."), "cmdSave", {108, 50, 96, 26},
        QStringLiteral("Aktuelle Einstellungen als XMP Datei zur späteren Wiederverwendung abspeichern."));
    cmdUndo = button(settingsBox, QString(), "cmdUndo", {216, 20, 40, 26},
                     QStringLiteral("Letzte Einstellungen widerrufen."));
    cmdRedo = button(settingsBox, QString(), "cmdRedo", {260, 20, 40, 26},
                     QStringLiteral("Benutzt die selben Einstellungen wie beim letzten Duchlauf."));
    cmdUndo->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    cmdRedo->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));

    y += 86;
    auto* sizeBox = named(new QGroupBox(QStringLiteral("Größe der Vorschau"), this), "frmSize");
    sizeBox->setGeometry(kMargin, y, L.column, 46);
    sizeBox->setToolTip(QStringLiteral(
        "Verändert die Grö§e der Bildvorschau. Die Standardeinstellung kann in den Einstellungen vorgegeben "
        "werden."));
    const QString sizeTip = QStringLiteral(
        "Verändert die Größ§e der Bildvorschau. Die Standardeinstellung kann in den Einstellungen vorgegeben "
        "werden.");
    optSizeNormal = named(new QRadioButton(QStringLiteral("512"), sizeBox), "optSizeNormal");
    optSizeMedium = named(new QRadioButton(QStringLiteral("768"), sizeBox), "optSizeMedium");
    optSizeLarge = named(new QRadioButton(QStringLiteral("1024"), sizeBox), "optSizeLarge");
    // The three size buttons stand 96 px apart.
    int x = 10;
    for (QRadioButton* r : {optSizeNormal, optSizeMedium, optSizeLarge}) {
        r->setGeometry(x, 18, 80, 22);
        r->setToolTip(sizeTip);
        x += 96;
    }
    optSizeNormal->setChecked(true);

    y += 50;
    pctHisto = named(new QLabel(this), "pctHisto");
    pctHisto->setGeometry(kMargin, y, L.column, 64);
    pctHisto->setFrameShape(QFrame::Box);

    y += 70;
    btnOK = named(new QPushButton(QStringLiteral("OK"), this), "btnOK");
    btnCancel = named(new QPushButton(QStringLiteral("Abbrechen"), this), "btnCancel");
    btnOK->setGeometry(kMargin, y, 100, 28);
    btnCancel->setGeometry(kMargin + 108, y, 100, 28);
    btnOK->setDefault(true);
    ProgressBar1 = named(new QProgressBar(this), "ProgressBar1");
    ProgressBar1->setGeometry(kMargin, y + 34, L.column, 18);
    ProgressBar1->setRange(0, 100);

    Picture1 = new PictureBox(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setMouseTracking(true);
    Picture1->setGeometry(L.pictureLeft, kMargin, kBasePreview, kBasePreview);
    lblRefresh = named(new QLabel(QStringLiteral("Bildaufbau..."), this), "lblRefresh");
    lblRefresh->setGeometry(L.pictureLeft + 6, kMargin + 6, 120, 20);
    lblRefresh->setAutoFillBackground(true);
    txtZoomNote = named(new QLabel(kZoomNote, this), "txtZoomNote");
    txtZoomNote->setWordWrap(true);
    txtZoomNote->setGeometry(L.pictureLeft, kMargin + 400 + 4, 400, 48);
    txtZoomNote->hide();

    // The size before any larger preview; Form_Load and finishClose return the window to it.
    baseWidth_ = L.pictureLeft + kBasePreview + kMargin;
    // The taller of the control column plus 60 px and the base preview plus 60 px.
    baseHeight_ = std::max(y + 60, kMargin + kBasePreview + 60);
    resize(baseWidth_, baseHeight_);

    // Fixed tooltips; the method-dependent ones are set at load and by the switch.
    const QString smoothTip = QStringLiteral("Höhere Werte verringern Lichterkränze (Halos)");
    for (QRadioButton* b : optSmoothing) b->setToolTip(smoothTip);
    sldMC->setToolTip(QStringLiteral("Höhere Werte betonen die Motivdetails stärker."));
    sldSmooth2->setToolTip(QStringLiteral(
        "Glättet Motivdetails und reduziert dadurch Rauschen, z.B. im Himmel. Höhere Werte entrauschen "
        "stärker, gehen aber zu Lasten von Motivdetails."));
    sldSatSH->setToolTip(QStringLiteral(
        "Steuert die Farbsättigung der Schatten im Verhältnis zur allgemeinen Farbsättigung, die mit dem "
        "Farbsättigungs-Regler eingestellt wurde."));
    sldHL->setToolTip(QStringLiteral("Vermindert die Kontrastverstärkung in den Lichtern."));
    sldShS->setToolTip(QStringLiteral("Vermindert die Kontrastverstärkung in den Schatten."));
    sldShC->setToolTip(QStringLiteral(
        "Steuert die Tonwertbeschneidung in den Schatten. Der Wert des Reglers legt fest, wieviel "
        "Schattenbereich beschnitten wird."));
    sldColorTemp->setToolTip(QStringLiteral(
        "Steuert die Farbtemperatur des Tone Mapping Ergebnisses im Verhältnis zum HDR-Bild."));
    chkPano->setToolTip(QStringLiteral(
        "Durch diese Option werden die Ränder von 360°-Bildern angeglichen - nur auf 360°-Panoramen "
        "anwenden!"));
    opt24->setToolTip(QStringLiteral(
        "Legt die Farbtiefe (Bits pro Farbkanal) des Tone Mapping Ergebnisses auf 8-bit fest."));
    opt48->setToolTip(QStringLiteral(
        "Legt die Farbtiefe (Bits pro Farbkanal) des Tone Mapping Ergebnisses auf 16-bit fest (kann als "
        "Voreinstellung gewählt werden)"));
}

void frmTM::connectHandlers() {
    // findChildren searches the whole widget tree, so the scroll bars and sliders inside the tab
    // frames are wired here too, each passing itself to sliderChanged.
    for (QAbstractSlider* s : findChildren<QAbstractSlider*>())
        connect(s, &QAbstractSlider::valueChanged, this, [this, s] { sliderChanged(s); });
    for (int i = 0; i < kSmoothingButtons; ++i)
        connect(optSmoothing[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on) optSmoothing_Click(i);
        });
    for (int i = 0; i < 2; ++i)
        connect(optMethod[i], &QRadioButton::clicked, this, [this, i] { optMethod_Click(i); });
    connect(TabStrip1, &QTabBar::currentChanged, this, &frmTM::TabStrip1_Click);
    connect(chkPano, &QCheckBox::toggled, this, &frmTM::chkPano_Click);
    // These also use clicked, so Form_Load calls optSize_Click itself after checking a stored
    // size.
    connect(optSizeNormal, &QRadioButton::clicked, this, [this] { optSize_Click(512); });
    connect(optSizeMedium, &QRadioButton::clicked, this, [this] { optSize_Click(768); });
    connect(optSizeLarge, &QRadioButton::clicked, this, [this] { optSize_Click(1024); });
    connect(btnOK, &QPushButton::clicked, this, &frmTM::btnOK_Click);
    connect(btnCancel, &QPushButton::clicked, this, &frmTM::btnCancel_Click);
    connect(cmdDef, &QPushButton::clicked, this, &frmTM::cmdDef_Click);
    connect(cmdPrevious, &QPushButton::clicked, this, &frmTM::cmdPrevious_Click);
    connect(cmdLoad, &QPushButton::clicked, this, &frmTM::cmdLoad_Click);
    connect(cmdSave, &QPushButton::clicked, this, &frmTM::cmdSave_Click);
    connect(cmdUndo, &QPushButton::clicked, this, &frmTM::cmdUndo_Click);
    connect(cmdRedo, &QPushButton::clicked, this, &frmTM::cmdRedo_Click);
    Picture1->onMouseDown = [this](int16_t b, int16_t s, float x, float y) {
        Picture1_MouseDown(b, s, x, y);
    };
    Picture1->onMouseMove = [this](int16_t b, int16_t s, float x, float y) {
        Picture1_MouseMove(b, s, x, y);
    };
}

void frmTM::Form_Load() {
    using RegistrySetting::ReadRegLong;
    // Every piece of state from an earlier opening is cleared, because the form object is reused.
    snapshot_ = {};
    refreshSuppressed_ = true;
    running_ = false;
    runInProgress_ = false;
    undoMode_ = 0;
    Annul = false;
    closedByButton_ = false;
    zoom_ = false;
    logMean_ = {};
    previewCount_ = 0;
    pendingReason_ = 0;
    ResImage.clear();
    preview_ = {};
    previewBase_ = {};
    Picture1->setPicture(QImage());
    pctHisto->clear();
    setWindowState(Qt::WindowNoState);
    pictureHome_ = QPoint(pictureLeft_, kMargin);
    drawingPosition_ = pictureHome_;
    resize(baseWidth_, baseHeight_);

    // An earlier opening may have ended in Global Tone with two tabs.
    method_ = kLocalDetail;
    showMethodTabs(kLocalDetail);
    // Signals are blocked so returning to the first tab does not call TabStrip1_Click before
    // currentTab_ and the frames are in step.
    TabStrip1->blockSignals(true);
    TabStrip1->setCurrentIndex(0);
    TabStrip1->blockSignals(false);
    currentTab_ = 1;
    syncTabFrame();

    optMethod[0]->setChecked(true);
    ProgressBar1->hide();
    ProgressBar1->setEnabled(false);
    ProgressBar1->setValue(0);
    clipExponent_ = kLocalDetailClipExponent;
    btnOK->setEnabled(true);
    btnCancel->setEnabled(true);
    cmdUndo->setEnabled(false);
    cmdRedo->setEnabled(false);
    cmdPrevious->setEnabled(false);
    opt48->setEnabled(true);
    optMethod[1]->setEnabled(true);
    chkPano->setEnabled(true);
    // A stored depth of 16 selects 16-bit; any other value, including none stored, selects 8-bit.
    if (ReadRegLong(QStringLiteral("ToneMapping"), QStringLiteral("OutputDepth")) == 16)
        opt48->setChecked(true);
    else
        opt24->setChecked(true);

    tables_ = makeToneTables(docType, isLinear);
    showMethodControls(kLocalDetail);
    // Only an RGBE source allows Global Tone.
    if (docType != kRgbeSource) optMethod[1]->setEnabled(false);  // Global Tone is for HDR sources only
    sldStrength->setValue(docType == kRgbeSource ? 70 : 40);
    // An eight-bit source cannot be output at 16-bit.
    if (docType == kEightBitSource) opt48->setEnabled(false);
    // The 360° option stays disabled for an image taller than it is wide.
    if (iMax < jMax) chkPano->setEnabled(false);
    // valueChanged fires only when a value actually changes, so every value text is filled here
    // explicitly.
    for (QAbstractSlider* s : findChildren<QAbstractSlider*>()) updateValueText(s);
    sldWhite->setValue(clipPosition(kDefaultWhiteClip, kLocalDetailClipExponent));
    sldBlack->setValue(0);

    SetDefaults();
    LoadPreviousSettings();
    // SetDefaults leaves suppression off, so it is turned back on until the preview source and
    // size are ready.
    refreshSuppressed_ = true;

    // Sizes above the three the preferences offer fall back to the smallest.
    const int32_t size = ReadRegLong(QStringLiteral("ToneMapping"), QStringLiteral("PreviewSize"));
    // 1 selects 768 and 2 selects 1024; optSize_Click is called directly because setChecked does
    // not emit clicked.
    if (size == 1 || size == 2) {
        (size == 1 ? optSizeMedium : optSizeLarge)->setChecked(true);
        optSize_Click(size == 1 ? 768 : 1024);
    } else {
        optSizeNormal->setChecked(true);
        sizeOption_ = 512;
        longSide_ = 512;
        // Only the 512 path sets the size fields and builds the preview source here.
        BuildPreviewSource(0, 0);
    }
    refreshSuppressed_ = false;
    keepOnScreen();
    // The one preview of the load, made after every control has its final value.
    RenderTonePreview(kRefresh);
}

void frmTM::showMethodControls(int32_t method) {
    const bool ld = method == kLocalDetail;
    // Ranges change before captions; setRange clamps the current value, which can emit
    // valueChanged, hence the caller's suppression.
    const ControlRange st = strengthRange(method), sa = saturationRange(method);
    sldStrength->setRange(st.minimum, st.maximum);
    sldStrength->setPageStep(st.largeStep);
    sldSaturation->setRange(sa.minimum, sa.maximum);
    sldSaturation->setPageStep(sa.largeStep);
    lblStrength->setText(ld ? QStringLiteral("Stärke") : QStringLiteral("Helligkeit"));
    lblCS->setText(ld ? QStringLiteral("Farbsättigung") : QStringLiteral("Tonwertkompression"));
    lblLumin->setText(ld ? QStringLiteral("Helligkeit") : QStringLiteral("Kontrastanpassung"));
    lblSatHL->setText(ld ? QStringLiteral("Sättigung Lichter") : QStringLiteral("Sättigung"));
    sldStrength->setToolTip(ld ? kStrengthTip : QString());
    sldLumin->setToolTip(ld ? kLuminTip : QString());
    sldSatHL->setToolTip(ld ? kSatHLTip : QString());
    // Controls that only Local Detail uses are hidden and disabled together, so none stays
    // reachable by keyboard in Global Tone.
    for (QWidget* w : std::initializer_list<QWidget*>{
             sldMC, sldSmooth2, sldGamma, sldSatSH, sldHL, sldShS, sldShC, lblSmooth,
             lblMC, lblSmooth2, lblGamma, lblSatSH, lblHL, lblShS, lblShC, txtSmoothing,
             txtMC, txtSmooth2, txtGamma, txtSatSH, txtHL, txtShS, txtShC}) {
        w->setEnabled(ld);
        w->setVisible(ld);
    }
    for (QRadioButton* b : optSmoothing) {
        b->setEnabled(ld);
        b->setVisible(ld);
    }
}

void frmTM::optMethod_Click(int index) {
    // A click on the method already shown changes nothing.
    const int32_t method = index == 0 ? kLocalDetail : kGlobalTone;
    // Keeps the radio buttons consistent even when the click changes nothing.
    optMethod[index]->setChecked(true);
    if (method == method_) return;
    // The outgoing method's settings are saved while method_ still names it.
    SavePreviousSettings();
    refreshSuppressed_ = true;  // the range changes move positions; SetDefaults clears it
    showMethodControls(method);
    if (method == kLocalDetail) {
        optMethod[1]->setChecked(false);
        // The 360° option returns only for an image wider than it is tall; Global Tone always
        // disables it.
        if (jMax < iMax) chkPano->setEnabled(true);
    } else {
        optMethod[0]->setChecked(false);
        chkPano->setEnabled(false);
    }
    showMethodTabs(method);
    // White and black clip positions are read with the new method's exponent from here on.
    clipExponent_ = clipExponent(method);
    method_ = method;
    // Defaults first, then any saved settings for the new method override them.
    SetDefaults();
    LoadPreviousSettings();
    startPreview(kLayoutChange);
}

// Local Detail has the four tabs; Global Tone keeps "Tonwerte" and, as its
// second tab, the former "L/S" captioned "Farbe". Tabs that are already
// there are not added or removed again.
void frmTM::showMethodTabs(int32_t method) {
    TabStrip1->blockSignals(true);
    if (method == kLocalDetail) {
        // Inserting two empty tabs at 1 and 2 pushes the remaining second tab to index 3, and all
        // three are then recaptioned.
        if (TabStrip1->count() < 4) {
            TabStrip1->insertTab(1, QString());
            TabStrip1->insertTab(2, QString());
            TabStrip1->setTabText(1, QStringLiteral("Farbe"));
            TabStrip1->setTabText(2, QStringLiteral("Mikro"));
            TabStrip1->setTabText(3, QStringLiteral("L/S"));
        }
    } else if (TabStrip1->count() == 4) {
        // The higher index is removed first so index 1 still names the tab meant to go; the tab
        // that moves into index 1 is recaptioned.
        TabStrip1->removeTab(2);
        TabStrip1->removeTab(1);
        TabStrip1->setTabText(1, QStringLiteral("Farbe"));
    }
    // With signals blocked during the change, syncTabFrame sets the visible frame and currentTab_
    // explicitly.
    TabStrip1->blockSignals(false);
    syncTabFrame();
}

// Tab n shows frameTab(n - 1); in Global Tone the second tab is "Farbe".
void frmTM::syncTabFrame() {
    // currentTab_ is one-based, the tab bar's index zero-based.
    const int n = TabStrip1->currentIndex() + 1;
    const int shown = (method_ == kGlobalTone && n == 2) ? 1 : n - 1;
    for (int i = 0; i < 4; ++i) frameTab[i]->setVisible(i == shown);
    currentTab_ = n;
}

void frmTM::TabStrip1_Click() {
    // Repeated signals for the tab already shown do nothing.
    if (TabStrip1->currentIndex() + 1 != currentTab_) syncTabFrame();
}

void frmTM::chkPano_Click() {
    if (!refreshSuppressed_) startPreview(kLayoutChange);
}

void frmTM::updateValueText(QAbstractSlider* s) {
    const QLocale locale;
    const int v = s->value();
    // White and black show their clip percentage to three decimals, mapped through the current
    // method's exponent.
    if (s == sldWhite || s == sldBlack) {
        const QString text = locale.toString(clipPercent(clipParameter(v, clipExponent_)), 'f', 3) + u'%';
        (s == sldWhite ? txtWP : txtBP)->setText(text);
        return;
    }
    if (s == sldGamma) {
        txtGamma->setText(locale.toString(GammaFromSlider(v), 'f', 2));
        return;
    }
    // Every other control shows its raw integer position; a control not in this table gets no
    // text.
    const std::pair<QAbstractSlider*, QLabel*> texts[] = {{sldStrength, txtStrength},
                                                          {sldSaturation, txtCS},
                                                          {sldLumin, txtDRI},
                                                          {sldColorTemp, txtColorTemp},
                                                          {sldSatHL, txtSatHL},
                                                          {sldSatSH, txtSatSH},
                                                          {sldMC, txtMC},
                                                          {sldSmooth2, txtSmooth2},
                                                          {sldHL, txtHL},
                                                          {sldShS, txtShS},
                                                          {sldShC, txtShC}};
    for (const auto& [control, label] : texts)
        if (control == s) label->setText(QString::number(v));
}

void frmTM::sliderChanged(QAbstractSlider* s) {
    updateValueText(s);
    // sldSmooth2 counts as a settings change, every other control as a slider change; both only
    // while refresh is not suppressed.
    if (!refreshSuppressed_) startPreview(s == sldSmooth2 ? kSettingsChange : kSliderChange);
}

void frmTM::optSmoothing_Click(int index) {
    txtSmoothing->setText(kSmoothingTexts.value(index));
    if (!refreshSuppressed_) startPreview(kSettingsChange);
}

int32_t frmTM::GetSmoothingLevel() const {
    // checkedId is -1 when no button is checked; EngineSmoothing turns the button id into the
    // engine's level.
    return EngineSmoothing(smoothingGroup_->checkedId());
}

void frmTM::SetSmoothingLevel(int32_t v) {
    // Levels outside 0 to 4 are ignored; the rest map in reverse, so level 0 checks button 4 and
    // level 4 checks button 0.
    if (v < 0 || v > 4) return;
    optSmoothing[4 - v]->setChecked(true);
}

ToneControls frmTM::controls() const {
    return vm::tonemap::controlPositions(*this);
}

void frmTM::setControls(const ToneControls& c) {
    sldLumin->setValue(c.lumin);
    sldStrength->setValue(c.strength);
    sldSaturation->setValue(c.saturation);
    sldMC->setValue(c.mc);
    // An out-of-range smoothing index keeps the current button.
    if (c.smoothingIndex >= 0 && c.smoothingIndex < kSmoothingButtons)
        optSmoothing[c.smoothingIndex]->setChecked(true);
    sldSmooth2->setValue(c.smooth2);
    sldGamma->setValue(c.gamma);
    sldHL->setValue(c.hl);
    sldShS->setValue(c.shS);
    sldShC->setValue(c.shC);
    sldSatSH->setValue(c.satSH);
    sldWhite->setValue(c.white);
    sldBlack->setValue(c.black);
    sldColorTemp->setValue(c.colorTemp);
    sldSatHL->setValue(c.satHL);
}

void frmTM::SetDefaults() {
    refreshSuppressed_ = true;
    // The defaults depend on method, document type and the current positions; valueChanged from
    // these setValue calls starts no preview while suppressed.
    setControls(defaultControls(method_, docType, controls()));
    chkPano->setChecked(false);
    // Cleared on exit whatever its state on entry.
    refreshSuppressed_ = false;
}

void frmTM::SnapshotSettings() {
    snapshot_ = snapshotFromControls(method_, controls());
}

void frmTM::Form_CloseBox() {
    // Annul is set only when the window was not closed by a button, so a button's result is kept.
    if (!closedByButton_) Annul = true;
    finishClose();
}

void frmTM::finishClose() {
    // The next opening is centred on the owner before it loads: with the
    // size a large preview gave it, it would be pushed against the screen's
    // corner.
    resize(baseWidth_, baseHeight_);
    previewTimer_.stop();
    pendingReason_ = 0;
    // Swapping with an empty vector releases the memory, which clear alone would keep.
    std::vector<uint8_t>().swap(pImageData);
    // Drops the reference to the lent pixel buffer along with its byte count.
    lentPixels_ = nullptr;
    lentBytes_ = 0;
    std::vector<uint8_t>().swap(pQVData);
}

void frmTM::btnCancel_Click() {
    // Settings are saved even on cancel, so a later opening can offer them.
    SavePreviousSettings();
    Annul = true;
    closedByButton_ = true;
    finishClose();
    Unload();
}
