// Camera RAW colours end to end: a single RAW opened as an HDR window and a
// RAW bracket merged by the merge driver keep the grey patches of a colour
// chart in the proportions of an independent linear rendering of the file,
// and a grey patch clicked in the white-balance preview comes out grey.
#include <QComboBox>
#include <QtTest>
#include <memory>

#include "Velumetric25Lib.h"
#include "Velumetric25Lib2.h"
#include "colorchart_greys.h"
#include "documents/frmHDRI.h"
#include "frame/settings_store.h"
#include "hdr/bracket_files.h"
#include "hdr/frmRawPreview.h"
#include "hdr/merge_driver.h"
#include "hdr_test_files.h"
#include "platform/testing/scripted.h"
#include "raw_grey_point.h"
#include "silent_merge_window.h"
#include "stored_settings.h"

using vm::platform::testing::FixedScreen;
using vm::platform::testing::ScriptedMessageBoxes;

namespace {

// A few percent: the merge's 16-bit quantisation and the RGBE mantissas.
constexpr double kTolerance = 0.04;

QString colourChart() {
    return qEnvironmentVariable("VM_TEST_DATA") + "/raw/colorchart.dng";
}

}  // namespace

class RawColourTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        if (!QFileInfo::exists(colourChart())) QSKIP("the colour chart DNG is not there");
    }

    // File > Open of one RAW file: Adobe RGB at the white balance as shot.
    void singleRawWindowKeepsTheGreys() {
        FixedScreen screen({1280, 1024});
        ScriptedMessageBoxes boxes;
        float options[13] = {1.0f};
        int32_t info[VM_INFO_SLOTS] = {};
        QVERIFY(get_raw_info(colourChart().toLocal8Bit().constData(), options, info) >= 0);
        auto window = std::make_unique<frmHDRI>();
        window->OpenRAW(colourChart(), info[0], info[1]);
        QCOMPARE(window->isResult, int16_t(0));
        QVERIFY(boxes.shown.isEmpty());
        const std::vector<uint8_t>& rgbe = window->pDecompData;
        const int w = info[0];
        const double worst = colorchart::worstDeviation(
            true, [&](int x, int y, int c) { return hdrtest::channel(rgbe, w, x, y, c); });
        QVERIFY2(worst < kTolerance, qPrintable(QString::number(worst)));
    }

    // Generate HDR of the same file at three exposure values, converted to
    // sRGB: every exposure brings the same proportions.
    void rawBracketKeepsTheGreys() {
        vmtest::storeSetting(QString(), QStringLiteral("Path"), QStringLiteral(VM_DATA_DIR));
        int32_t probe[VM_INFO_SLOTS] = {};
        float options[13] = {1.0f};
        QCOMPARE(get_raw_info(colourChart().toLocal8Bit().constData(), options, probe), 16);
        vm::hdr::MergeInputs in;
        in.iMax = probe[0];
        in.jMax = probe[1];
        in.Kmax = 3;
        in.spp = 3;
        in.bps = 16;
        in.pInputPaths = {colourChart(), colourChart(), colourChart()};
        in.pInputExif.assign(size_t(3) * VM_ROW_SLOTS, 0.0f);
        in.pInputExif[VM_ROW_EV1000] = 2000;
        in.pInputExif[2 * VM_ROW_SLOTS + VM_ROW_EV1000] = -2000;
        in.valCC = VM_RAW_SRGB;
        SilentWindow window;
        ScriptedMessageBoxes boxes;
        const vm::hdr::MergeOutcome out = vm::hdr::GenerateHDR(in, window);
        QVERIFY(out.succeeded);
        QVERIFY(boxes.shown.isEmpty());
        const int w = out.iMax;
        const double worst = colorchart::worstDeviation(
            false, [&](int x, int y, int c) { return hdrtest::channel(out.pDecompData, w, x, y, c); });
        QVERIFY2(worst < kTolerance, qPrintable(QString::number(worst)));
    }

    // A click on a grey patch of the preview, at its middle or a pixel off,
    // takes the patch's colour, not one pixel's noise: the preview then shows
    // that very patch grey. (The merges that take the grey point on from
    // the preview are tested with Generate HDR and the batch.)
    void clickedGreyPatchComesOutGrey() {
        ScriptedMessageBoxes boxes;
        float options[13] = {1.0f};
        int32_t probe[VM_INFO_SLOTS] = {};
        QVERIFY(get_raw_info(colourChart().toLocal8Bit().constData(), options, probe) > 0);
        frmRawPreview preview;
        preview.cheminRAW = colourChart();
        preview.iMax = probe[0];
        preview.jMax = probe[1];
        preview.valTemperature = 0;
        preview.show();
        const colorchart::GreyPatch& patch = greypoint::clickedPatch();
        const int cx = patch.x * preview.previewWidth() / preview.iMax;
        const int cy = colorchart::kGreyRow * preview.previewHeight() / preview.jMax;
        auto neutral = [](const greypoint::Ratios& r) {
            return std::abs(r.red - 1) < kTolerance && std::abs(r.blue - 1) < kTolerance;
        };
        for (const QPoint off : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1), QPoint(0, 0)}) {
            // Each pick on the rendering as shot ("Wie Aufnahme" drops the last one).
            preview.cmbWB->setCurrentIndex(0);
            preview.cmbWB_Click();
            QVERIFY(!vm::hdr::hasGreyPoint(preview));
            preview.Picture1_Click(cx + off.x(), cy + off.y());
            QVERIFY(vm::hdr::hasGreyPoint(preview));
            const greypoint::Ratios shown = greypoint::previewRatios(preview, patch);
            QVERIFY2(neutral(shown), qPrintable(QStringLiteral("click %1,%2: preview %3 %4")
                                                    .arg(off.x())
                                                    .arg(off.y())
                                                    .arg(shown.red)
                                                    .arg(shown.blue)));
        }
        QVERIFY(boxes.shown.isEmpty());
    }
};

QTEST_MAIN(RawColourTest)
#include "raw_colour_test.moc"
