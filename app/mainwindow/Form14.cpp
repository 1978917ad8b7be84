/*
 * Builds the "Standardeinstellungen" dialog: a tab bar over five stacked frames of check boxes and
 * editable lists, one frame per tab. Each load first resets every control to its design value. It
 * then reads the settings store and a few Module1 session values, showing each one and recording
 * in shown_ what it showed. OK compares each control with shown_ and writes back only what
 * changed, except the help display mode, which it always writes. OK then unloads the form, and
 * Abbrechen unloads it without storing anything. Tab switching tracks the visible frame in
 * visibleTab_, counted from 1.
 */
#include "Form14.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

#include "frame/program_settings.h"
#include "frame/settings_store.h"
#include "program_files.h"

using RegistrySetting::ReadRegLong;
using RegistrySetting::ReadRegString;
using RegistrySetting::WriteRegLong;
using RegistrySetting::WriteRegString;

namespace {

// The stored switch texts. Comparisons with them are exact and case-sensitive, so a stored "yes"
// matches neither constant.
const QString kYes = QStringLiteral("YES");
const QString kNo = QStringLiteral("NO");

QString yesNo(bool ticked) {
    return ticked ? kYes : kNo;
}

// The switches most readers take as on unless they read "NO" or another text.
bool onWhenEmptyOrYes(const QString& text) {
    // A missing value reads as on. Any other text, including "yes" in lower case, reads as off.
    return text.isEmpty() || text == kYes;
}

// The default white balance of RAW conversion, as the list shows it.
const std::pair<int32_t, const char*> kWhiteBalances[] = {
    {0, "Wie Aufnahme"}, {-1, "Auto"},        {5500, "Tageslicht"},       {6500, "Bewölkt"},
    {7500, "Schatten"},  {2850, "Glühbirne"}, {3800, "Leuchtstoffröhre"},
};

// A box's text as a whole number: decimals are rounded, either decimal
// separator is taken. False for anything that is not a number.
bool numericValue(const QString& text, int32_t& value) {
    QString t = text.trimmed();
    // Both separators are accepted this way. For example, " 12,6 " becomes "12.6" and rounds to
    // 13, while "1.234,5" becomes "1.234.5" and fails.
    t.replace(u',', u'.');
    bool ok = false;
    // The C locale makes the result independent of the user's locale settings.
    const double v = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(v)) return false;
    // The clamp keeps lround within int32 range, so 1e12 becomes 1000000000. Halves round away
    // from zero, so 2.5 gives 3.
    value = static_cast<int32_t>(std::lround(std::clamp(v, -1e9, 1e9)));
    return true;
}

QCheckBox* checkBox(QWidget* parent, const char* name, const QString& caption) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

QComboBox* comboBox(QWidget* parent, const char* name, const QStringList& items) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setEditable(true);
    // Typed text is never added as an entry, so currentText can be text that matches no entry.
    // btnOK_Click parses or compares that text as it is.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->addItems(items);
    return box;
}

QLabel* label(QWidget* parent, const char* name, const QString& caption) {
    auto* l = new QLabel(caption, parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

QGroupBox* frame(QWidget* parent, const char* name, const QString& caption) {
    auto* f = new QGroupBox(caption, parent);
    f->setObjectName(QLatin1String(name));
    return f;
}

// Shows the box's text without choosing a list entry (its design text).
void showText(QComboBox* box, const QString& text) {
    // Clearing the index first leaves no entry selected (currentIndex -1) while the edit field
    // shows the text.
    box->setCurrentIndex(-1);
    box->setEditText(text);
}

}  // namespace

Form14::Form14(QWidget* parent) : ModalForm(QStringLiteral("Form14"), parent) {
    setWindowTitle(QStringLiteral("Standardeinstellungen"));
    auto* layout = new QVBoxLayout(this);

    TabStrip1 = new QTabBar(this);
    TabStrip1->setObjectName(QStringLiteral("TabStrip1"));
    const std::pair<const char*, const char*> tabs[] = {
        {"Allgemein", "tabGen"}, {"HDR", "tabHDRI"},         {"Tone Mapping", "tabTM"},
        {"Batch", "tabBatch"},   {"Ausrichten", "tabAlign"},
    };
    for (const auto& [caption, key] : tabs) {
        const int i = TabStrip1->addTab(QString::fromUtf8(caption));
        // Each tab carries its key as data. TabStrip1_Click goes by the tab index alone.
        TabStrip1->setTabData(i, QLatin1String(key));
    }
    layout->addWidget(TabStrip1);

    // The five frames lie on one another; only the visible tab's is shown,
    // and the others keep their room so the dialog keeps its size.
    auto* pages = new QGridLayout;
    for (size_t i = 0; i < fraTab.size(); ++i) {
        fraTab[i] = new QFrame(this);
        // All five frames share this object name and differ only by their "Index" property, 0 to
        // 4.
        fraTab[i]->setObjectName(QStringLiteral("fraTab"));
        fraTab[i]->setProperty("Index", static_cast<int>(i));
        fraTab[i]->setFrameShape(QFrame::StyledPanel);
        QSizePolicy policy = fraTab[i]->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        fraTab[i]->setSizePolicy(policy);
        pages->addWidget(fraTab[i], 0, 0);
    }
    layout->addLayout(pages, 1);

    // Allgemein
    {
        QFrame* page = fraTab[0];
        auto* v = new QVBoxLayout(page);
        chkQuickStart =
            checkBox(page, "chkQuickStart", QStringLiteral("Zeige den Überblick-Bildschirm beim Öffnen"));
        chkShowPreview =
            checkBox(page, "chkShowPreview", QStringLiteral("\"Zeige Vorschau\" Option voreingestellt"));
        v->addWidget(chkQuickStart);
        v->addWidget(chkShowPreview);
        auto* quality = new QHBoxLayout;
        quality->addWidget(label(page, "Label1", QStringLiteral("JPEG speichern mit Qualität:")));
        // No "0": the store reads a quality of 0 as missing and the next start would take 100.
        cmbJpegQuality =
            comboBox(page, "cmbJpegQuality", {"100", "90", "80", "70", "60", "50", "40", "30", "20", "10"});
        quality->addWidget(cmbJpegQuality);
        quality->addStretch(1);
        v->addLayout(quality);
        chkSharpen = checkBox(page, "chkSharpen",
                              QStringLiteral("Wende geringfügiges Scharfzeichnen auf das 8-bit Ergebnis an"));
        v->addWidget(chkSharpen);
        auto* format = new QHBoxLayout;
        format->addWidget(label(page, "Label4", QStringLiteral("Standard beim Speichern als 8-bit-Datei:")));
        cmbOutputFormat = comboBox(page, "cmbOutputFormat", {"JPEG", "TIFF"});
        format->addWidget(cmbOutputFormat);
        format->addStretch(1);
        v->addLayout(format);
        chkTifAsRaw =
            checkBox(page, "chkTifAsRaw", QStringLiteral("Dateien mit Endung TIF als mögliche RAWs ansehen"));
        chkTifAsRaw->setToolTip(QStringLiteral(
            "Diese Option bewirkt, dass TIFF-Dateien der Kameras Canon 1Ds und Phase One P45 als "
            "RAW-Dateien behandelt werden, auch falls sie schon konvertiert wurden."));
        v->addWidget(chkTifAsRaw);
        v->addStretch(1);
    }
    // HDR
    {
        QFrame* page = fraTab[1];
        auto* v = new QVBoxLayout(page);
        QGroupBox* raw = frame(page, "Frame1", QStringLiteral("RAW-Konvertierung"));
        auto* rawRow = new QHBoxLayout(raw);
        rawRow->addWidget(label(raw, "Label3", QStringLiteral("Standardweißabgleich:")));
        QStringList balances;
        for (const auto& [kelvin, caption] : kWhiteBalances) balances << QString::fromUtf8(caption);
        cmbWB = comboBox(raw, "cmbWB", balances);
        rawRow->addWidget(cmbWB);
        rawRow->addStretch(1);
        v->addWidget(raw);
        QGroupBox* viewer = frame(page, "Frame2", QString());
        auto* viewerColumn = new QVBoxLayout(viewer);
        viewerColumn->addWidget(
            label(viewer, "Label2", QStringLiteral("HDR-Viewer öffnet sich automatisch nach:")));
        chkViewerOpen = checkBox(viewer, "chkViewerOpen", QStringLiteral("HDR Bild öffnen "));
        chkViewerGen = checkBox(viewer, "chkViewerGen", QStringLiteral("HDR Bild erzeugen"));
        viewerColumn->addWidget(chkViewerOpen);
        viewerColumn->addWidget(chkViewerGen);
        v->addWidget(viewer);
        v->addStretch(1);
    }
    // Tone Mapping
    {
        QFrame* page = fraTab[2];
        auto* v = new QVBoxLayout(page);
        QGroupBox* after = frame(page, "Frame3", QStringLiteral("Nach Tone Mapping"));
        auto* afterColumn = new QVBoxLayout(after);
        chkUndoTM = checkBox(after, "chkUndoTM", QStringLiteral("Rückgängig möglich"));
        chkUndoTM->setToolTip(QStringLiteral(
            "Deaktivieren der Rückgängig-Funktion senkt die Hauptspeicherauslastung und vermeidet "
            "mögliche Abstürze beim Berechnen großer Bilder."));
        afterColumn->addWidget(chkUndoTM);
        v->addWidget(after);
        QGroupBox* preview = frame(page, "Frame4", QStringLiteral("Vorschau"));
        auto* previewRow = new QHBoxLayout(preview);
        previewRow->addWidget(label(preview, "Label10", QStringLiteral("Vorschaugrösse:")));
        cmbPreviewSize = comboBox(preview, "cmbPreviewSize", {"512", "768", "1024"});
        previewRow->addWidget(cmbPreviewSize);
        previewRow->addStretch(1);
        v->addWidget(preview);
        auto* depth = new QHBoxLayout;
        depth->addWidget(label(page, "Label6", QStringLiteral("Standardfarbtiefe Ausgabe:")));
        cmbOutDepth = comboBox(page, "cmbOutDepth", {"8-bit", "16-bit"});
        depth->addWidget(cmbOutDepth);
        depth->addStretch(1);
        v->addLayout(depth);
        v->addStretch(1);
    }
    // Batch
    {
        QFrame* page = fraTab[3];
        auto* v = new QVBoxLayout(page);
        v->addWidget(label(page, "Label9", QStringLiteral("Standardeinstellungen für Batch-Verarbeitung:")));
        chkBatchSticky = checkBox(page, "chkBatchSticky", QStringLiteral("Letzte Einstellungen merken"));
        v->addWidget(chkBatchSticky);
        QLabel* note = label(page, "Label8",
                             QStringLiteral("Es wird nur die Auswahl der anzuwendenden Verarbeitungsschritte "
                                            "gemerkt, jedoch nicht die Parameter der HDR oder Tone Mapping "
                                            "Verarbeitung."));
        note->setWordWrap(true);
        v->addWidget(note);
        v->addStretch(1);
    }
    // Ausrichten
    {
        QFrame* page = fraTab[4];
        auto* v = new QVBoxLayout(page);
        QGroupBox* help = frame(page, "Frame5", QStringLiteral("Fenster: \"Ausrichten - Halbautomatisch\" "));
        auto* helpColumn = new QVBoxLayout(help);
        chkAlignBal = checkBox(help, "chkAlignBal", QStringLiteral("Ballonhilfen anzeigen"));
        chkAlignText = checkBox(help, "chkAlignText", QStringLiteral("Erklärende Texte anzeigen"));
        helpColumn->addWidget(chkAlignBal);
        helpColumn->addWidget(chkAlignText);
        v->addWidget(help);
        QGroupBox* preselect = frame(page, "Frame6", QString());
        auto* preselectColumn = new QVBoxLayout(preselect);
        chkAlignChecked = checkBox(preselect, "chkAlignChecked",
                                   QStringLiteral("\"Bilder ausrichten\" standardmäßig aktivieren"));
        preselectColumn->addWidget(chkAlignChecked);
        v->addWidget(preselect);
        v->addStretch(1);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto button = [&](QPushButton*& b, const char* name, const QString& caption) {
        b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        // With auto-default off, these buttons never take the default when they get the keyboard,
        // and ModalForm's tab-order search skips them. btnOK, set as default below, is what
        // ModalForm records at the first load and restores at each load.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    };
    button(btnOK, "btnOK", QStringLiteral("OK"));
    button(btnCancel, "btnCancel", QStringLiteral("Abbrechen"));
    button(cmdHelp, "cmdHelp", QStringLiteral("Hilfe"));
    btnOK->setDefault(true);
    layout->addLayout(buttons);

    // The lambda drops the new index, and TabStrip1_Click reads currentIndex itself.
    connect(TabStrip1, &QTabBar::currentChanged, this, [this] { TabStrip1_Click(); });
    connect(btnOK, &QPushButton::clicked, this, &Form14::btnOK_Click);
    connect(btnCancel, &QPushButton::clicked, this, &Form14::btnCancel_Click);
    connect(cmdHelp, &QPushButton::clicked, this, &Form14::cmdHelp_Click);
}

// What a freshly loaded form shows before the settings are read.
void Form14::setDesignValues() {
    // Form_Load overrides each of these ticks, except for chkAlignBal and chkAlignText. Those two
    // stay ticked unless HelpDisplayMode clears them.
    for (QCheckBox* box :
         {chkQuickStart, chkShowPreview, chkSharpen, chkTifAsRaw, chkViewerOpen, chkViewerGen, chkUndoTM,
          chkBatchSticky, chkAlignBal, chkAlignText, chkAlignChecked})
        box->setChecked(true);
    showText(cmbJpegQuality, QStringLiteral("100"));
    showText(cmbOutputFormat, QStringLiteral("JPEG"));
    // This text is no list entry. If the stored code matches no kWhiteBalances entry, the text
    // stays, and OK then finds no caption equal to it and takes code 0.
    showText(cmbWB, QStringLiteral("Fluorescent"));
    showText(cmbPreviewSize, QStringLiteral("512"));
    showText(cmbOutDepth, QStringLiteral("8-bit"));
}

void Form14::Form_Load() {
    setDesignValues();
    {
        // Blocking signals keeps TabStrip1_Click from running against a visibleTab_ left by the
        // last load. The next line shows and hides the frames directly.
        const QSignalBlocker quiet(TabStrip1);
        TabStrip1->setCurrentIndex(0);
    }
    for (size_t i = 0; i < fraTab.size(); ++i) fraTab[i]->setVisible(i == 0);
    // Counted from 1, so tab index 0 is stored as 1.
    visibleTab_ = 1;

    const QString general = QStringLiteral("General");
    // Reset so OK compares only against values this load showed.
    shown_ = {};

    shown_.quickStart = onWhenEmptyOrYes(ReadRegString(QStringLiteral("QuickStart"), QStringLiteral("Show")));
    chkQuickStart->setChecked(shown_.quickStart);

    // Unlike most switches, this one is on only when the text reads exactly YES, so a missing
    // value leaves it off.
    shown_.showPreview = ReadRegString(general, QStringLiteral("ShowPreview")) == kYes;
    chkShowPreview->setChecked(shown_.showPreview);

    // The session's quality, not the stored one. A typed quality that is no
    // list entry is shown as it is: the design text would store 100 on OK.
    shown_.jpegQuality = Module1::JpegQualitySetting;
    // The match is exact. For example, a session quality of 90 selects the entry "90", while 85 is
    // shown as the typed text "85".
    const int qualityEntry = cmbJpegQuality->findText(QString::number(shown_.jpegQuality));
    if (qualityEntry >= 0)
        cmbJpegQuality->setCurrentIndex(qualityEntry);
    else
        showText(cmbJpegQuality, QString::number(shown_.jpegQuality));

    // The box is also ticked when the session flag is set, even if the store reads NO. shown_
    // records this combined value, so OK writes only when the box differs from it.
    shown_.sharpen =
        ReadRegString(general, QStringLiteral("AddSharpening")) != kNo || Module1::AddSharpeningFlag;
    chkSharpen->setChecked(shown_.sharpen);

    // Happens at every opening, also when the dialog is then cancelled.
    if (ReadRegString(general, QStringLiteral("TifAsRaw")) != kNo) Module1::TifAsRawFlag = 1;
    // The box shows the session flag, which the line above may just have set. OK compares the box
    // with this flag, not with shown_.
    chkTifAsRaw->setChecked(Module1::TifAsRawFlag != 0);

    shown_.viewerGen =
        onWhenEmptyOrYes(ReadRegString(QStringLiteral("HDRViewer"), QStringLiteral("ShowAfterGenerate")));
    chkViewerGen->setChecked(shown_.viewerGen);
    shown_.viewerOpen =
        onWhenEmptyOrYes(ReadRegString(QStringLiteral("HDRViewer"), QStringLiteral("ShowAfterOpen")));
    chkViewerOpen->setChecked(shown_.viewerOpen);
    shown_.undoTM =
        onWhenEmptyOrYes(ReadRegString(QStringLiteral("ToneMapping"), QStringLiteral("EnableUndo")));
    chkUndoTM->setChecked(shown_.undoTM);

    // The stored value is an entry index (0 for 512, 1 for 768, 2 for 1024), not a pixel size, and
    // a negative value reads as 0.
    shown_.previewSize =
        std::max(0, ReadRegLong(QStringLiteral("ToneMapping"), QStringLiteral("PreviewSize")));
    // An index of 3 or more shows empty text, for example 5 with 3 entries. OK then cannot parse
    // that text and stores nothing.
    if (shown_.previewSize < cmbPreviewSize->count())
        cmbPreviewSize->setCurrentIndex(shown_.previewSize);
    else
        showText(cmbPreviewSize, QString());

    shown_.whiteBalance = ReadRegLong(general, QStringLiteral("DefaultWhiteBalance"));
    // Codes below -1 are taken as 0, "Wie Aufnahme", and shown_ records that 0.
    if (shown_.whiteBalance < -1) shown_.whiteBalance = 0;
    // A code of -1 or above that is no entry, such as 5000, selects nothing, and the design text
    // stays.
    for (size_t i = 0; i < std::size(kWhiteBalances); ++i)
        if (kWhiteBalances[i].first == shown_.whiteBalance) cmbWB->setCurrentIndex(static_cast<int>(i));

    // Any stored value other than 1, a missing one included, counts as JPEG.
    shown_.output8bitFormat = ReadRegLong(general, QStringLiteral("Output8bitFormat")) == 1 ? 1 : 0;
    cmbOutputFormat->setCurrentIndex(shown_.output8bitFormat);

    shown_.batchSticky =
        onWhenEmptyOrYes(ReadRegString(QStringLiteral("Batch"), QStringLiteral("StickySettings")));
    chkBatchSticky->setChecked(shown_.batchSticky);
    shown_.alignChecked = onWhenEmptyOrYes(ReadRegString(general, QStringLiteral("AlignOptionChecked")));
    chkAlignChecked->setChecked(shown_.alignChecked);

    // Only these three exact texts clear boxes. Any other text, such as "All" or an empty one,
    // leaves both boxes ticked from the design values.
    const QString& help = Module1::HelpDisplayMode;
    if (help == QLatin1String("Nothing")) {
        chkAlignBal->setChecked(false);
        chkAlignText->setChecked(false);
    } else if (help == QLatin1String("NoBalloon")) {
        chkAlignBal->setChecked(false);
    } else if (help == QLatin1String("NoText")) {
        chkAlignText->setChecked(false);
    }

    // A missing value reads 0 and stays 0, though the box shows "8-bit".
    shown_.outputDepth = ReadRegLong(QStringLiteral("ToneMapping"), QStringLiteral("OutputDepth"));
    if (shown_.outputDepth < 0) shown_.outputDepth = 8;
    // Values other than 8 and 16, such as a missing 0, leave the design text "8-bit" showing. OK
    // then computes 8 and writes it, because 8 differs from shown_.
    if (shown_.outputDepth == 8)
        cmbOutDepth->setCurrentIndex(0);
    else if (shown_.outputDepth == 16)
        cmbOutDepth->setCurrentIndex(1);
}

void Form14::TabStrip1_Click() {
    // Tab index 0 becomes 1. With no current tab (-1) the result is 0, and the method returns.
    const int index = TabStrip1->currentIndex() + 1;
    // Returning on the same tab matters: show and then hide on one frame would leave no page
    // visible.
    if (index < 1 || index == visibleTab_) return;
    fraTab[index - 1]->show();
    fraTab[visibleTab_ - 1]->hide();
    visibleTab_ = index;
}

void Form14::btnOK_Click() {
    const QString general = QStringLiteral("General");
    auto storeSwitch = [](const QString& section, const QString& name, bool ticked, bool shown) {
        // Writing only on change means an untouched setting keeps its stored text. For example, a
        // missing QuickStart value reads as on, stays missing if left ticked, and is written as NO
        // only when unticked.
        if (ticked != shown) WriteRegString(section, name, yesNo(ticked));
    };
    auto storeNumber = [](const QString& section, const QString& name, int32_t value, int32_t shown) {
        if (value != shown) WriteRegLong(section, name, value);
    };

    storeSwitch(QStringLiteral("QuickStart"), QStringLiteral("Show"), chkQuickStart->isChecked(),
                shown_.quickStart);
    storeSwitch(general, QStringLiteral("ShowPreview"), chkShowPreview->isChecked(), shown_.showPreview);

    int32_t quality = 0;
    // Text that is untouched or cannot be parsed stores nothing. A typed "75,4" passes 75 to
    // StoreJpegQuality, and its range is not checked here.
    if (numericValue(cmbJpegQuality->currentText(), quality) && quality != shown_.jpegQuality)
        Module1::StoreJpegQuality(quality);

    if (chkSharpen->isChecked() != shown_.sharpen) {
        WriteRegString(general, QStringLiteral("AddSharpening"), yesNo(chkSharpen->isChecked()));
        // The session flag changes together with the store, so the running session follows the new
        // choice.
        Module1::AddSharpeningFlag = chkSharpen->isChecked() ? 1 : 0;
    }
    // Compared with the session flag, which Form_Load may have set from the store during this same
    // opening.
    if (chkTifAsRaw->isChecked() != (Module1::TifAsRawFlag != 0)) {
        WriteRegString(general, QStringLiteral("TifAsRaw"), yesNo(chkTifAsRaw->isChecked()));
        Module1::TifAsRawFlag = chkTifAsRaw->isChecked() ? 1 : 0;
    }

    storeSwitch(QStringLiteral("HDRViewer"), QStringLiteral("ShowAfterGenerate"), chkViewerGen->isChecked(),
                shown_.viewerGen);
    storeSwitch(QStringLiteral("HDRViewer"), QStringLiteral("ShowAfterOpen"), chkViewerOpen->isChecked(),
                shown_.viewerOpen);
    storeSwitch(QStringLiteral("ToneMapping"), QStringLiteral("EnableUndo"), chkUndoTM->isChecked(),
                shown_.undoTM);

    int32_t previewSize = 0;
    if (numericValue(cmbPreviewSize->currentText(), previewSize)) {
        // The pixel size maps back to the stored index: 768 gives 1, 1024 gives 2, and any other
        // number, such as 600, gives 0.
        const int32_t index = previewSize == 768 ? 1 : previewSize == 1024 ? 2 : 0;
        storeNumber(QStringLiteral("ToneMapping"), QStringLiteral("PreviewSize"), index, shown_.previewSize);
    }

    int32_t whiteBalance = 0;
    // Text that matches no caption, including a typed kelvin value, gives code 0.
    for (const auto& [kelvin, caption] : kWhiteBalances)
        if (cmbWB->currentText() == QString::fromUtf8(caption)) whiteBalance = kelvin;
    storeNumber(general, QStringLiteral("DefaultWhiteBalance"), whiteBalance, shown_.whiteBalance);

    storeNumber(general, QStringLiteral("Output8bitFormat"),
                cmbOutputFormat->currentText() == QLatin1String("TIFF") ? 1 : 0, shown_.output8bitFormat);

    storeSwitch(QStringLiteral("Batch"), QStringLiteral("StickySettings"), chkBatchSticky->isChecked(),
                shown_.batchSticky);
    storeSwitch(general, QStringLiteral("AlignOptionChecked"), chkAlignChecked->isChecked(),
                shown_.alignChecked);

    const bool balloons = chkAlignBal->isChecked();
    const bool texts = chkAlignText->isChecked();
    // Unchecking balloons while keeping texts gives "NoBalloon", and the reverse gives "NoText".
    // These are the texts Form_Load reads back.
    Module1::HelpDisplayMode = balloons && texts ? QStringLiteral("All")
                               : balloons        ? QStringLiteral("NoText")
                               : texts           ? QStringLiteral("NoBalloon")
                                                 : QStringLiteral("Nothing");
    // Written at every OK, changed or not, to section "Align". Form_Load reads the mode from the
    // session value, not from the store.
    WriteRegString(QStringLiteral("Align"), QStringLiteral("HelpDisplay"), Module1::HelpDisplayMode);

    const QString depth = cmbOutDepth->currentText();
    // Any text other than the two exact entries gives 0.
    const int32_t outputDepth = depth == QLatin1String("8-bit")    ? 8
                                : depth == QLatin1String("16-bit") ? 16
                                                                   : 0;
    storeNumber(QStringLiteral("ToneMapping"), QStringLiteral("OutputDepth"), outputDepth,
                shown_.outputDepth);

    // Unload ends the modal show with QDialog::Rejected here too, so the show's result is the same
    // for OK and Abbrechen.
    Unload();
}

void Form14::btnCancel_Click() {
    Unload();
}

void Form14::cmdHelp_Click() {
    ProgramFiles::OpenProgramFile(ProgramFiles::kPreferencesHelp, this);
}
