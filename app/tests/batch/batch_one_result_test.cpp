// One bracket, one result: the batch's HDR image of a set is the merge the
// HDR window makes of the same files, and its blends are what the blend
// kernels make of the windows' blue-green-red stack; a grey point picked in
// the RAW preview reaches the batch's merge as the preview showed it.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>
#include <cmath>
#include <cstring>
#include <functional>

#include "../fixture_files.h"
#include "../hdr_test_files.h"
#include "../raw_grey_point.h"
#include "../silent_merge_window.h"
#include "../stored_settings.h"
#include "Velumetric25Lib.h"
#include "Velumetric25Lib2.h"
#include "batch/frmBatch.h"
#include "batch/frmSettingsHDR.h"
#include "batch_fixtures.h"
#include "frame/settings_store.h"
#include "hdr/merge_driver.h"
#include "platform/forms.h"
#include "platform/testing/scripted.h"
#include "temporary_folder.h"
#include "vmtf.h"

using batchtest::OpenBatch;
using batchtest::ScriptedDesk;
using vm::platform::testing::ScriptedFileDialogs;

namespace {

// The pixels of a Radiance file as an RgbeImage; empty when unreadable.
std::vector<uint8_t> readHdr(const QString& path, int& w, int& h) {
    const QByteArray p = path.toLocal8Bit();
    int32_t info[VM_INFO_SLOTS] = {};
    float primaries[8] = {};
    if (rgbe_dim(p.constData(), primaries, info) < 0) return {};
    w = info[0];
    h = info[1];
    std::vector<uint8_t> rgbe(size_t(w) * h * 4);
    if (decomp_rle(p.constData(), info, rgbe.data()) < 0) return {};
    return rgbe;
}

// The HDR window's merge of the files (no alignment unless asked), with
// the exposure rows their EXIF data gives, or ev1000 per file without.
vm::hdr::MergeOutcome windowMerge(const QStringList& paths, int w, int h, int spp, int bits, bool align,
                                  const std::vector<float>& rows, int32_t valCC = 1) {
    vm::hdr::MergeInputs in;
    in.iMax = w;
    in.jMax = h;
    in.Kmax = int16_t(paths.size());
    in.spp = int16_t(spp);
    in.bps = int16_t(bits);
    in.loadFromFile = 1;
    in.pInputPaths = paths;
    in.pInputExif = rows;
    in.needAlign = align;
    in.valCC = valCC;
    SilentWindow window;
    vm::platform::testing::ScriptedMessageBoxes boxes;
    return vm::hdr::GenerateHDR(in, window);
}

// Exposure rows of files without exposure data, spaced as the batch's
// guess with a spacing of 2 spaces equally bright files: +2, 0, -2 EV.
std::vector<float> guessedRows() {
    std::vector<float> rows(size_t(3) * VM_ROW_SLOTS, 0.0f);
    rows[VM_ROW_EV1000] = 2000;
    rows[2 * VM_ROW_SLOTS + VM_ROW_EV1000] = -2000;
    return rows;
}

// Three copies of the colour chart DNG.
QStringList rawSet(const QString& folder) {
    QStringList paths;
    for (const char* n : {"a.dng", "b.dng", "c.dng"}) {
        const QString path = folder + u'/' + n;
        vmtest::copyFixture(batchtest::colourChart(), path);
        paths << path;
    }
    return paths;
}

// A TIFF whose sample c of pixel (x, y) is value(x, y, c) (0..1) encoded
// with gamma 2.2, exposure 1/d s in its EXIF data.
void writeTiffOf(const QString& path, int w, int h, int bits, int d,
                 const std::function<double(int, int, int)>& value) {
    const int bytes = bits / 8;
    std::vector<uint8_t> pixels(size_t(w) * h * 3 * bytes);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                const double v = std::pow(std::clamp(value(x, y, c), 0.0, 1.0), 1 / 2.2);
                const size_t i = (size_t(y) * w + x) * 3 + c;
                if (bits == 8) {
                    pixels[i] = uint8_t(std::lround(255 * v));
                } else {
                    const uint16_t v16 = uint16_t(std::lround(65535 * v));
                    std::memcpy(&pixels[i * 2], &v16, 2);
                }
            }
    batchtest::writeTiffPixels(path, pixels, w, h, bits, 3, d);
}

uint32_t noise(int x, int y) {
    uint32_t v = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u;
    v = (v ^ (v >> 13)) * 1274126177u;
    return v ^ (v >> 16);
}

// A bracket of saturated colours whose red and blue carry blocks that move
// against each other from frame to frame over a nearly flat green: aligned
// on red-green-blue it finds the red blocks' shift, on blue-green-red the
// blue ones', so the order of the alignment shows in every result.
double movingColours(int x, int y, int c, int k) {
    const int shift = c == 0 ? 3 * k : c == 2 ? -3 * k : 0;
    const int sx = x + shift, sy = y + (c == 0 ? 2 * k : 0);
    const double block = double(noise((sx + 64) / 9, (sy + 64) / 7) % 2);
    const double base = c == 1 ? 0.18 + 0.02 * double(noise(sx, sy) % 5) : 0.04 + 0.5 * block;
    return base * (1 << (2 * k)) * 0.3;
}

// A smooth scene of saturated colours.
double colourfulScene(int x, int y, int c, int k, int w) {
    const double hue = 6.28 * x / w + 2.1 * c;
    return (0.05 + 0.9 * (0.5 + 0.5 * std::sin(hue)) * (0.3 + 0.7 * y / 40.0)) * (1 << (2 * k)) * 0.2;
}

// Swaps blue and red of every pixel of n unpadded rows in place.
void swapRows(uint8_t* rows, int w, int n, int bits) {
    bgr2rgb(w, n, w * 3, 3, bits, rows);
}

}  // namespace

class BatchOneResultTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        QFile::remove(RegistrySetting::SettingsFilePath());
        vmtest::storeSetting(QString(), QStringLiteral("Path"), QStringLiteral(VM_DATA_DIR));
    }
    void cleanup() { vm::platform::SharedForms::destroyAll(); }

    // A RAW set merges with the converter's gamma 2.2, not the gamma of the
    // Adobe RGB profile it carries nor the linear curve the HDR settings may
    // ask for other sets: the bytes of the HDR window's merge.
    void rawSetMergesAsTheWindow_data() {
        QTest::addColumn<bool>("linear");
        QTest::newRow("as set") << false;
        QTest::newRow("linear chosen") << true;
    }
    void rawSetMergesAsTheWindow() {
        QFETCH(bool, linear);
        if (!QFileInfo::exists(batchtest::colourChart())) QSKIP("the colour chart DNG is not there");
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        const QStringList paths = rawSet(dir.path());
        OpenBatch open(dir.path());
        open.batch.chkGenerateHDR->setChecked(true);
        open.batch.settingsValues.valEVSpacing = 2.0f;
        open.batch.settingsValues.valCC = VM_RAW_ADOBE_RGB;
        open.batch.settingsValues.isLinear = linear;
        const QString log = open.run();
        QVERIFY2(!log.contains("##"), qPrintable(log));
        QCOMPARE(open.batch.settingsValues.isLinear, linear);  // still there for the next sets
        int w = 0, h = 0;
        const std::vector<uint8_t> batch =
            readHdr(dir.filePath("VelumetricResults/Set01HDR3from_a.hdr"), w, h);
        QVERIFY(!batch.empty());

        float options[13] = {1.0f};
        int32_t probe[VM_INFO_SLOTS] = {};
        QCOMPARE(get_raw_info(paths[0].toLocal8Bit().constData(), options, probe), 16);
        const vm::hdr::MergeOutcome window =
            windowMerge(paths, probe[0], probe[1], 3, 16, false, guessedRows());
        QVERIFY(window.succeeded);
        QCOMPARE(w, window.iMax);
        QCOMPARE(h, window.jMax);
        QVERIFY(batch == window.pDecompData);
    }

    // The batch walk of a photographer: HDR settings, "Vorschau", a click
    // on a grey patch, OK, OK, Start. The merged image is as neutral as the
    // preview was, and the settings dialog opened again shows the grey point.
    void rawGreyPointReachesTheMerge() {
        if (!QFileInfo::exists(batchtest::colourChart())) QSKIP("the colour chart DNG is not there");
        ScriptedDesk desk;
        ScriptedFileDialogs files;
        vmtest::TemporaryFolder dir;
        rawSet(dir.path());
        OpenBatch open(dir.path());
        open.batch.chkGenerateHDR->setChecked(true);
        open.batch.settingsValues.valEVSpacing = 2.0f;
        files.choose({batchtest::colourChart()});
        greypoint::Ratios shown;
        desk.modal.onShow("frmSettingsHDR", [&](QDialog& d) {
            auto& dlg = static_cast<frmSettingsHDR&>(d);
            desk.modal.onShow("frmRawPreview", [&](QDialog& p) {
                auto& preview = static_cast<frmRawPreview&>(p);
                greypoint::clickGreyPatch(preview);
                QVERIFY(preview.userR > 0);
                shown = greypoint::previewRatios(preview, greypoint::clickedPatch());
                preview.btnOK_Click();
            });
            dlg.cmdPreview_Click();
            dlg.btnOK_Click();
        });
        open.batch.cmdSettingHDR_Click();
        QVERIFY(open.batch.settingsValues.userR > 0);
        // The preview turned the patch grey.
        QVERIFY2(std::abs(shown.red - 1) < 0.05 && std::abs(shown.blue - 1) < 0.05,
                 qPrintable(QStringLiteral("%1 %2").arg(shown.red).arg(shown.blue)));

        const QString log = open.run();
        QVERIFY2(!log.contains("##"), qPrintable(log));
        int w = 0, h = 0;
        const std::vector<uint8_t> rgbe =
            readHdr(dir.filePath("VelumetricResults/Set01HDR3from_a.hdr"), w, h);
        QVERIFY(!rgbe.empty());
        const greypoint::Ratios merged =
            greypoint::imageRatios(greypoint::clickedPatch(),
                                   [&](int x, int y, int c) { return hdrtest::channel(rgbe, w, x, y, c); });
        QVERIFY2(greypoint::isNeutral(merged, greypoint::kMergedNeutral) &&
                     std::abs(merged.red / shown.red - 1) < 0.03 &&
                     std::abs(merged.blue / shown.blue - 1) < 0.03,
                 qPrintable(QStringLiteral("merged %1 %2, preview %3 %4")
                                .arg(merged.red)
                                .arg(merged.blue)
                                .arg(shown.red)
                                .arg(shown.blue)));

        // The chart's brighter greys with it (the darker ones carry flare).
        for (int i = 0; i < 3; ++i) {
            const greypoint::Ratios grey = greypoint::imageRatios(
                colorchart::kGreyPatches[i],
                [&](int x, int y, int c) { return hdrtest::channel(rgbe, w, x, y, c); });
            QVERIFY2(std::abs(grey.red - 1) < 0.05 && std::abs(grey.blue - 1) < 0.05,
                     qPrintable(QStringLiteral("patch %1: %2 %3").arg(i).arg(grey.red).arg(grey.blue)));
        }

        QString list, kelvin;
        desk.modal.onShow("frmSettingsHDR", [&](QDialog& d) {
            auto& dlg = static_cast<frmSettingsHDR&>(d);
            list = dlg.cmbWB->currentText();
            kelvin = dlg.txtTemperature->text();
            dlg.btnCancel_Click();
        });
        open.batch.cmdSettingHDR_Click();
        QCOMPARE(list, QStringLiteral("Individuell"));
        QCOMPARE(kelvin, QStringLiteral("n/a"));
    }

    // The blends of a set are the kernels' results on the stack as the blend
    // windows hand it over (blue-green-red, aligned as such), written as
    // red-green-blue; its HDR image is the HDR window's merge of the files
    // (red-green-blue, aligned as such), whatever blends ran before it.
    void blendsAndMergeAsTheWindows_data() {
        QTest::addColumn<int>("bits");
        QTest::addColumn<bool>("align");
        QTest::addColumn<bool>("everyBlend");  // else Auto alone
        QTest::newRow("8-bit") << 8 << false << true;
        QTest::newRow("8-bit aligned") << 8 << true << true;
        QTest::newRow("8-bit aligned, Auto alone") << 8 << true << false;
        QTest::newRow("16-bit") << 16 << false << true;
        QTest::newRow("16-bit aligned") << 16 << true << true;
    }
    void blendsAndMergeAsTheWindows() {
        QFETCH(int, bits);
        QFETCH(bool, align);
        QFETCH(bool, everyBlend);
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        const int w = 203, h = 131, bytes = bits / 8;
        const int times[3] = {64, 16, 4};
        QStringList paths;
        for (int k = 0; k < 3; ++k) {
            paths << dir.filePath(QStringLiteral("%1.tif").arg(QChar('a' + k)));
            writeTiffOf(paths.back(), w, h, bits, times[k], [&](int x, int y, int c) {
                return align ? movingColours(x, y, c, k) : colourfulScene(x, y, c, k, w);
            });
        }
        OpenBatch open(dir.path());
        frmBatch& b = open.batch;
        b.cmbFormat->setCurrentText("TIFF");
        b.cmbPrecision->setCurrentText("1");  // border 20, 2 passes
        b.cmbRadius->setCurrentText("3");
        b.chkAlign->setChecked(align);
        b.chkGenerateHDR->setChecked(true);
        b.chkAuto->setChecked(true);
        for (QCheckBox* box : {b.chkAverage, b.chkAdjust, b.chkLight, b.chkEnhanced})
            box->setChecked(everyBlend);
        const QString log = open.run();
        QVERIFY2(!log.contains("## Fehler") && !log.contains("## Error"), qPrintable(log));
        const QString results = dir.filePath("VelumetricResults/");

        // The windows' stack: the photographs in blue-green-red, aligned so.
        const size_t image = size_t(w) * h * 3 * bytes;
        std::vector<uint8_t> stack(3 * image + 1);
        for (int k = 0; k < 3; ++k) {
            QVERIFY(VMreadtifflat(paths[k].toLocal8Bit().constData(), 0, w, h, 3, bits,
                                  stack.data() + k * image) >= 0);
            swapRows(stack.data() + k * image, w, h, bits);
        }
        int32_t aw = w, ah = h;
        if (align) {
            int32_t size[3] = {};
            QVERIFY(::align(3, w, h, 3, bits, size, stack.data()) > 0);
            aw = size[0];
            ah = size[1];
        }
        const int32_t rl = aw * 3;
        using Kernel = std::function<void(uint8_t * stack, uint8_t * out)>;
        struct Blend {
            const char* name;
            Kernel kernel;
        };
        std::vector<Blend> blends = {
            {"Auto", [&](uint8_t* s, uint8_t* o) { hsauto(3, aw, ah, rl, bits, 3, s, o); }}};
        if (everyBlend) {
            blends.push_back(
                {"Average", [&](uint8_t* s, uint8_t* o) { moyenne(3, aw, ah, rl, 3, bits, s, o); }});
            blends.push_back({"Adjust", [&](uint8_t* s, uint8_t* o) {
                                  if (bits == 8)
                                      gqv2(0.0f, 3, 3, aw, ah, rl, 3, s, o);
                                  else
                                      gqv16(16, 0.0f, 3, 3, aw, ah, rl, 3, reinterpret_cast<uint16_t*>(s), o);
                              }});
            if (bits == 8) {
                blends.push_back(
                    {"Light", [&](uint8_t* s, uint8_t* o) { lightp(2, 20, 3, aw, ah, rl, 3, s, o); }});
                blends.push_back(
                    {"Enhanced", [&](uint8_t* s, uint8_t* o) { enhancedp(2, 20, 3, aw, ah, rl, 3, s, o); }});
            }
        }
        const size_t alignedImage = size_t(aw) * ah * 3 * bytes;
        for (const Blend& blend : blends) {
            std::vector<uint8_t> working(stack.begin(), stack.begin() + ptrdiff_t(3 * alignedImage) + 1);
            std::vector<uint8_t> expected(alignedImage + 1);
            blend.kernel(working.data(), expected.data());
            swapRows(expected.data(), aw, ah, bits);
            expected.resize(alignedImage);
            const QString file =
                results + QStringLiteral("Set01") + blend.name + QStringLiteral("3from_a.tif");
            std::vector<uint8_t> written(alignedImage);
            QVERIFY2(VMreadtifflat(file.toLocal8Bit().constData(), 0, aw, ah, 3, bits, written.data()) >= 0,
                     qPrintable(file));
            QVERIFY2(written == expected, blend.name);
        }

        std::vector<float> rows;
        for (const QString& path : paths) {
            int32_t exif[VM_EXIF_SLOTS] = {};
            tif_exif(path.toLocal8Bit().constData(), exif);
            rows.insert(rows.end(), exif, exif + VM_ROW_SLOTS);
        }
        const vm::hdr::MergeOutcome window = windowMerge(paths, w, h, 3, bits, align, rows);
        QVERIFY(window.succeeded);
        int hw = 0, hh = 0;
        const std::vector<uint8_t> merged = readHdr(results + "Set01HDR3from_a.hdr", hw, hh);
        QCOMPARE(hw, window.iMax);
        QCOMPARE(hh, window.jMax);
        QVERIFY(merged == window.pDecompData);
    }
};

QTEST_MAIN(BatchOneResultTest)
#include "batch_one_result_test.moc"
