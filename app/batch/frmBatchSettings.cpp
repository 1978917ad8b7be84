/*
 * Builds the modal dialog that edits the tone-mapping parameters of one method for a batch or
 * conversion run, and moves values between its controls and the form's public members. The
 * constructor creates every widget with fixed geometry and wires each value label to its control.
 * Form_Load runs on each opening in a fixed order: reset the tabs and buttons, set the method's
 * ranges and labels in configureMethod, apply the defaults, then lay the stored members over them.
 * btnOK_Click writes the positions back, while cmdPrevious and cmdLoad parse an XMP file into
 * sixteen integers that applySettings routes to the controls of the current method. The clip
 * exponent chosen in Form_Load is shared by updateClipTexts and by every conversion between white
 * or black point and scroll bar position.
 */
#include "frmBatchSettings.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QTabBar>
#include <cmath>

#include "Velumetric25Lib.h"
#include "Velumetric25Lib3.h"
#include "frame/notice_boxes.h"
#include "frame/program_settings.h"
#include "frame/settings_store.h"
#include "platform/file_dialogs.h"
#include "platform/message_box.h"
#include "platform/screen.h"
#include "tone_members.h"
#include "tonemap/tone_control_positions.h"

namespace {

using vm::tonemap::GammaFromSlider;
// Caption shown in txtSmoothing for smoothing button i, so the five entries follow the five
// buttons from left to right; SetSmoothingLevel maps level v to button 4 - v, so level 4 shows the
// first entry.
const char* const kSmoothingNames[] = {"Sehr schwach", "Schwach", "Mittel", "Stark", "Sehr stark"};

// The gamma scroll bar position of a gamma value; a value of 0 or less
// (whose logarithm cannot be taken) counts as gamma 1.
int sliderFromGamma(float gamma) {
    const double g = gamma > 0.0f ? double(gamma) : 1.0;
    // Position = round((1 - log2 g) * 50): gamma 1.0 gives 50, gamma 2.0 gives 0 and gamma 0.5
    // gives 100; gammas below about 0.354 give positions past 125, which the gamma bar holds at
    // its maximum.
    return int(std::nearbyint((1.0 - std::log(g) / std::log(2.0)) * 50.0));
}

// Method 1 and method 2 give the names used in the frame title and in the load refusal message;
// any other number gives an empty string.
QString methodName(int32_t method) {
    return method == 1   ? QStringLiteral("Local Detail")
           : method == 2 ? QStringLiteral("Global Tone")
                         : QString();
}

// Sets the object name and geometry and hands the same pointer back, so a widget can be created,
// placed and stored in one expression; several widgets share one name, such as the five smoothing
// buttons and the four tab pages.
template <class W>
W* named(W* w, const char* name, QRect geometry) {
    w->setObjectName(QLatin1String(name));
    w->setGeometry(geometry);
    return w;
}

}  // namespace

// Lays out a caption at height y, the slider 18 pixels below it and a value label to its right,
// all on the given page; the caption label is returned without an object name, so callers that
// need one set it themselves.
QLabel* frmBatchSettings::addSlider(QWidget* page, QSlider*& slider, QLabel*& value, const char* name,
                                    const char* valueName, const QString& caption, int y, int minimum,
                                    int maximum) {
    auto* label = new QLabel(caption, page);
    label->setGeometry(6, y, 200, 18);
    slider = named(new QSlider(Qt::Horizontal, page), name, {6, y + 18, 200, 22});
    slider->setRange(minimum, maximum);
    slider->setPageStep(1);
    value = named(new QLabel(page), valueName, {212, y + 18, 44, 22});
    // The value label follows every later slider move, including the setValue calls in setControls
    // and Form_Load, so no other code writes these labels.
    connect(slider, &QSlider::valueChanged, value, [value](int v) { value->setNum(v); });
    // The connection fires only on changes, so the starting position is written once here.
    value->setNum(slider->value());
    return label;
}

frmBatchSettings::frmBatchSettings(QWidget* parent) : ModalForm(QStringLiteral("frmBatchSettings"), parent) {
    setWindowTitle(QString());
    // Frame1's title and the captions of its first three sliders stay empty until configureMethod
    // fills them for the method of the opening.
    Frame1 = named(new QGroupBox(this), "Frame1", {8, 6, 276, 466});
    // These ranges are only a starting point: configureMethod replaces the strength and saturation
    // ranges on every opening for method 1 or 2, while the luminance range of -10..10 stays as set
    // here.
    lblStrength =
        addSlider(Frame1, sldStrength, txtStrength, "sldStrength", "txtStrength", QString(), 20, 1, 100);
    lblCS = addSlider(Frame1, sldSaturation, txtCS, "sldSaturation", "txtCS", QString(), 62, 0, 100);
    lblLumin = addSlider(Frame1, sldLumin, txtDRI, "sldLumin", "txtDRI", QString(), 104, -10, 10);
    lblStrength->setObjectName(QStringLiteral("lblStrength"));
    lblCS->setObjectName(QStringLiteral("lblCS"));
    lblLumin->setObjectName(QStringLiteral("lblLumin"));
    lblSmooth = named(new QLabel(QStringLiteral("Lichter glätten"), Frame1), "lblSmooth", {6, 148, 140, 18});
    txtSmoothing = named(new QLabel(Frame1), "txtSmoothing", {150, 148, 110, 18});
    for (int i = 0; i < 5; ++i) {
        // Buttons sit 44 pixels apart and are auto-exclusive among themselves, since they are the
        // only radio buttons placed directly in Frame1.
        optSmoothing[i] = named(new QRadioButton(Frame1), "optSmoothing", {10 + i * 44, 168, 24, 22});
        optSmoothing[i]->setToolTip(QStringLiteral("Höhere Werte verringern Lichterkränze (Halos)"));
        // Only the button being switched on writes the caption; the toggled(false) of the button
        // losing the check is ignored, so the text always names the checked button.
        connect(optSmoothing[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on) txtSmoothing->setText(QString::fromUtf8(kSmoothingNames[i]));
        });
    }
    TabStrip1 = named(new QTabBar(Frame1), "TabStrip1", {6, 198, 264, 26});
    for (const char* tab : {"Tonwerte", "Farbe", "Mikro", "L/S"}) TabStrip1->addTab(QString::fromUtf8(tab));
    // All four pages share one rectangle inside Frame1; TabStrip1_Click keeps exactly one of them
    // visible.
    for (int i = 0; i < 4; ++i) frameTab[i] = named(new QWidget(Frame1), "frameTab", {6, 226, 264, 234});

    // Same layout as addSlider, but for a scroll bar with range 0..maximum and no value-label
    // connection: white, black and gamma texts are computed by updateClipTexts and the gamma
    // lambda below.
    auto scrollBar = [this](QWidget* page, QScrollBar*& bar, QLabel*& value, const char* name,
                            const char* valueName, const QString& caption, int y, int maximum) {
        auto* label = new QLabel(caption, page);
        label->setGeometry(6, y, 200, 18);
        bar = named(new QScrollBar(Qt::Horizontal, page), name, {6, y + 18, 200, 20});
        bar->setRange(0, maximum);
        bar->setPageStep(1);
        value = named(new QLabel(page), valueName, {212, y + 18, 52, 20});
        return label;
    };
    lblWhite_ =
        scrollBar(frameTab[0], sldWhite, txtWP, "sldWhite", "txtWP", QStringLiteral("Weißpunkt"), 4, 100);
    lblBlack_ =
        scrollBar(frameTab[0], sldBlack, txtBP, "sldBlack", "txtBP", QStringLiteral("Schwarzpunkt"), 48, 100);
    lblGamma_ =
        scrollBar(frameTab[0], sldGamma, txtGamma, "sldGamma", "txtGamma", QStringLiteral("Gamma"), 92, 125);
    // Moving either clip bar rewrites both clip texts, which keeps them on the same exponent.
    connect(sldWhite, &QScrollBar::valueChanged, this, &frmBatchSettings::updateClipTexts);
    connect(sldBlack, &QScrollBar::valueChanged, this, &frmBatchSettings::updateClipTexts);
    // Gamma text is the converted gamma with two decimals rather than the raw bar position.
    connect(sldGamma, &QScrollBar::valueChanged, this,
            [this](int s) { txtGamma->setText(QString::number(GammaFromSlider(s), 'f', 2)); });

    lblTemperature_ = addSlider(frameTab[1], sldColorTemp, txtColorTemp, "sldColorTemp", "txtColorTemp",
                                QStringLiteral("Farbtemperatur"), 4, -10, 10);
    lblSatHL = addSlider(frameTab[1], sldSatHL, txtSatHL, "sldSatHL", "txtSatHL", QString(), 48, -10, 10);
    lblSatHL->setObjectName(QStringLiteral("lblSatHL"));
    lblSatSH_ = addSlider(frameTab[1], sldSatSH, txtSatSH, "sldSatSH", "txtSatSH",
                          QStringLiteral("Sättigung Schatten"), 92, -10, 10);
    lblMC_ =
        addSlider(frameTab[2], sldMC, txtMC, "sldMC", "txtMC", QStringLiteral("Mikrokontrast"), 4, -10, 10);
    lblSmooth2_ = addSlider(frameTab[2], sldSmooth2, txtSmooth2, "sldSmooth2", "txtSmooth2",
                            QStringLiteral("Mikrokontrast glätten"), 48, 0, 30);
    lblHL_ =
        addSlider(frameTab[3], sldHL, txtHL, "sldHL", "txtHL", QStringLiteral("Lichter glätten"), 4, 0, 100);
    lblShS_ = addSlider(frameTab[3], sldShS, txtShS, "sldShS", "txtShS", QStringLiteral("Schatten glätten"),
                        48, 0, 100);
    lblShC_ = addSlider(frameTab[3], sldShC, txtShC, "sldShC", "txtShC",
                        QStringLiteral("Schatten beschneiden"), 92, 0, 100);
    sldColorTemp->setToolTip(QStringLiteral(
        "Steuert die Farbtemperatur des Tone Mapping Ergebnisses im Verhältnis zum HDR-Bild."));
    sldSatSH->setToolTip(
        QStringLiteral("Steuert die Farbsättigung der Schatten im Verhältnis zur allgemeinen "
                       "Farbsättigung, die mit dem Farbsättigungs-Regler eingestellt wurde."));
    sldHL->setToolTip(QStringLiteral("Vermindert die Kontrastverstärkung in den Lichtern."));
    sldShS->setToolTip(QStringLiteral("Vermindert die Kontrastverstärkung in den Schatten."));
    sldShC->setToolTip(
        QStringLiteral("Steuert die Tonwertbeschneidung in den Schatten. Der Wert des Reglers legt "
                       "fest, wieviel Schattenbereich beschnitten wird."));

    btnOK = named(new QPushButton(QStringLiteral("OK"), this), "btnOK", {292, 12, 120, 26});
    btnCancel = named(new QPushButton(QStringLiteral("Abbrechen"), this), "btnCancel", {292, 44, 120, 26});
    auto* frame3 = named(new QGroupBox(QStringLiteral("Einstellungen"), this), "Frame3", {292, 84, 120, 150});
    cmdDef = named(new QPushButton(QStringLiteral("Standard"), frame3), "cmdDef", {8, 22, 104, 26});
    cmdDef->setToolTip(QStringLiteral("Lädt die Standard-Einstellungen für das Tone Mapping."));
    cmdPrevious =
        named(new QPushButton(QStringLiteral("Vorherige"), frame3), "cmdPrevious", {8, 52, 104, 26});
    cmdPrevious->setToolTip(QStringLiteral("Benutzt die selben Einstellungen wie beim letzten Duchlauf."));
    cmdLoad = named(new QPushButton(QStringLiteral("Laden..."), frame3), "cmdLoad", {8, 82, 104, 26});
    cmdLoad->setToolTip(QStringLiteral("Lädt Einstellungen aus einer zuvor gespeicherten XMP Datei."));
    chkSaveSettings =
        named(new QCheckBox(QStringLiteral("Speichern"), frame3), "chkSaveSettings", {8, 114, 104, 22});
    chkSaveSettings->setToolTip(
        QStringLiteral("Aktuelle Einstellungen als XMP Datei zur späteren Wiederverwendung abspeichern."));
    // Full size of the output frame, kept so configureMethod can derive the shorter Global Tone
    // size from it on each opening without shrinking the frame twice.
    outputGeometry_ = {292, 244, 120, 130};
    frmOutput = named(new QGroupBox(QStringLiteral("Ausgabe"), this), "frmOutput", outputGeometry_);
    lblDepth_ = new QLabel(QStringLiteral("Farbtiefe:"), frmOutput);
    lblDepth_->setGeometry(8, 20, 104, 18);
    lblDepth_->setToolTip(QStringLiteral(
        "Legt die Farbtiefe (Bits pro Farbkanal) des Tone Mapping Ergebnisses auf 8-bit fest."));
    // opt24 and opt48 are auto-exclusive within frmOutput, separate from the smoothing buttons.
    opt24 = named(new QRadioButton(QStringLiteral("8-bit"), frmOutput), "opt24", {8, 40, 104, 22});
    opt48 = named(new QRadioButton(QStringLiteral("16-bit"), frmOutput), "opt48", {8, 64, 104, 22});
    chkPano = named(new QCheckBox(QStringLiteral("360° Bild "), frmOutput), "chkPano", {8, 96, 104, 22});
    chkPano->setToolTip(
        QStringLiteral("Durch diese Option werden die Ränder von 360°-Bildern angeglichen - nur auf "
                       "360°-Panoramen anwenden!"));

    connect(btnOK, &QPushButton::clicked, this, &frmBatchSettings::btnOK_Click);
    connect(btnCancel, &QPushButton::clicked, this, &frmBatchSettings::btnCancel_Click);
    connect(cmdDef, &QPushButton::clicked, this, &frmBatchSettings::cmdDef_Click);
    connect(cmdPrevious, &QPushButton::clicked, this, &frmBatchSettings::cmdPrevious_Click);
    connect(cmdLoad, &QPushButton::clicked, this, &frmBatchSettings::cmdLoad_Click);
    // currentChanged passes an index, but TabStrip1_Click reads currentIndex itself.
    connect(TabStrip1, &QTabBar::currentChanged, this, &frmBatchSettings::TabStrip1_Click);
    // Called last, once every control and connection exists.
    vm::batch::firstOpeningMembers(*this);
}

void frmBatchSettings::updateClipTexts() {
    // The clip parameter in hundredths of a per cent of the pixels.
    auto text = [this](int position) {
        // slider2param converts the position with the exponent from Form_Load and the result is
        // scaled by 0.00005: a parameter of 200 shows as "0.010%".
        return QString::number(slider2param(position, clipExponent_) * 0.00005, 'f', 3) + QStringLiteral("%");
    };
    txtWP->setText(text(sldWhite->value()));
    txtBP->setText(text(sldBlack->value()));
}

void frmBatchSettings::SetSmoothingLevel(int32_t v) {
    // Levels run opposite to the buttons: level 0 checks the rightmost button and level 4 the
    // leftmost; a level outside 0..4 leaves the current check as it is.
    if (v >= 0 && v <= 4) optSmoothing[4 - v]->setChecked(true);
}

vm::tonemap::ToneControls frmBatchSettings::controls() const {
    // Reads the current positions of all parameter controls into one ToneControls value.
    return vm::tonemap::controlPositions(*this);
}

// Each setValue is held to the range currently in force, so configureMethod must already have set
// the method's ranges; the smoothing index is used directly as a button index, not reversed, and
// an index out of range leaves the buttons unchanged.
void frmBatchSettings::setControls(const vm::tonemap::ToneControls& c) {
    sldStrength->setValue(c.strength);
    sldSaturation->setValue(c.saturation);
    sldLumin->setValue(c.lumin);
    if (c.smoothingIndex >= 0 && c.smoothingIndex < vm::tonemap::kSmoothingButtons)
        optSmoothing[c.smoothingIndex]->setChecked(true);
    sldWhite->setValue(c.white);
    sldBlack->setValue(c.black);
    sldGamma->setValue(c.gamma);
    sldColorTemp->setValue(c.colorTemp);
    sldSatHL->setValue(c.satHL);
    sldSatSH->setValue(c.satSH);
    sldMC->setValue(c.mc);
    sldSmooth2->setValue(c.smooth2);
    sldHL->setValue(c.hl);
    sldShS->setValue(c.shS);
    sldShC->setValue(c.shC);
}

// The defaults are the tone-mapping dialog's (the strength of a 16-bit TIFF
// source included), with the gamma back at 1.0 for both methods; the batch
// and conversion settings start with what they give.
void frmBatchSettings::SetDefaults() {
    using namespace vm::tonemap;
    // fromConvert of 20 or more selects the 16-bit-source defaults; 0, 10, 11 or any value below
    // 20 selects the RGBE-source defaults.
    ToneControls c = defaultControls(curMethod, fromConvert >= 20 ? kSixteenBitSource : kRgbeSource, {});
    // For a method number other than the two, strength, saturation and white point are taken from
    // the controls, so setControls writes them back unchanged.
    if (curMethod != kLocalDetail && curMethod != kGlobalTone) {
        // No method: its own three controls stay as they are.
        const ToneControls shown = controls();
        c.strength = shown.strength;
        c.saturation = shown.saturation;
        c.white = shown.white;
    }
    setControls(c);
    // Only a stored depth of exactly 16 selects 16-bit output; any other value, including an unset
    // one, selects 8-bit.
    const bool sixteen =
        RegistrySetting::ReadRegLong(QStringLiteral("ToneMapping"), QStringLiteral("OutputDepth")) == 16;
    // Both buttons are set so that one of the pair is checked whichever way the registry answers.
    opt48->setChecked(sixteen);
    opt24->setChecked(!sixteen);
    chkPano->setChecked(false);
    // setValue emits nothing when a position does not change, so the clip texts are refreshed here
    // in case the clip exponent changed since they were last written.
    updateClipTexts();
}

// Labels, ranges and visibility of the method; every opening sets all of
// them, so nothing of a Global Tone opening stays for the next one.
void frmBatchSettings::configureMethod() {
    // Only method 1 gets the Local Detail labels and controls; every other value, including 2,
    // gets the Global Tone layout.
    const bool local = curMethod == 1;
    Frame1->setTitle(methodName(curMethod) + QStringLiteral(" Einstellungen"));
    lblStrength->setText(local ? QStringLiteral("Stärke") : QStringLiteral("Helligkeit"));
    lblCS->setText(local ? QStringLiteral("Farbsättigung") : QStringLiteral("Tonwertkompression"));
    lblLumin->setText(local ? QStringLiteral("Helligkeit") : QStringLiteral("Kontrastanpassung"));
    lblSatHL->setText(local ? QStringLiteral("Sättigung Lichter") : QStringLiteral("Sättigung"));
    // Local Detail strength runs 1..100, Global Tone brightness runs -10..10; saturation follows
    // the same pattern with 0..100 and -10..10.
    sldStrength->setRange(local ? 1 : -10, local ? 100 : 10);
    sldSaturation->setRange(local ? 0 : -10, local ? 100 : 10);
    // Page step 5 replaces the step of 1 that addSlider set.
    sldStrength->setPageStep(5);
    sldSaturation->setPageStep(5);
    // Global Tone clears the tooltip so none remains from an earlier Local Detail opening.
    sldStrength->setToolTip(local ? QStringLiteral("Beeinflußt die Stärke der Kontrastverstärkung")
                                  : QString());
    sldLumin->setToolTip(
        local ? QStringLiteral("Höhere Werte hellen die Schattenbereiche auf, niedrigere Werte "
                               "erzeugen ein natürlicher anmutendes Ergebnis")
              : QString());
    sldMC->setToolTip(QStringLiteral("Höhere Werte betonen die Motivdetails stärker."));
    sldSmooth2->setToolTip(
        QStringLiteral("Glättet Motivdetails und reduziert dadurch Rauschen, z.B. im Himmel. "
                       "Höhere Werte entrauschen stärker, gehen aber zu Lasten von "
                       "Motivdetails."));
    // Controls shown only for Local Detail; the white, black, color temperature and highlight
    // saturation controls stay visible for both methods.
    QList<QWidget*> localOnly{sldMC,    sldSmooth2, sldGamma, sldSatSH,     sldHL,     sldShS,
                              sldShC,   lblSmooth,  lblMC_,   lblSmooth2_,  lblGamma_, lblSatSH_,
                              lblHL_,   lblShS_,    lblShC_,  txtSmoothing, txtMC,     txtSmooth2,
                              txtGamma, txtSatSH,   txtHL,    txtShS,       txtShC};
    for (QRadioButton* b : optSmoothing) localOnly << b;
    for (QWidget* w : localOnly) {
        w->setEnabled(local);
        w->setVisible(local);
    }
    chkPano->setEnabled(local);
    chkPano->setVisible(local);
    // For Global Tone the frame's top moves up by 240 twips and its bottom by 840 twips, so the
    // frame ends 600 twips shorter, with the panorama box hidden.
    constexpr int kShorter = 600, kHigher = 240;  // twips: the output frame without the panorama box
    frmOutput->setGeometry(local
                               ? outputGeometry_
                               : outputGeometry_.adjusted(0, -vm::platform::twipsToPixels(kHigher), 0,
                                                          -vm::platform::twipsToPixels(kHigher + kShorter)));
}

void frmBatchSettings::Form_Load() {
    // Only the first page is shown; shownTab_ counts tabs from 1.
    for (int i = 0; i < 4; ++i) frameTab[i]->setVisible(i == 0);
    shownTab_ = 1;
    {
        // The pages and shownTab_ are already set above, so signals are blocked and
        // TabStrip1_Click does not run for this index change.
        const QSignalBlocker quiet(TabStrip1);
        TabStrip1->setCurrentIndex(0);
    }
    resize(vm::platform::twipsToPixels(6300), vm::platform::twipsToPixels(7200));
    Annul = false;
    // The horizontal position is kept; positTop is given in twips.
    move(x(), vm::platform::twipsToPixels(positTop));
    // For a method number other than the two, the exponents keep the values of an earlier opening.
    if (curMethod == 1 || curMethod == 2) {
        clipExponent_ = vm::tonemap::clipExponent(curMethod);
        // The inverse exponent is the one param2slider takes when a stored clip value is turned
        // back into a position.
        inverseClipExponent_ = 1.0 / clipExponent_;
    }
    // Auto-exclusivity is switched off for each button in turn because a checked button of an
    // exclusive group cannot be unchecked; the defaults then check one button.
    for (QRadioButton* b : optSmoothing) {
        b->setAutoExclusive(false);
        b->setChecked(false);
        b->setAutoExclusive(true);
    }
    chkSaveSettings->setChecked(false);
    // Re-enabled on every opening because a conversion opening disables them.
    opt24->setEnabled(true);
    opt48->setEnabled(true);
    // The method's ranges before any value: a Local Detail default would be
    // held at the end of the range a Global Tone opening left.
    if (curMethod == 1 || curMethod == 2) configureMethod();
    SetDefaults();
    // Stored Local Detail values replace the defaults only after at least one OK;
    // alreadyMethod1Setting is increased by every OK, whichever method was open.
    if (curMethod == 1 && alreadyMethod1Setting > 0) {
        sldLumin->setValue(valDRI);
        sldStrength->setValue(valStrength);
        sldSaturation->setValue(valCS);
        // Stored clip values are multiplied by 100 before param2slider turns them into positions
        // with the inverse exponent.
        sldWhite->setValue(param2slider(valWP * 100.0f, inverseClipExponent_));
        sldBlack->setValue(param2slider(valBP * 100.0f, inverseClipExponent_));
        // Stored smoothing runs from -2 to 2: 0 gives level 2, the middle button; 2 gives level 0,
        // the rightmost; -2 gives level 4, the leftmost; other values keep the default.
        SetSmoothingLevel(2 - valSmooth);
        sldMC->setValue(valMC);
        sldSmooth2->setValue(valSmooth2);
        sldGamma->setValue(sliderFromGamma(valGamma));
        sldColorTemp->setValue(valColorTemp);
        sldSatHL->setValue(valSatHL);
        sldSatSH->setValue(valSatSH);
        sldHL->setValue(valHL);
        sldShS->setValue(valShS);
        sldShC->setValue(valShC);
        chkPano->setChecked(isPano == 1);
        chkSaveSettings->setChecked(saveSettings);
    } else if (curMethod == 2) {
        sldStrength->setValue(valBrightness);
        sldSaturation->setValue(valCompression);
        sldLumin->setValue(valContrast);
        if (valWP2 > 0.0f) sldWhite->setValue(param2slider(valWP2 * 100.0f, 1.0));
        if (valBP2 > 0.0f) sldBlack->setValue(param2slider(valBP2 * 100.0f, 1.0));
        sldColorTemp->setValue(valColorTemp2);
        sldSatHL->setValue(valSatHL2);
    }
    // saveSettings can only turn the box on here; a false value keeps the state set above.
    if (saveSettings) chkSaveSettings->setChecked(true);
    // A stored depth of 16 overrides the registry choice; any other value leaves it.
    if (ldrBits == 16) opt48->setChecked(true);
    // A conversion fixes the depth and disables both buttons: 10 or 20 selects 8-bit, 11 or 21
    // selects 16-bit.
    if (fromConvert > 0) {
        // While opt24 is not auto-exclusive it takes whatever state it is given, including
        // unchecked.
        opt24->setAutoExclusive(false);
        opt24->setChecked(fromConvert == 10 || fromConvert == 20);
        opt48->setChecked(fromConvert == 11 || fromConvert == 21);
        opt24->setAutoExclusive(true);
        opt24->setEnabled(false);
        opt48->setEnabled(false);
    }
    // The clip and gamma texts are rewritten because positions that did not change emitted no
    // signal.
    updateClipTexts();
    txtGamma->setText(QString::number(GammaFromSlider(sldGamma->value()), 'f', 2));
}

void frmBatchSettings::btnOK_Click() {
    // All positions go back into the members of the current method; isPano is written only for
    // Local Detail.
    vm::batch::membersFromControls(curMethod, controls(), *this);
    if (curMethod == 1) isPano = chkPano->isChecked() ? 1 : 0;
    saveSettings = chkSaveSettings->isChecked();
    // Any state other than 16-bit checked counts as 8-bit.
    ldrBits = opt48->isChecked() ? 16 : 8;
    // Enables restoring the Local Detail values on the next opening.
    ++alreadyMethod1Setting;
    Unload();
}

void frmBatchSettings::btnCancel_Click() {
    // The members stay as they were when the dialog opened.
    Annul = true;
    Unload();
}

// Values outside a control's range are held at its ends by the control.
void frmBatchSettings::applySettings(const std::array<int32_t, 16>& s, bool gammaPresent) {
    // Layout of the parsed array: for Local Detail, 0 luminance, 1 strength, 2 saturation, 5
    // smoothing level, 6 micro contrast, 7 micro smoothing, 8 gamma position, 9 to 11 highlight
    // and shadow controls, 14 shadow saturation; for Global Tone, 0 to 2 are brightness,
    // compression and contrast.
    if (curMethod == 1) {
        sldLumin->setValue(s[0]);
        sldStrength->setValue(s[1]);
        sldSaturation->setValue(s[2]);
        sldMC->setValue(s[6]);
        // The smoothing value from the file is a level, so it goes through the reversed mapping.
        SetSmoothingLevel(s[5]);
        sldSmooth2->setValue(s[7]);
        // Gamma position 0 (gamma 2.0) is a setting of its own when the file has it.
        if (gammaPresent ? s[8] >= 0 && s[8] <= 150 : s[8] >= 1 && s[8] <= 150) sldGamma->setValue(s[8]);
        sldHL->setValue(s[9]);
        sldShS->setValue(s[10]);
        sldShC->setValue(s[11]);
        sldSatSH->setValue(s[14]);
    } else if (curMethod == 2) {
        sldStrength->setValue(s[0]);
        sldSaturation->setValue(s[1]);
        sldLumin->setValue(s[2]);
    }
    // Entries 3 and 4 are converted as they stand, with no factor of 100, and indices 3, 4, 12 and
    // 13 are applied for either method.
    sldWhite->setValue(param2slider(float(s[3]), inverseClipExponent_));
    sldBlack->setValue(param2slider(float(s[4]), inverseClipExponent_));
    sldColorTemp->setValue(s[12]);
    sldSatHL->setValue(s[13]);
}

void frmBatchSettings::cmdPrevious_Click() {
    // Only the two methods have a last-settings file.
    if (curMethod != 1 && curMethod != 2) return;
    const QString path = Module1::LastToneSettingsFile(curMethod == 1 ? QStringLiteral("LocalDetail")
                                                                      : QStringLiteral("GlobalTone"));
    // Zero-filled, so entries the file does not contain read as 0.
    std::array<int32_t, 16> s{};
    const int32_t r = parse_xmp(path.toLocal8Bit().constData(), curMethod, s.data());
    // A failed parse changes nothing and shows no message, unlike cmdLoad_Click.
    if (r < 0) return;
    // A non-negative result carries flags; the gamma flag decides whether a gamma position of 0 is
    // applied.
    applySettings(s, (r & VM3_XMP_GAMMA_PRESENT) != 0);
}

void frmBatchSettings::cmdLoad_Click() {
    // Any exception from the dialog or the parser ends in one error box and leaves the controls
    // unchanged.
    try {
        vm::platform::FileDialogRequest request;
        request.filters = {QStringLiteral("Tone Mapping Settings (.xmp) (*.xmp)")};
        // The dialog opens in the last open folder; the folder chosen here is not stored.
        request.folder = Module1::LastOpenFolder;
        const vm::platform::FileDialogResult chosen =
            vm::platform::FileDialogs::current().open(this, request);
        // A cancelled dialog or an empty first path does nothing.
        if (!chosen.accepted || chosen.paths.isEmpty() || chosen.paths.front().isEmpty()) return;
        std::array<int32_t, 16> s{};
        const int32_t r = parse_xmp(chosen.paths.front().toLocal8Bit().constData(), curMethod, s.data());
        // -10 means the file has no settings from this program and -5 means it belongs to the
        // other method; any other negative result gets the general error box.
        if (r == -10) {
            informationBox(this,
                           QStringLiteral("XMP file does not contain Velumetric HDR processing settings."));
        } else if (r == -5) {
            informationBox(this, QStringLiteral("XMP file is not for settings of ") + methodName(curMethod));
        } else if (r < 0) {
            errorBox(this, QStringLiteral("Error found when reading XMP file."));
        } else {
            applySettings(s, (r & VM3_XMP_GAMMA_PRESENT) != 0);
        }
    } catch (...) {
        errorBox(this, QStringLiteral("Error found on opening XMP File."));
    }
}

void frmBatchSettings::TabStrip1_Click() {
    // Tab indices are turned into 1-based numbers; an index of -1 gives 0 and is ignored. From the
    // first tab to index 2: i is 3, page 2 is shown, page 0 is hidden and shownTab_ becomes 3.
    const int i = TabStrip1->currentIndex() + 1;
    if (i == shownTab_ || i < 1) return;
    // The new page is shown before the old one is hidden, and nothing changes when the same tab is
    // chosen again.
    frameTab[i - 1]->setVisible(true);
    frameTab[shownTab_ - 1]->setVisible(false);
    shownTab_ = i;
}
