// Werkzeuge > Ausrichten > Halbautomatisch: the control-point window, its
// point entry, zone, scrolling, computation with Stop, and the command around it.
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>

#include "align/align_picture.h"
#include "align/frmAlign.h"
#include "../label_layout.h"
#include "align_test_windows.h"
#include "frame/program_settings.h"
#include "frame/settings_store.h"
#include "platform/testing/scripted.h"

using namespace vm::platform;
using namespace vm::platform::testing;
using align_test::Ldr;
using align_test::Motion;

namespace {

struct Desk {
    ScriptedMessageBoxes boxes;
    ScriptedModal modal;
};

// Clicks at an image point (column, row from the top) of a picture.
void click(frmAlign& w, bool left, int16_t button, int32_t col, int32_t row, int16_t shift = 0,
           float nudge = 0) {
    AlignPicture& p = left ? *w.PictureSrc : *w.PictureRef;
    const int32_t height = left ? w.PictureSrc->height() : w.PictureRef->height();
    const int32_t imageHeight = 366;
    const float X = float(col - p.xOff()) + nudge;
    const float Y = float(height + p.yOff() - (imageHeight - row));
    if (left)
        w.PictureSrc_MouseDown(button, shift, X, Y);
    else
        w.PictureRef_MouseDown(button, shift, X, Y);
}

QString tipOf(QWidget* w) {
    return w->toolTip();
}

const QString kClickRight = QStringLiteral("Klicken Sie nun im rechten Bild auf das selbe Detail.");
const QString kClickLeft = QStringLiteral("Klicken Sie nun im linken Bild auf das selbe Detail.");
const QString kScrollHint = QStringLiteral(
    "Bitte nutzen Sie die Rollbalken um den Bildauschnitt zu verschieben und erzeugen Sie einen zweiten "
    "Kontrollpunkt, der möglichst WEIT vom Ersten entfernt ist.");
const QString kBothSet =
    QStringLiteral("Nun sind beide Kontrollpunkte festgelegt. Sie können jetzt AUSRICHTEN anklicken.");

}  // namespace

class SemiAlignTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        QFile::remove(RegistrySetting::SettingsFilePath());
        Module1::HelpDisplayMode = QStringLiteral("All");
        main_ = std::make_unique<frmMain>();
        main_->show();
        const auto& scene = align_test::photo("MtTamWest_607.exr");
        reference_ = align_test::render(scene, Motion{}, 1.0);
        moved_ = align_test::render(scene, Motion{12, -7}, 2.0);
        still_ = align_test::render(scene, Motion{}, 2.0);
        source_ = align_test::openSource(*main_, moved_, QStringLiteral("hell.tif"));
        ref_ = align_test::openSource(*main_, reference_, QStringLiteral("mitte.tif"));
    }
    void cleanup() {
        closeAll(*main_);
        main_.reset();
    }

    void pointsAreEnteredPairedAndRemoved();
    void zoneIsMarkedWithCtrlInTheReference();
    void scrollBarsMoveBothPictures();
    void okWithoutFourPointsRefuses();
    void alignsWithControlPointsAndTheCommandReports();
    void stopEndsTheSearchAndStillStores();
    void closingWhileComputingIsRefused();
    void computingShowsItsStateAndProgressWhileTheWindowAnswers();
    void sourceClosedWhileComputingIsLeftAlone();
    void twoWindowsOfOneNameKeepTheChosenReference();
    void unequalImagesOpenWithoutPictures();
    void refusedAfterAnAutomaticAlignment();
    void labelsShowTheirTextsWholeAndApart();

private:
    // Shows the window through the command (Yes to the hint) and runs act in it.
    void runCommand(Desk& desk, std::function<void(frmAlign&)> act) {
        desk.modal.onShow(QStringLiteral("frmAlign"), [act](QDialog& d) { act(static_cast<frmAlign&>(d)); });
        main_->mnuAlign_Click();
    }
    void markFourPoints(frmAlign& w) {
        // The source shows the reference's (c, r) at (c + 12, r - 7).
        click(w, false, 1, 60, 300);
        click(w, true, 1, 72, 293);
        click(w, true, 1, 262, 93);
        click(w, false, 1, 250, 100);
    }

    std::unique_ptr<frmMain> main_;
    Ldr reference_, moved_, still_;
    Form1* source_ = nullptr;
    Form1* ref_ = nullptr;
};

void SemiAlignTest::pointsAreEnteredPairedAndRemoved() {
    Desk desk;
    runCommand(desk, [](frmAlign& w) {
        QVERIFY(w.hasPair());
        QCOMPARE(w.lblImageRef->text(), QStringLiteral("mitte.tif "));
        QCOMPARE(w.lblImageSrc->text(), QStringLiteral("hell.tif "));
        QCOMPARE(w.lblCPA->text(), QStringLiteral("Nicht ausgewählt"));
        // Left, right, right, left.
        click(w, true, 1, 72, 293);
        QCOMPARE(tipOf(w.PictureRef), kClickRight);
        click(w, false, 1, 60, 300);
        QCOMPARE(w.lblCPA->text(), QStringLiteral("Ausgewählt"));
        QCOMPARE(tipOf(w.PictureSrc), kScrollHint);
        click(w, false, 1, 250, 100);
        QCOMPARE(tipOf(w.PictureSrc), kClickLeft);
        QCOMPARE(w.lblCPB->text(), QStringLiteral("Nicht ausgewählt"));
        click(w, true, 1, 262, 93);
        QCOMPARE(w.lblCPB->text(), QStringLiteral("Ausgewählt"));
        QCOMPARE(tipOf(w.PictureRef), kBothSet);
        QCOMPARE(w.cpSrcA.x, 72);
        QCOMPARE(w.cpSrcA.y, 366 - 293);
        QCOMPARE(w.cpRefB.x, 250);
        QCOMPARE(w.cpRefB.y, 366 - 100);

        // A third point in a full picture changes nothing.
        click(w, true, 1, 150, 150);
        QCOMPARE(w.cpSrcA.x, 72);
        QCOMPARE(w.cpSrcB.x, 262);

        // 3 pixels beside a first point removes it, beside a second one not;
        // on the second one's centre it does.
        click(w, true, 2, 72, 293, 0, 3.0f);
        QVERIFY(!w.cpSrcA.isSet());
        QCOMPARE(w.lblCPA->text(), QStringLiteral("Nicht ausgewählt"));
        click(w, true, 2, 262, 93, 0, 3.0f);
        QVERIFY(w.cpSrcB.isSet());
        click(w, true, 2, 262, 93);
        QVERIFY(!w.cpSrcB.isSet());
        QVERIFY(w.cpRefA.isSet() && w.cpRefB.isSet());  // the other picture keeps its points

        // The emptied first slot is filled first.
        click(w, true, 1, 72, 293);
        QCOMPARE(w.cpSrcA.x, 72);
        QVERIFY(!w.cpSrcB.isSet());
        w.btnCancel_Click();
    });
    QVERIFY(SharedForms::get<frmAlign>().Annul);
    QCOMPARE(source_->isResult, int16_t(0));
    QCOMPARE(main_->SemiAutoAlignedCount, int16_t(0));
}

// A zone over the upper quarter of the reference: rows near the top are left out.
void SemiAlignTest::zoneIsMarkedWithCtrlInTheReference() {
    Desk desk;
    runCommand(desk, [](frmAlign& w) {
        AlignPicture& p = *w.PictureRef;
        const float top = float(p.height() + p.yOff() - (366 - 40));  // picture row of image row 40
        w.PictureRef_MouseDown(1, 2, 10, top);
        w.PictureRef_MouseMove(1, 2, 200, top + 50);
        w.PictureRef_MouseUp(1, 2, 200, top + 50);
        QVERIFY(w.movZoneSet);
        QCOMPARE(w.movZone[0], 10 + p.xOff());
        QCOMPARE(w.movZone[1], 366 - 40);
        QCOMPARE(w.movZone[3], 366 - 90);
        QVERIFY(w.lblMovSel->isVisible());
        QCOMPARE(w.lblMovSel->text(), QStringLiteral("Ausgewählt"));
        w.btnCancel_Click();
    });
}

void SemiAlignTest::scrollBarsMoveBothPictures() {
    Desk desk;
    runCommand(desk, [](frmAlign& w) {
        QCOMPARE(w.VScroll1->value(), 100);
        QCOMPARE(w.PictureSrc->yOff(), 0);  // the bottom rows
        w.VScroll1->setValue(0);
        QCOMPARE(w.PictureSrc->yOff(), 366 - w.PictureSrc->height());  // the top rows
        QCOMPARE(w.PictureRef->yOff(), 366 - w.PictureRef->height());
        w.HScroll1->setValue(100);
        QCOMPARE(w.PictureSrc->xOff(), 607 - w.PictureSrc->width());
        QCOMPARE(w.PictureRef->xOff(), 607 - w.PictureRef->width());
        w.HScroll1->setValue(30);
        QCOMPARE(w.PictureSrc->xOff(), qRound(0.3 * 607));
        // A point placed after scrolling is in image coordinates.
        click(w, true, 1, 300, 20);
        QCOMPARE(w.cpSrcA.x, 300);
        QCOMPARE(w.cpSrcA.y, 366 - 20);
        w.btnCancel_Click();
    });
}

void SemiAlignTest::okWithoutFourPointsRefuses() {
    Desk desk;
    runCommand(desk, [&](frmAlign& w) {
        click(w, true, 1, 72, 293);
        w.btnOK_Click();
        QCOMPARE(desk.boxes.shown.last().text,
                 QStringLiteral("Bitte legen Sie zwei Kontrollpunkte in jedem Bild fest."));
        QVERIFY(w.isVisible());
        QVERIFY(w.cpSrcA.isSet());
        w.btnCancel_Click();
    });
    QCOMPARE(source_->isResult, int16_t(0));
}

void SemiAlignTest::alignsWithControlPointsAndTheCommandReports() {
    Desk desk;
    int highest = 0;
    QObject watching;  // ends the connection with this test; the window lives on
    runCommand(desk, [&](frmAlign& w) {
        markFourPoints(w);
        const vm::align::Params estimate = w.Rot_Ap();
        QCOMPARE(estimate[0], 12);
        QCOMPARE(estimate[1], -7);
        QCOMPARE(estimate[4], 0);
        connect(w.ProgressBar1, &QProgressBar::valueChanged, &watching,
                [&](int v) { highest = std::max(highest, v); });
        w.btnOK_Click();
    });
    frmAlign& w = SharedForms::get<frmAlign>();
    QVERIFY(!w.Annul);
    QVERIFY(highest > 0 && highest <= 150);
    QCOMPARE(source_->isResult, int16_t(302));
    QCOMPARE(source_->windowTitle(), QStringLiteral("hell.tif | 50% |  - ausgerichtet"));
    QCOMPARE(source_->PrevSrcImage, moved_.bytes);
    QVERIFY2(!source_->DejaSauve, "an aligned picture must ask before it closes");
    QCOMPARE(ref_->isResult, int16_t(0));
    QVERIFY(ref_->DejaSauve);
    QCOMPARE(ref_->SrcImage, reference_.bytes);
    // The stored image shows the source's exposure without the motion.
    double sum = 0;
    int n = 0;
    for (int y = 100; y < 260; ++y)
        for (int x = 100; x < 500; ++x, ++n)
            sum += std::abs(source_->SrcImage[y * still_.stride + 3 * x + 1] -
                            still_.bytes[y * still_.stride + 3 * x + 1]);
    QVERIFY2(sum / n < 1.0, qPrintable(QString::number(sum / n)));

    QCOMPARE(main_->SemiAutoAlignedCount, int16_t(1));
    QVERIFY(main_->mnuUndoAlign->isEnabled());
    QCOMPARE(w.SearchNotAligned(w.titreRef), QString());
    const ShownBox& closing = desk.boxes.shown.last();
    QVERIFY(closing.text.startsWith(QStringLiteral("Ihre Bilder sind nun aneinander ausgerichtet")));

    // The undo brings back the pixels, saved as they were opened, and the
    // caption, which names the zoom in the form the zoom commands write.
    main_->mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(source_->parentWidget()));
    main_->mnuUndoAlign_Click();
    QCOMPARE(source_->SrcImage, moved_.bytes);
    QVERIFY(source_->DejaSauve);
    QCOMPARE(source_->windowTitle(), QStringLiteral("hell.tif |  50% | "));
    QCOMPARE(main_->SemiAutoAlignedCount, int16_t(0));
    QVERIFY(!main_->mnuUndoAlign->isEnabled());
}

// Stop during the search ends it within one step; the image is still stored
// with the best parameters found so far.
void SemiAlignTest::stopEndsTheSearchAndStillStores() {
    Desk desk;
    runCommand(desk, [&](frmAlign& w) {
        markFourPoints(w);
        QTimer::singleShot(0, &w, [&] {
            QVERIFY(w.isRunning());
            QVERIFY(w.btnStop->isVisible());
            w.btnStop->click();
        });
        w.btnOK_Click();
    });
    QVERIFY(!SharedForms::get<frmAlign>().Annul);
    QCOMPARE(source_->isResult, int16_t(302));
    QCOMPARE(main_->SemiAutoAlignedCount, int16_t(1));
}

void SemiAlignTest::closingWhileComputingIsRefused() {
    Desk desk;
    bool refused = false;
    bool okInert = false;
    runCommand(desk, [&](frmAlign& w) {
        markFourPoints(w);
        QTimer::singleShot(0, &w, [&] {
            refused = !w.close();
            okInert = !w.btnOK->isEnabled() && !w.btnCancel->isEnabled();
            w.btnOK_Click();  // a second OK starts nothing
            w.btnCancel_Click();
        });
        w.btnOK_Click();
    });
    QVERIFY(refused);
    QVERIFY(okInert);
    QVERIFY(!SharedForms::get<frmAlign>().Annul);
    QCOMPARE(source_->isResult, int16_t(302));
}

// While OK computes, the window answers: its status box, progress bar and
// Stop show, and the bar moves before the search has ended.
void SemiAlignTest::computingShowsItsStateAndProgressWhileTheWindowAnswers() {
    Desk desk;
    bool shown = false;
    int progressWhileSearching = 0;
    runCommand(desk, [&](frmAlign& w) {
        markFourPoints(w);
        QTimer::singleShot(0, &w, [&] {
            QVERIFY(w.isRunning());
            shown = w.bericht1->isVisible() && w.bericht1->text() == QStringLiteral(" Ausrichten ...") &&
                    w.ProgressBar1->isVisible() && w.ProgressBar1->maximum() == 150 &&
                    w.btnStop->isVisible() && w.btnStop->isEnabled() && !w.btnOK->isEnabled();
        });
        // Samples the bar while Stop still shows, that is while the search runs.
        QTimer sampling;
        sampling.setInterval(5);
        QObject::connect(&sampling, &QTimer::timeout, &w, [&] {
            if (w.isRunning() && w.btnStop->isVisible())
                progressWhileSearching = std::max(progressWhileSearching, w.ProgressBar1->value());
        });
        sampling.start();
        w.btnOK_Click();
        QVERIFY(!w.ProgressBar1->isVisible());
        QVERIFY(!w.btnStop->isVisible());
    });
    QVERIFY(shown);
    QVERIFY(progressWhileSearching > 0);
    QVERIFY(progressWhileSearching <= 150);
    QCOMPARE(source_->isResult, int16_t(302));
}

// The image to align closed while the search runs: the run ends without
// storing anything into a closed window, and the reference is unchanged.
void SemiAlignTest::sourceClosedWhileComputingIsLeftAlone() {
    Desk desk;
    QPointer<Form1> source = source_;
    bool closedWhileComputing = false;
    runCommand(desk, [&](frmAlign& w) {
        markFourPoints(w);
        QTimer::singleShot(0, &w, [&] {
            closedWhileComputing = w.isRunning();
            delete source_->parentWidget();
        });
        w.btnOK_Click();
    });
    QVERIFY(closedWhileComputing);
    QVERIFY(source.isNull());
    QVERIFY(SharedForms::get<frmAlign>().Annul);
    QCOMPARE(main_->SemiAutoAlignedCount, int16_t(0));
    QCOMPARE(ref_->SrcImage, reference_.bytes);
    QCOMPARE(ref_->isResult, int16_t(0));
}

// Two windows with the same caption: the reference is the one chosen at load
// (the last with the active caption), and its own pixels are compared.
void SemiAlignTest::twoWindowsOfOneNameKeepTheChosenReference() {
    Desk desk;
    source_->setWindowTitle(QStringLiteral("bild.tif | 50% | "));
    ref_->setWindowTitle(QStringLiteral("bild.tif | 50% | "));
    runCommand(desk, [&](frmAlign& w) {
        markFourPoints(w);
        w.btnOK_Click();
    });
    QCOMPARE(ref_->isResult, int16_t(0));
    QCOMPARE(source_->isResult, int16_t(302));
    double sum = 0;
    int n = 0;
    for (int y = 100; y < 260; ++y)
        for (int x = 100; x < 500; ++x, ++n)
            sum += std::abs(source_->SrcImage[y * still_.stride + 3 * x + 1] -
                            still_.bytes[y * still_.stride + 3 * x + 1]);
    QVERIFY2(sum / n < 1.0, qPrintable(QString::number(sum / n)));
}

void SemiAlignTest::unequalImagesOpenWithoutPictures() {
    Desk desk;
    const auto& scene = align_test::photo("MtTamWest_607.exr");
    align_test::openSource(*main_, align_test::render(scene, Motion{}, 1.0, 8, 1),
                           QStringLiteral("grau.tif"));
    main_->mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(ref_->parentWidget()));
    runCommand(desk, [&](frmAlign& w) {
        QVERIFY(!w.hasPair());
        QVERIFY(!w.btnOK->isEnabled());
        QVERIFY(!w.PictureSrc->hasImage());
        click(w, true, 1, 10, 300);
        w.btnOK_Click();
        QVERIFY(w.isVisible());
    });
    QCOMPARE(desk.boxes.shown.size(), 2);
    QVERIFY(desk.boxes.shown[1].text.startsWith(QStringLiteral("Alle Quellbilder sollten die selbe Anzahl")));
    QVERIFY(SharedForms::get<frmAlign>().Annul);
    QCOMPARE(main_->SemiAutoAlignedCount, int16_t(0));
}

void SemiAlignTest::refusedAfterAnAutomaticAlignment() {
    Desk desk;
    main_->AutoAlignedCount = 1;
    main_->mnuAlign_Click();
    QCOMPARE(desk.boxes.shown.last().text,
             QStringLiteral(
                 "Bitte schliessen Sie die bereits ausgerichteten Bilder, oder machen Sie die Ausrichtung "
                 "rückgängig, indem Sie bei ausgewählten Bildern STRG-Z drücken."));
    QVERIFY(desk.modal.shownNames.isEmpty());
    // Earlier semi-automatic alignments do not block.
    main_->AutoAlignedCount = 0;
    main_->SemiAutoAlignedCount = 2;
    runCommand(desk, [](frmAlign& w) { w.btnCancel_Click(); });
    QCOMPARE(desk.modal.shownNames, QStringList{QStringLiteral("frmAlign")});
}

// Every label of the window shows its text whole, the file names beside
// their grey captions included, with every explanation and point state shown.
void SemiAlignTest::labelsShowTheirTextsWholeAndApart() {
    Desk desk;
    runCommand(desk, [&](frmAlign& w) {
        markFourPoints(w);
        w.PictureRef_MouseDown(1, 2, 10, 10);
        w.PictureRef_MouseMove(1, 2, 100, 60);
        w.PictureRef_MouseUp(1, 2, 100, 60);
        QVERIFY(w.lblMov->isVisible() && w.lblBaratin2->isVisible());
        QCOMPARE(w.lblImageSrc->text(), QStringLiteral("hell.tif "));
        const QStringList faults = labelLayoutFaults(w);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("; ")));
        w.btnCancel_Click();
    });
}

QTEST_MAIN(SemiAlignTest)
#include "semi_align_test.moc"
