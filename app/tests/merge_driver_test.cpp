// The merge of a bracket without a window: names, a bracket of real files
// merged against the scene that was photographed, open windows merged as
// their files, failures and options. The merges of camera-size brackets
// of open windows are in merge_buffers_test.cpp.
#include "hdr/merge_driver.h"

#include <QDeadlineTimer>
#include <QtTest>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

#include "Velumetric25Lib2.h"
#include "Velumetric_jpg.h"
#include "bracket_test_files.h"
#include "documents/Form1.h"
#include "fixture_files.h"
#include "frame/helpers.h"
#include "frame/settings_store.h"
#include "hang_guard.h"
#include "hdr_test_files.h"
#include "merge_test_windows.h"
#include "platform/background_jobs.h"
#include "platform/testing/long_work.h"
#include "platform/testing/scripted.h"
#include "stored_settings.h"
#include "temporary_folder.h"
#include "vmtf.h"

using vm::hdr::MergeInputs;
using vm::hdr::MergeOutcome;
using vm::platform::MsgIcon;
using vm::platform::testing::ScriptedMessageBoxes;
using namespace brackettest;
using namespace mergetest;

namespace {

MergeInputs fileInputs(const QStringList& paths, const std::vector<float>& rows, int w, int h) {
    MergeInputs in;
    in.iMax = w;
    in.jMax = h;
    in.Kmax = int16_t(paths.size());
    in.spp = 3;
    in.bps = 8;
    in.loadFromFile = 1;
    in.pInputPaths = paths;
    in.pInputExif = rows;
    return in;
}

// Writes a TIFF of the scene of sceneRadiance exposed for 1 / d s, at 8 or
// 16 bits with 1 or 3 samples per pixel.
QString writeSceneTiff(const QString& path, int w, int h, int bits, int spp, int d) {
    const int bytes = bits / 8;
    std::vector<uint8_t> pixels(size_t(w) * h * spp * bytes);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < spp; ++c) {
                const double v =
                    std::min(1.0, sceneRadiance(x, y, c, w) * (1.0 + 0.4 * ((x / 3 + y) % 2)) / d);
                const size_t i = (size_t(y) * w + x) * spp + c;
                if (bits == 8) {
                    pixels[i] = uint8_t(std::lround(255 * std::pow(v, 1 / 2.2)));
                } else {
                    const uint16_t v16 = uint16_t(std::lround(65535 * std::pow(v, 1 / 2.2)));
                    std::memcpy(&pixels[i * 2], &v16, 2);
                }
            }
    int32_t info[VM_INFO_SLOTS] = {w, h, spp, bits, 72, 72, 0};
    const int32_t exif[VM_EXIF_SLOTS] = {};
    const int32_t settings[16] = {};
    if (buf2tif(pixels.data(), info, w * spp * bytes, nullptr, exif, 0, settings,
                path.toLocal8Bit().constData()) <= 0)
        vmtest::failedToWrite(path, errno);
    return path;
}

// Opens a JPEG or TIFF file into a new image window, as File > Open does;
// none, and the test fails, when it cannot be opened.
std::unique_ptr<Form1> openWindow(const QString& path) {
    const QByteArray native = path.toLocal8Bit();
    int32_t probe[VM_INFO_SLOTS] = {};
    const bool tiff = path.endsWith(QLatin1String(".tif"));
    const int32_t bits = tiff ? infotif(native.constData(), 0, probe) : infojpg(native.constData(), probe);
    auto window = std::make_unique<Form1>();
    if (tiff)
        window->ImportFromTiff(path, probe[0], probe[1], int16_t(probe[2]), int16_t(bits));
    else
        window->ImportFromJpeg(path, probe[0], probe[1], int16_t(probe[2]));
    window->setWindowTitle(Module2::FileNameOf(path));
    if (window->isResult != 0) {
        vmtest::failTest(("cannot open " + path).toStdString(), __FILE__, __LINE__);
        return nullptr;
    }
    return window;
}

}  // namespace

class MergeDriverTest : public QObject {
    Q_OBJECT
private:
    // A function that scripts no box gets none, whatever its files hold.
    vm::platform::testing::UnexpectedMessageBoxes unexpectedBoxes_;

private slots:
    void mergedImageName_data() {
        QTest::addColumn<QStringList>("bases");
        QTest::addColumn<QString>("name");
        QTest::newRow("numbered") << QStringList{"IMG_0001", "IMG_0002", "IMG_0003"} << "IMG_0001_2_3";
        QTest::newRow("words") << QStringList{"sunset_dark", "sunset_mid", "sunset_bright"}
                               << "sunset_dark_mid_bright";
        QTest::newRow("no prefix") << QStringList{"a", "b"} << "aUnd1Mehr";
        QTest::newRow("long tails") << QStringList{"beach_morning_dark", "beach_morning_exposure_plus"}
                                    << "beach_morning_darkUnd1Mehr";
        QTest::newRow("one shared character") << QStringList{"IMG_1", "IXX"} << "IMG_1_XX";
        QStringList eight;
        for (int i = 1; i <= 8; ++i) eight << QStringLiteral("IMG_000%1").arg(i);
        QTest::newRow("more than seven") << eight << "IMG_0001Und7Mehr";
    }
    void mergedImageName() {
        QFETCH(QStringList, bases);
        QFETCH(QString, name);
        QCOMPARE(vm::hdr::MergedImageName(bases), name);
    }

    // Three JPEGs two stops apart merge into the radiance of the scene.
    void jpegBracketGivesSceneRadiance() {
        vmtest::TemporaryFolder dir;
        const int w = 96, h = 24;
        const QStringList paths = writeBracket(dir.path(), kThreeStops, w, h);
        MergeInputs in = fileInputs(paths, exposureRows(kThreeStops), w, h);
        RecordingWindow window;
        ScriptedMessageBoxes boxes;
        const MergeOutcome out = vm::hdr::GenerateHDR(in, window);

        QVERIFY(out.succeeded);
        QVERIFY(boxes.shown.isEmpty());
        QCOMPARE(window.closed, 0);
        QCOMPARE(window.shown, 1);
        QCOMPARE(out.MergedImageName, QStringLiteral("IMG_0001_2_3"));
        QCOMPARE(window.captions, QStringList{"IMG_0001_2_3"});  // named so from the start
        QCOMPARE(window.statuses,
                 (QStringList{"Einlesen der LDR Bilder ...", "Erzeuge HDR Bild ...", "Bildschirmausgabe"}));
        QCOMPARE(out.iMax, w);
        QCOMPARE(out.jMax, h);
        QCOMPARE(out.pDecompData.size(), size_t(w) * h * 4);
        QCOMPARE(out.pHisto32.size(), size_t(513));
        QCOMPARE(out.rowStride, 4 * Module2::RoundUp(3.0f * w / 4));
        QVERIFY(in.pInputExif.empty());
        QVERIFY(in.pInputPaths.isEmpty());

        // Radiance up to one scale factor, over all five stops of the scene.
        const double scale =
            hdrtest::channel(out.pDecompData, w, w / 2, 0, 0) / sceneRadiance(w / 2, 0, 0, w);
        for (int y = 0; y < h; y += 5)
            for (int x = 2; x < w; x += 7)
                for (int c = 0; c < 3; ++c) {
                    const double expected = sceneRadiance(x, y, c, w) * scale;
                    const double got = hdrtest::channel(out.pDecompData, w, x, y, c);
                    QVERIFY2(std::abs(got - expected) <= 0.08 * expected,
                             qPrintable(QStringLiteral("x %1 y %2 c %3: %4 against %5")
                                            .arg(x)
                                            .arg(y)
                                            .arg(c)
                                            .arg(got)
                                            .arg(expected)));
                }
        // The statistics and histogram describe the merged image.
        QVERIFY(out.PixelStats[VM_STATS_MIN] > 0);
        QVERIFY(out.PixelStats[VM_STATS_MAX] / out.PixelStats[VM_STATS_MIN] > 24);
        int64_t counted = 0;
        for (int i = 0; i < 512; ++i) counted += out.pHisto32[i];
        QCOMPARE(counted, int64_t(w) * h);
    }

    // The project's sample bracket, through the loader's exposure rows.
    void sampleBracket() {
        const QString folder = QStringLiteral(VM_SOURCE_DIR) + "/data/sample/bracket/";
        const QList<BracketFile> files = {
            {"MtTamWest_minus2.jpg", 400}, {"MtTamWest_0.jpg", 100}, {"MtTamWest_plus2.jpg", 25}};
        QStringList paths;
        for (const BracketFile& f : files) paths << folder + f.name;
        int32_t info[VM_INFO_SLOTS] = {};
        QCOMPARE(infojpg(paths[0].toLocal8Bit().constData(), info), 8);
        MergeInputs in = fileInputs(paths, exposureRows(files), info[0], info[1]);
        in.needAlign = true;
        RecordingWindow window;
        ScriptedMessageBoxes boxes;
        const MergeOutcome out = vm::hdr::GenerateHDR(in, window);
        QVERIFY(out.succeeded);
        QCOMPARE(out.MergedImageName, QStringLiteral("MtTamWest_minus2_0_plus2"));
        QCOMPARE(out.iMax, info[0]);  // the exposures are aligned already
        // Sky and shadowed rock lie many stops apart.
        QVERIFY(out.PixelStats[VM_STATS_MAX] / out.PixelStats[VM_STATS_MIN] > 256);
    }

    // The files are read side by side; of several that cannot be read the
    // first in the bracket's order is named, whichever gives up first.
    void readFailureNamesTheFile_data() {
        QTest::addColumn<QString>("broken");
        QTest::newRow("deleted") << "deleted";
        QTest::newRow("other size") << "other size";
        QTest::newRow("unknown kind") << "unknown kind";
        QTest::newRow("cut short, before a deleted one") << "cut short, before a deleted one";
    }
    void readFailureNamesTheFile() {
        QFETCH(QString, broken);
        vmtest::TemporaryFolder dir;
        const int w = broken.startsWith("cut") ? 1600 : 40, h = broken.startsWith("cut") ? 1200 : 30;
        QStringList paths = writeBracket(dir.path(), kThreeStops, w, h);
        if (broken == "deleted") QFile::remove(paths[1]);
        if (broken == "other size") writeBracket(dir.path(), {{"IMG_0002.jpg", 16}}, w + 4, h);
        if (broken == "unknown kind") {
            QFile::rename(paths[1], dir.path() + "/IMG_0002.xyz");
            paths[1] = dir.path() + "/IMG_0002.xyz";
        }
        if (broken.startsWith("cut")) {
            // Decoded nearly to its end before it fails; the file after it
            // fails as it is opened.
            QFile cut(paths[1]);
            QVERIFY(cut.resize(cut.size() * 9 / 10));
            QFile::remove(paths[2]);
        }
        MergeInputs in = fileInputs(paths, exposureRows(kThreeStops), w, h);
        RecordingWindow window;
        ScriptedMessageBoxes boxes;
        QVERIFY(!vm::hdr::GenerateHDR(in, window).succeeded);
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].text, "Konnte die Datei nicht öffnen." + Module2::FileNameOf(paths[1]));
        QCOMPARE(boxes.shown[0].icon, MsgIcon::None);
        QCOMPARE(boxes.shown[0].title, QStringLiteral("Velumetric Pro"));
        QCOMPARE(window.closed, 1);
    }

    // Two files that cannot be read, read side by side: the second gives up
    // well after the first (it is decoded nearly to its end), and the box
    // still names the first in the bracket's order. The first file's start
    // waits until the second has begun, whatever the machine's load.
    void twoFailuresSideBySideNameTheFirstFile() {
        if (vm::platform::reserveWorkerThreads() < 2) QSKIP("reading side by side needs two worker threads");
        vmtest::TemporaryFolder dir;
        const QList<BracketFile> files = {{"IMG_0001.jpg", 64}, {"IMG_0002.jpg", 16}};
        const QStringList paths = writeBracket(dir.path(), files, 1600, 1200);
        QVERIFY(QFile::remove(paths[0]));
        QFile cut(paths[1]);
        QVERIFY(cut.resize(cut.size() * 9 / 10));
        // Every call of the merge to its window is followed by a look at
        // whether the window was closed; a file's start is that look alone.
        class StartsTogether : public RecordingWindow {
        public:
            void setStatus(const QString& text) override {
                RecordingWindow::setStatus(text);
                stepCall_ = true;
            }
            void setCaption(const QString& caption) override {
                RecordingWindow::setCaption(caption);
                stepCall_ = true;
            }
            bool closedDuringMerge() const override {
                if (std::exchange(stepCall_, false) || ++starts != 1) return false;
                // The other file's start comes as a call of its own: run from here.
                const QDeadlineTimer patience(vmtest::kSignMs);
                while (starts < 2 && !patience.hasExpired()) {
                    QCoreApplication::sendPostedEvents(vm::platform::jobCallsReceiver(), QEvent::MetaCall);
                    std::this_thread::yield();
                }
                return false;
            }
            mutable int starts = 0;

        private:
            mutable bool stepCall_ = false;
        } window;
        MergeInputs in = fileInputs(paths, exposureRows(files), 1600, 1200);
        ScriptedMessageBoxes boxes;
        QVERIFY(!vm::hdr::GenerateHDR(in, window).succeeded);
        QCOMPARE(window.starts, 2);
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].text, "Konnte die Datei nicht öffnen." + Module2::FileNameOf(paths[0]));
    }

    // A window closed while the first of three files is read: no further
    // file is read (the next one, which cannot be read, would end in its
    // box), and the merge is given up without a message. On one worker the
    // files are read in turn.
    void windowClosedWhileTheFirstFileIsRead() {
        const QString dng = qEnvironmentVariable("VM_TEST_DATA") + "/raw/colorchart.dng";
        int32_t probe[VM_INFO_SLOTS] = {};
        float options[13] = {1.0f};
        QCOMPARE(get_raw_info(dng.toLocal8Bit().constData(), options, probe), 16);
        vmtest::TemporaryFolder dir;
        MergeInputs in;
        in.iMax = probe[0];
        in.jMax = probe[1];
        in.Kmax = 3;
        in.spp = 3;
        in.bps = 16;
        in.pInputPaths = {dng, dir.filePath("missing.tif"), dng};
        in.pInputExif.assign(21, 0.0f);
        // The user closes the window once the first conversion has begun.
        class ClosedDuringTheFirstFile : public RecordingWindow {
        public:
            bool closedDuringMerge() const override {
                return !statuses.filter("Konvertiere RAW Datei").isEmpty() && ++looks > 1;
            }
            mutable int looks = 0;
        } window;
        ScriptedMessageBoxes boxes;
        const vm::platform::testing::WorkerThreadLimit oneWorker(1);
        const MergeOutcome out = vm::hdr::GenerateHDR(in, window);
        QVERIFY(!out.succeeded);
        QVERIFY(boxes.shown.isEmpty());
        QCOMPARE(window.closed, 0);
        QCOMPARE(window.statuses.count("Konvertiere RAW Datei colorchart ..."), 1);
    }

    // A bracket whose exposure rows do not cover every source cannot merge.
    void mergeFailureBox() {
        vmtest::TemporaryFolder dir;
        const QStringList paths = writeBracket(dir.path(), kThreeStops, 40, 30);
        std::vector<float> rows = exposureRows(kThreeStops);
        rows.resize(14);
        MergeInputs in = fileInputs(paths, rows, 40, 30);
        RecordingWindow window;
        ScriptedMessageBoxes boxes;
        QVERIFY(!vm::hdr::GenerateHDR(in, window).succeeded);
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].text, QStringLiteral("Error found on Generate HDR function."));
        QCOMPARE(boxes.shown[0].title, QStringLiteral("Velumetric Error"));
        QCOMPARE(window.closed, 1);
    }

    // "Wellen" with "Hoch" reaches the merge as ripple option 2 in byte 0 of
    // the output: the result is the library's merge with that option.
    void rippleOptionInByteZero() {
        vmtest::TemporaryFolder dir;
        const int w = 48, h = 32;
        // A moving stripe: the sources disagree where it lies.
        const QList<BracketFile> files = kThreeStops;
        QStringList paths;
        for (int k = 0; k < 3; ++k)
            paths << writeBracket(dir.path(), {files[k]}, w, h, [&](int x, int y, int c) {
                return ((x + 6 * k) / 5) % 2 ? 8.0 + y * 0.1 : 2.0 + c;
            });
        MergeInputs in = fileInputs(paths, exposureRows(files), w, h);
        in.ghostSelectionType = 12;
        RecordingWindow window;
        ScriptedMessageBoxes boxes;
        const MergeOutcome out = vm::hdr::GenerateHDR(in, window);
        QVERIFY(out.succeeded);

        const size_t n = size_t(w) * h * 3;
        std::vector<uint8_t> stack(3 * n), buffer(n);
        for (int k = 0; k < 3; ++k) {
            QCOMPARE(VMreadjpgflat(paths[k].toLocal8Bit().constData(), buffer.data(), w, h, 3), 1);
            loadbuf(k, int32_t(n), buffer.data(), stack.data());
        }
        auto mergeWithOption = [&](uint8_t option) {
            std::vector<float> factors = exposureRows(files);
            get_ev(3, factors.data());
            std::vector<float> curve(256, 0.0f);
            std::array<float, 3> stats{};
            std::vector<uint8_t> rgbe(size_t(w) * h * 4, 0);
            rgbe[0] = option;
            calc_hdr(1, 3, w, h, 3, 8, 0, curve.data(), 1.0f, factors.data(), stack.data(), stats.data(),
                     rgbe.data());
            return rgbe;
        };
        QVERIFY(out.pDecompData == mergeWithOption(2));
    }

    // No curve can be recovered from black sources: one box, then gamma 2.2.
    void curveFallbackBox() {
        vmtest::TemporaryFolder dir;
        const QStringList paths =
            writeBracket(dir.path(), kThreeStops, 40, 30, [](int, int, int) { return 0.0; });
        MergeInputs in = fileInputs(paths, exposureRows(kThreeStops), 40, 30);
        in.curveType = 1;
        RecordingWindow window;
        ScriptedMessageBoxes boxes;
        const MergeOutcome out = vm::hdr::GenerateHDR(in, window);
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].text,
                 QStringLiteral("Could not recover tone curve applied - Will take standard response curve"));
        QCOMPARE(boxes.shown[0].icon, MsgIcon::Information);
        QCOMPARE(boxes.shown[0].title, QStringLiteral("Velumetric Pro"));
        QVERIFY(window.statuses.contains("Berechnung der Responsekurve..."));
        QVERIFY(out.succeeded);
    }

    // The same RAW file at three exposure values (identical names leave
    // empty tails): converted to sRGB or ProPhoto RGB, the installation's
    // profile of that space replaces the loader's.
    void rawBracket_data() {
        QTest::addColumn<int>("valCC");
        QTest::addColumn<bool>("profileReplaced");
        QTest::newRow("sRGB") << 0 << true;
        QTest::newRow("Adobe RGB keeps the loader's") << 1 << false;
        QTest::newRow("ProPhoto RGB") << 2 << true;
    }
    void rawBracket() {
        QFETCH(int, valCC);
        QFETCH(bool, profileReplaced);
        vmtest::storeSetting(QString(), QStringLiteral("Path"), QStringLiteral(VM_DATA_DIR));
        const QString dng = qEnvironmentVariable("VM_TEST_DATA") + "/raw/colorchart.dng";
        int32_t probe[VM_INFO_SLOTS] = {};
        float options[13] = {1.0f};
        QCOMPARE(get_raw_info(dng.toLocal8Bit().constData(), options, probe), 16);
        MergeInputs in;
        in.iMax = probe[0];
        in.jMax = probe[1];
        in.Kmax = 3;
        in.spp = 3;
        in.bps = 16;
        in.pInputPaths = {dng, dng, dng};
        in.pInputExif.assign(21, 0.0f);
        in.pInputExif[4] = 2000;
        in.pInputExif[18] = -2000;
        in.valCC = valCC;
        in.iccLength = 560;
        in.iccProfile.assign(561, 7);
        RecordingWindow window;
        ScriptedMessageBoxes boxes;
        const MergeOutcome out = vm::hdr::GenerateHDR(in, window);
        QVERIFY(out.succeeded);
        QVERIFY(boxes.shown.isEmpty());
        QCOMPARE(out.MergedImageName, QStringLiteral("colorchart__"));
        QCOMPARE(window.statuses.count("Konvertiere RAW Datei colorchart ..."), 3);
        const int32_t srgbSize = extract_profile(valCC, nullptr, 0);
        if (profileReplaced) {
            QVERIFY(srgbSize > 0);
            QCOMPARE(in.iccLength, srgbSize);
            QCOMPARE(in.iccProfile.size(), size_t(srgbSize) + 1);
        } else {
            QCOMPARE(in.iccLength, 560);
            QCOMPARE(in.iccProfile.front(), uint8_t(7));
        }
        QVERIFY(out.PixelStats[VM_STATS_MAX] > out.PixelStats[VM_STATS_MIN]);
    }

    // The merge of open windows copies and counts in bands on all cores: the
    // image, its statistics and histogram equal the kernel's one pass over
    // the bracket in red-green-blue, for heights that are no multiple of a band, padded rows
    // and both depths.
    void openWindowsEqualTheKernel_data() {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("bps");
        QTest::addColumn<int>("stride");
        QTest::newRow("8-bit padded") << 121 << 203 << 8 << 4 * Module2::RoundUp(3.0f * 121 / 4);
        QTest::newRow("8-bit unpadded") << 96 << 130 << 8 << 96 * 3;
        QTest::newRow("16-bit padded") << 75 << 129 << 16 << 75 * 3 + 3;
        QTest::newRow("one short band") << 50 << 7 << 8 << 50 * 3;
    }
    void openWindowsEqualTheKernel() {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(int, bps);
        QFETCH(int, stride);
        const OpenBracket b = openBracket(w, h, bps, stride);
        MergeInputs in = windowsInputs(w, h, bps);
        RecordingWindow window;
        ScriptedMessageBoxes boxes;
        const MergeOutcome out = vm::hdr::GenerateHDR(in, window);
        QVERIFY(out.succeeded);

        std::vector<float> factors = bracketRows();
        get_ev(3, factors.data());
        std::vector<float> curve(bps == 16 ? 65536 : 256, 0.0f);
        std::vector<uint8_t> rgbe(size_t(w) * h * 4, 0);
        float stats[VM_STATS_SLOTS] = {};
        QCOMPARE(calc_hdr(1, 3, w, h, 3, bps, 0, curve.data(), 1.0f, factors.data(), b.stack->data(), stats,
                          rgbe.data()),
                 h);
        hdrMinMax(w, h, rgbe.data(), stats);
        std::vector<int32_t> histogram(VM_LOG_HISTOGRAM_BINS + 1, 0);
        getHisto32(w, h, rgbe.data(), stats, histogram.data());
        QVERIFY(out.pDecompData == rgbe);
        QVERIFY(out.pHisto32 == histogram);
        for (int slot = 0; slot < VM_STATS_SLOTS; ++slot) QCOMPARE(out.PixelStats[slot], stats[slot]);
    }

    // One bracket gives one HDR image: merged from its files or from the
    // windows they were opened in, the bytes, statistics and histogram are
    // the same, with and without alignment and ghost reduction, at both
    // depths, for colour and grey photographs and for widths whose rows are
    // padded in the windows.
    void openWindowsMergeAsTheirFiles_data() {
        QTest::addColumn<QString>("bracket");
        QTest::addColumn<bool>("align");
        QTest::addColumn<int>("ghost");  // 0 none, else the ghost selection code
        QTest::newRow("sample photographs") << "sample" << false << 0;
        QTest::newRow("sample photographs aligned") << "sample" << true << 0;
        QTest::newRow("sample photographs, moving objects") << "sample" << false << 1;
        QTest::newRow("sample photographs, ripples") << "sample" << false << 12;
        QTest::newRow("16-bit, odd width") << "16-bit" << false << 0;
        QTest::newRow("16-bit, odd width, aligned, moving objects") << "16-bit" << true << 2;
        QTest::newRow("8-bit TIFF, odd width") << "8-bit" << false << 0;
        QTest::newRow("grey") << "grey" << true << 0;
    }
    void openWindowsMergeAsTheirFiles() {
        QFETCH(QString, bracket);
        QFETCH(bool, align);
        QFETCH(int, ghost);
        vmtest::TemporaryFolder dir;
        QStringList paths;
        std::vector<float> rows = bracketRows();
        if (bracket == "sample") {
            const QString folder = QStringLiteral(VM_SOURCE_DIR) + "/data/sample/bracket/";
            paths = QStringList{folder + "MtTamWest_minus2.jpg", folder + "MtTamWest_0.jpg",
                                folder + "MtTamWest_plus2.jpg"};
        } else {
            const int bits = bracket == "16-bit" ? 16 : 8, spp = bracket == "grey" ? 1 : 3;
            const int w = bracket == "grey" ? 93 : 77, h = 41;
            for (int k = 0; k < 3; ++k)
                paths << writeSceneTiff(dir.filePath(QStringLiteral("shot_%1.tif").arg(k + 1)), w, h, bits,
                                        spp, 64 >> (2 * k));
        }
        std::vector<std::unique_ptr<Form1>> windows;
        for (const QString& path : paths) {
            windows.push_back(openWindow(path));
            QVERIFY(windows.back());
        }
        const Form1& first = *windows[0];
        QVERIFY(first.spp == 1 || first.rowStride > first.iMax * first.spp || bracket == "sample");

        auto merge = [&](int16_t fromFiles) {
            MergeInputs in;
            in.iMax = first.iMax;
            in.jMax = first.jMax;
            in.Kmax = 3;
            in.spp = first.spp;
            in.bps = first.bps;
            in.loadFromFile = fromFiles;
            in.pInputPaths = paths;
            in.pInputExif = rows;
            in.needAlign = align;
            in.needGhostRemvoval = ghost > 0 && ghost < 10;
            if (ghost > 0) in.ghostSelectionType = ghost;
            RecordingWindow window;
            ScriptedMessageBoxes boxes;
            MergeOutcome out = vm::hdr::GenerateHDR(in, window);
            if (!boxes.shown.isEmpty()) qWarning("%s", qPrintable(boxes.shown[0].text));
            return out;
        };
        const MergeOutcome files = merge(1), open = merge(0);
        QVERIFY(files.succeeded && open.succeeded);
        QCOMPARE(open.iMax, files.iMax);
        QCOMPARE(open.jMax, files.jMax);
        QVERIFY(open.pDecompData == files.pDecompData);
        QVERIFY(open.pHisto32 == files.pHisto32);
        for (int slot = 0; slot < VM_STATS_SLOTS; ++slot)
            QCOMPARE(open.PixelStats[slot], files.PixelStats[slot]);
    }

    // Open windows whose pictures are shifted against each other: the merge
    // aligns them and the result has the common area's size.
    void alignedWindowsShrink() {
        const int w = 121, h = 90;  // rows of 363 samples padded to 364
        const int stride = 4 * Module2::RoundUp(3.0f * w / 4);
        QList<Form1*> windows;
        const QStringList names = {"shot_1.tif", "shot_2.tif", "shot_3.tif"};
        for (int k = 0; k < 3; ++k) {
            auto* f = new Form1;
            f->iMax = w;
            f->jMax = h;
            f->spp = 3;
            f->bps = 8;
            f->rowStride = stride;
            f->setWindowTitle(names[k]);
            f->SrcImage.assign(size_t(stride) * h, 0);
            const int dx = 3 * k, dy = 2 * k;
            // Blocks and fine texture without a period, which a shift could
            // match as well as the true one.
            auto noise = [](unsigned x, unsigned y) {
                unsigned v = x * 374761393u + y * 668265263u;
                v = (v ^ (v >> 13)) * 1274126177u;
                return v ^ (v >> 16);
            };
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const int sx = x + dx, sy = y + dy;
                    const int v =
                        40 + int(noise(sx / 9, sy / 7) % 2) * 120 + int(noise(sx, sy) % 23) + 20 * (1 - k);
                    for (int c = 0; c < 3; ++c) f->SrcImage[size_t(y) * stride + x * 3 + c] = uint8_t(v);
                }
            windows << f;
        }
        MergeInputs in = windowsInputs(w, h);
        in.pInputExif.assign(21, 0.0f);
        in.pInputExif[4] = 1000;
        in.pInputExif[18] = -1000;
        in.needAlign = true;
        RecordingWindow window;
        ScriptedMessageBoxes boxes;
        const MergeOutcome out = vm::hdr::GenerateHDR(in, window);
        qDeleteAll(windows);
        QVERIFY(out.succeeded);
        QVERIFY(window.statuses.contains("Ausrichten ..."));
        QCOMPARE(out.MergedImageName, QStringLiteral("shot_1_2_3"));
        QCOMPARE(out.iMax, w - 6);  // the content moved by (3, 2) from window to window
        QCOMPARE(out.jMax, h - 4);
        QCOMPARE(out.pDecompData.size(), size_t(out.iMax) * out.jMax * 4);
        QCOMPARE(out.rowStride, 4 * Module2::RoundUp(3.0f * out.iMax / 4));
    }

    // A window that no longer has the bracket's samples per pixel is
    // refused instead of being read with the wrong geometry.
    void windowOfOtherSamplesRefused() {
        const int w = 40, h = 30;
        Form1 colour, grey;
        for (Form1* f : {&colour, &grey}) {
            f->iMax = w;
            f->jMax = h;
            f->bps = 8;
        }
        colour.spp = 3;
        colour.rowStride = w * 3;
        colour.setWindowTitle("colour.jpg");
        colour.SrcImage.assign(size_t(w) * 3 * h, 100);
        grey.spp = 1;
        grey.rowStride = w;
        grey.setWindowTitle("grey.jpg");
        grey.SrcImage.assign(size_t(w) * h, 100);
        MergeInputs in;
        in.iMax = w;
        in.jMax = h;
        in.Kmax = 2;
        in.spp = 3;
        in.bps = 8;
        in.loadFromFile = 0;
        in.pInputExif.assign(14, 0.0f);
        RecordingWindow window;
        ScriptedMessageBoxes boxes;
        QVERIFY(!vm::hdr::GenerateHDR(in, window).succeeded);
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].text, QStringLiteral("Konnte die Datei nicht öffnen.grey"));
        QCOMPARE(window.closed, 1);
    }
};

QTEST_MAIN(MergeDriverTest)
#include "merge_driver_test.moc"
