// The merge of a bracket without a window: names, a bracket of real files
// merged against the scene that was photographed, failures and options.
#include "hdr/merge_driver.h"

#include <QDeadlineTimer>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "Velumetric25Lib2.h"
#include "Velumetric_jpg.h"
#include "bracket_test_files.h"
#include "documents/Form1.h"
#include "documents/frmHDRI.h"
#include "frame/helpers.h"
#include "frame/kept_buffers.h"
#include "frame/settings_store.h"
#include "hang_guard.h"
#include "hdr_test_files.h"
#include "platform/background_jobs.h"
#include "platform/busy.h"
#include "platform/testing/long_work.h"
#include "platform/testing/scripted.h"
#include "vmtf.h"

using vm::hdr::MergeInputs;
using vm::hdr::MergeOutcome;
using vm::platform::MsgIcon;
using vm::platform::testing::ScriptedMessageBoxes;
using namespace brackettest;

namespace {

class RecordingWindow : public vm::hdr::MergeWindow {
public:
    void showForMerge() override { ++shown; }
    void setStatus(const QString& text) override { statuses << text; }
    void setCaption(const QString& caption) override { captions << caption; }
    void closeAfterFailure() override { ++closed; }
    QWidget* boxOwner() override { return nullptr; }
    int shown = 0;
    int closed = 0;
    QStringList statuses;
    QStringList captions;
};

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

// Three open windows of a bracket with a smooth scene and some texture, at
// -2, 0 and +2 EV, rows padded to `stride` samples; with the stack the
// kernel reads (red-green-blue, unpadded, as from files).
struct OpenBracket {
    std::vector<std::unique_ptr<Form1>> windows;
    std::vector<uint8_t> stack;
};

OpenBracket openBracket(int w, int h, int bps, int stride) {
    OpenBracket b;
    const int bytes = bps / 8;
    const size_t n = size_t(w) * 3 * h * bytes;
    b.stack.resize(3 * n);
    for (int k = 0; k < 3; ++k) {
        auto f = std::make_unique<Form1>();
        f->iMax = w;
        f->jMax = h;
        f->spp = 3;
        f->bps = int16_t(bps);
        f->rowStride = stride;
        f->setWindowTitle(QStringLiteral("shot_%1.tif").arg(k + 1));
        f->SrcImage.assign(size_t(stride) * h * bytes, 0xEE);  // padding the merge must skip
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) {
                    const double scene =
                        0.01 + 0.9 * x / w * (0.4 + 0.6 * y / h) + 0.02 * ((x * 7 + y * 3 + c) % 5);
                    const double v = std::min(1.0, scene * (1 << (2 * k)) * 0.25);
                    const int top = bps == 16 ? 65535 : 255;
                    const int sample = int(top * std::pow(v, 1 / 2.2));
                    const size_t at = size_t(y) * stride + size_t(x) * 3 + c;
                    const size_t to = size_t(k) * n / bytes + (size_t(y) * w + x) * 3 + (2 - c);
                    if (bps == 16) {
                        reinterpret_cast<uint16_t*>(f->SrcImage.data())[at] = uint16_t(sample);
                        reinterpret_cast<uint16_t*>(b.stack.data())[to] = uint16_t(sample);
                    } else {
                        f->SrcImage[at] = uint8_t(sample);
                        b.stack[to] = uint8_t(sample);
                    }
                }
        b.windows.push_back(std::move(f));
    }
    return b;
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
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Opens a JPEG or TIFF file into a new image window, as File > Open does.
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
    if (window->isResult != 0) qFatal("cannot open %s", qPrintable(path));
    return window;
}

std::vector<float> bracketRows() {
    std::vector<float> rows(3 * VM_ROW_SLOTS, 0.0f);
    for (int k = 0; k < 3; ++k) rows[size_t(k) * VM_ROW_SLOTS + 4] = float(2000 * (k - 1));
    return rows;
}

// Shows a merge window set for the three open windows of openBracket(w, h, 8, ...).
void showWindowsMerge(frmHDRI& hdr, int w, int h) {
    hdr.show();
    hdr.iMax = w;
    hdr.jMax = h;
    hdr.spp = 3;
    hdr.bps = 8;
    hdr.Kmax = 3;
    hdr.loadFromFile = 0;
    hdr.pInputExif = bracketRows();
}

// The merge inputs of the three open windows of openBracket(w, h, bps, ...),
// as the bracket loader describes them.
MergeInputs windowsInputs(int w, int h, int bps = 8) {
    MergeInputs in;
    in.iMax = w;
    in.jMax = h;
    in.Kmax = 3;
    in.spp = 3;
    in.bps = int16_t(bps);
    in.loadFromFile = 0;
    in.pInputExif = bracketRows();
    return in;
}

// A stripe only the middle exposure of openBracket saw, from column x0:
// another content at the same size.
void brightStripe(OpenBracket& b, int w, int h, int x0) {
    const size_t n = size_t(w) * 3 * h;
    for (int y = 0; y < h; ++y)
        for (size_t x = size_t(x0); x < size_t(x0) + 100; ++x)
            for (int c = 0; c < 3; ++c)
                b.windows[1]->SrcImage[size_t(y) * w * 3 + x * 3 + c] =
                    b.stack[n + size_t(y) * w * 3 + x * 3 + c] = 255;
}

// A new HDR window merging the open windows of openBracket(w, h, 8, ...).
std::unique_ptr<frmHDRI> mergeOpenWindows(int w, int h, int32_t ghostSelectionType,
                                          vm::hdr::MergePreparation* prepared = nullptr) {
    auto hdr = std::make_unique<frmHDRI>();
    showWindowsMerge(*hdr, w, h);
    hdr->ghostSelectionType = ghostSelectionType;
    hdr->GenerateHDR(prepared);
    hdr->DejaSauve = true;  // closed without the save question
    return hdr;
}

// The merge of an unpadded 8-bit stack into fresh buffers, with its mean and
// full-size rendering (rows padded to the window's stride).
struct FreshMerge {
    std::vector<uint8_t> rgbe, shown;
    float mean = 0;
};
FreshMerge freshMerge(const std::vector<uint8_t>& stack, int w, int h) {
    FreshMerge m;
    std::vector<float> factors = bracketRows();
    get_ev(3, factors.data());
    std::vector<float> curve(256, 0.0f);
    m.rgbe.assign(size_t(w) * h * 4, 0);
    float stats[VM_STATS_SLOTS] = {};
    if (calc_hdr(1, 3, w, h, 3, 8, 0, curve.data(), 1.0f, factors.data(), stack.data(), stats,
                 m.rgbe.data()) != h)
        qFatal("calc_hdr failed");
    hdrMinMax(w, h, m.rgbe.data(), stats);
    m.mean = stats[VM_STATS_MEAN];
    const int stride = Module2::PaddedStride(3, w);
    m.shown.assign(size_t(stride) * h, 0);
    if (rgbe_rep(w, h, stride, m.mean, m.rgbe.data(), m.shown.data()) != h) qFatal("rgbe_rep failed");
    return m;
}

}  // namespace

class MergeDriverTest : public QObject {
    Q_OBJECT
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
        QTemporaryDir dir;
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
        QTemporaryDir dir;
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
        QTemporaryDir dir;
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
        QTemporaryDir dir;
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
        vm::platform::limitWorkerThreads(1);
        const MergeOutcome out = vm::hdr::GenerateHDR(in, window);
        vm::platform::limitWorkerThreads(vm::platform::kMostWorkerThreads);
        QVERIFY(!out.succeeded);
        QVERIFY(boxes.shown.isEmpty());
        QCOMPARE(window.closed, 0);
        QCOMPARE(window.statuses.count("Konvertiere RAW Datei colorchart ..."), 1);
    }

    // A bracket whose exposure rows do not cover every source cannot merge.
    void mergeFailureBox() {
        QTemporaryDir dir;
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
        QTemporaryDir dir;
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
        QTemporaryDir dir;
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
        RegistrySetting::WriteRegString(QString(), QStringLiteral("Path"), QStringLiteral(VM_DATA_DIR));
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
        QCOMPARE(calc_hdr(1, 3, w, h, 3, bps, 0, curve.data(), 1.0f, factors.data(), b.stack.data(), stats,
                          rgbe.data()),
                 h);
        hdrMinMax(w, h, rgbe.data(), stats);
        std::vector<int32_t> histogram(VM_LOG_HISTOGRAM_BINS + 1, 0);
        getHisto32(w, h, rgbe.data(), stats, histogram.data());
        QVERIFY(out.pDecompData == rgbe);
        QVERIFY(out.pHisto32 == histogram);
        for (int slot = 0; slot < VM_STATS_SLOTS; ++slot) QCOMPARE(out.PixelStats[slot], stats[slot]);
    }

    // A merge takes the buffers an HDR window of its size held that the
    // user closed, and the stack of the merge before: the second of two
    // merges of a camera-size bracket touches no fresh memory, and its
    // image, rendering and figures are those of a merge into fresh buffers,
    // although the first merge rippled (option 2 in byte 0) and its
    // rendering's padding held bytes. Once the application has been idle
    // for a while the kept buffers go back to the system.
    void secondMergeReusesTheBuffersOfTheFirst() {
        const int w = 2049, h = 2800;  // 16 MB and more a buffer; rows of 6147 bytes padded to 6148
        const int stride = Module2::PaddedStride(3, w);
        OpenBracket b = openBracket(w, h, 8, w * 3);
        // A stripe only the middle exposure saw: rippling changes the image.
        const size_t n = size_t(w) * 3 * h;
        for (int y = 0; y < h; ++y)
            for (size_t x = 300; x < 400; ++x)
                for (int c = 0; c < 3; ++c)
                    b.windows[1]->SrcImage[size_t(y) * w * 3 + x * 3 + c] =
                        b.stack[n + size_t(y) * w * 3 + x * 3 + c] = 255;
        ScriptedMessageBoxes boxes;
        vm::releaseKeptBuffers();
        auto merge = [&](int32_t ghostSelectionType) {
            auto hdr = std::make_unique<frmHDRI>();
            showWindowsMerge(*hdr, w, h);
            hdr->ghostSelectionType = ghostSelectionType;
            hdr->GenerateHDR();
            hdr->DejaSauve = true;
            return hdr;
        };
        std::unique_ptr<frmHDRI> first = merge(12);
        QCOMPARE(first->isResult, int16_t(2));
        const uint8_t* image = first->pDecompData.data();
        const uint8_t* rendering = first->ResImage.data();
        first->pDecompData[0] = 1;  // as any image may have it
        for (int y = 0; y < h; ++y) first->ResImage[size_t(y) * stride + stride - 1] = 0xEE;
        QVERIFY(first->close());  // as the user closes it
        QVERIFY(vm::keptBytes() > 0);

        const std::unique_ptr<frmHDRI> second = merge(2);
        QCOMPARE(second->isResult, int16_t(2));
        QCOMPARE(second->pDecompData.data(), image);
        QCOMPARE(second->ResImage.data(), rendering);
        std::vector<float> factors = bracketRows();
        get_ev(3, factors.data());
        std::vector<float> curve(256, 0.0f);
        std::vector<uint8_t> rgbe(size_t(w) * h * 4, 0);
        float stats[VM_STATS_SLOTS] = {};
        QCOMPARE(calc_hdr(1, 3, w, h, 3, 8, 0, curve.data(), 1.0f, factors.data(), b.stack.data(), stats,
                          rgbe.data()),
                 h);
        QVERIFY(second->pDecompData == rgbe);
        hdrMinMax(w, h, rgbe.data(), stats);
        QCOMPARE(second->pixMoy, stats[VM_STATS_MEAN]);
        std::vector<uint8_t> shown(size_t(stride) * h, 0);
        QCOMPARE(rgbe_rep(w, h, stride, stats[VM_STATS_MEAN], rgbe.data(), shown.data()), h);
        QVERIFY(second->ResImage == shown);
        first.reset();

        // Given back after a few idle seconds (5 s, checked every 5 s).
        constexpr int kIdleMs = 5000;
        VM_WAIT_FOR(vm::keptBytes() == 0, 2 * kIdleMs + vmtest::kSignMs,
                    "the kept buffers were not given back while the application was idle");
    }

    // A merge after another of a different size or content gives what a
    // merge into fresh buffers gives, whether the buffers were made ready
    // while the dialogs were open or not, and also when the windows were
    // replaced after they had been copied for the merge (which merges them
    // as copied): the earlier merge rippled, its image and the padding of
    // its rendering held other bytes, and a larger stack than needed may be
    // taken again.
    void mergeAfterAnotherEqualsAFreshMerge_data() {
        QTest::addColumn<QSize>("first");
        QTest::addColumn<QSize>("second");
        QTest::addColumn<QString>("preparation");            // none, made, or made for windows replaced since
        const QSize large(2049, 2800), smaller(2400, 2000);  // buffers of 16 MB and more
        QTest::newRow("other content") << large << large << "none";
        QTest::newRow("other content, prepared") << large << large << "made";
        QTest::newRow("smaller, prepared") << large << smaller << "made";
        QTest::newRow("larger") << smaller << large << "none";
        QTest::newRow("larger, prepared") << smaller << large << "made";
        QTest::newRow("windows replaced after their copy") << large << large << "replaced";
    }
    void mergeAfterAnotherEqualsAFreshMerge() {
        QFETCH(QSize, first);
        QFETCH(QSize, second);
        QFETCH(QString, preparation);
        ScriptedMessageBoxes boxes;
        vm::releaseKeptBuffers();
        {
            OpenBracket a = openBracket(first.width(), first.height(), 8, first.width() * 3);
            brightStripe(a, first.width(), first.height(), 300);
            std::unique_ptr<frmHDRI> hdr = mergeOpenWindows(first.width(), first.height(), 12);
            QCOMPARE(hdr->isResult, int16_t(2));
            hdr->pDecompData[0] = 1;
            const int stride = hdr->rowStride;
            for (int y = 0; y < first.height(); ++y) hdr->ResImage[size_t(y) * stride + stride - 1] = 0xEE;
            QVERIFY(hdr->close());
        }
        QVERIFY(vm::keptBytes() > 0);

        const int w = second.width(), h = second.height();
        OpenBracket b = openBracket(w, h, 8, w * 3);
        brightStripe(b, w, h, 700);
        std::optional<vm::hdr::MergePreparation> prepared;
        if (preparation != "none") prepared.emplace(windowsInputs(w, h));
        const std::vector<uint8_t> copied = b.stack;
        if (preparation == "replaced") {
            VM_WAIT_FOR(!b.windows[0]->workRuns(), vmtest::kSignMs,
                        "the windows were not given back once their copy had ended");
            b.windows.clear();
            b = openBracket(w, h, 8, w * 3);
            brightStripe(b, w, h, 1200);
        }
        const std::unique_ptr<frmHDRI> hdr = mergeOpenWindows(w, h, 2, prepared ? &*prepared : nullptr);
        QCOMPARE(hdr->isResult, int16_t(2));
        const FreshMerge fresh = freshMerge(copied, w, h);
        QVERIFY(hdr->pDecompData == fresh.rgbe);
        QCOMPARE(hdr->pixMoy, fresh.mean);
        QVERIFY(hdr->ResImage == fresh.shown);
        for (const auto& window : b.windows) QVERIFY(!window->workRuns());
    }

    // While their pixels are copied for a merge the open windows are handed
    // over: like a window whose work runs, each refuses to close and offers
    // no image to commands; afterwards they are theirs again. A merge made
    // ready while the dialogs were open copies them then.
    void sourceWindowsAreHandedOverWhileCopied() {
        const int w = 2049, h = 2800;
        const OpenBracket b = openBracket(w, h, 8, w * 3);
        for (const auto& window : b.windows) window->show();
        ScriptedMessageBoxes boxes;
        // A close that asked its save question instead (the windows are
        // unsaved) would end in a Save As, here cancelled.
        vm::platform::testing::ScriptedFileDialogs dialogs;
        auto handedOver = [&b, &boxes] {
            for (const auto& window : b.windows) {
                if (!window->workRuns() || window->imageReady()) return false;
                if (window->close() || !window->isVisible() || !boxes.shown.isEmpty()) return false;
            }
            return true;
        };
        {
            vm::hdr::MergePreparation prepared(windowsInputs(w, h));
            // Taken back on the windows' thread, so not before it turns.
            QVERIFY2(handedOver(), "a window being copied did not refuse to close");
            VM_WAIT_FOR(!b.windows[2]->workRuns(), vmtest::kSignMs,
                        "the windows were not given back once their copy had ended");
            for (const auto& window : b.windows) QVERIFY(window->imageReady());
            const std::unique_ptr<frmHDRI> hdr = mergeOpenWindows(w, h, 2, &prepared);
            QCOMPARE(hdr->isResult, int16_t(2));
            QVERIFY(hdr->pDecompData == freshMerge(b.stack, w, h).rgbe);
        }

        // Without a preparation the merge copies them beside its window,
        // whose thread meanwhile turns: every close asked for is refused.
        int looks = 0;
        bool allRefused = true;
        std::unique_ptr<frmHDRI> hdr;
        // Run again while the copy passed unseen (see EveryEvent).
        for (int run = 0; run < vm::platform::testing::kLookRuns && looks == 0; ++run) {
            vm::platform::testing::EveryEvent closer([&] {
                if (!b.windows[0]->workRuns()) return;
                allRefused = allRefused && handedOver();
                ++looks;
            });
            hdr = mergeOpenWindows(w, h, 2);
        }
        QCOMPARE(hdr->isResult, int16_t(2));
        QVERIFY(looks > 0);
        QVERIFY2(allRefused, "a window being copied by the merge did not refuse to close");
        for (const auto& window : b.windows) QVERIFY(window->isVisible() && !window->workRuns());
        QVERIFY(hdr->pDecompData == freshMerge(b.stack, w, h).rgbe);
    }

    // A preparation the user cancels leaves its buffers kept for a later
    // merge, and the windows it copied theirs again.
    void cancelledPreparationKeepsItsBuffers() {
        const int w = 2049, h = 2800;
        const OpenBracket b = openBracket(w, h, 8, w * 3);
        vm::releaseKeptBuffers();
        {
            vm::hdr::MergePreparation prepared(windowsInputs(w, h));
            // The user cancels once the windows' copy has ended.
            VM_WAIT_FOR(!b.windows[2]->workRuns(), vmtest::kSignMs,
                        "the windows were not given back once their copy had ended");
        }
        const size_t stack = 3 * size_t(w) * 3 * h, image = size_t(w) * h * 4,
                     picture = size_t(Module2::PaddedStride(3, w)) * h;
        // Kept once the preparation's work has ended, which the cancel does not wait for.
        VM_WAIT_FOR(vm::keptBytes() >= stack + image + picture, vmtest::kSignMs,
                    "the buffers made ready did not go to the keeper after the cancel");
        for (const auto& window : b.windows) QVERIFY(!window->workRuns() && window->imageReady());
        vm::releaseKeptBuffers();
    }

    // A merge given up as it begins (its window closed at once, as Beenden
    // does, or a failure at its first step) gives the photographs back as it
    // ends: while the preparation made in the dialogs still exists (the
    // command that began the merge has not returned), they close at once.
    // Run again while the copy had ended before the merge began.
    void mergeGivenUpEarlyGivesThePhotographsBack_data() {
        QTest::addColumn<bool>("closed");
        QTest::newRow("window closed as the merge begins") << true;
        QTest::newRow("a failure as the merge begins") << false;
    }
    void mergeGivenUpEarlyGivesThePhotographsBack() {
        QFETCH(bool, closed);
        const int w = 2049, h = 2800;
        const OpenBracket b = openBracket(w, h, 8, w * 3);
        for (const auto& window : b.windows) window->show();
        ScriptedMessageBoxes boxes;
        // Notes whether the photographs were still being copied when the
        // merge first looked at its window.
        class GivenUp : public RecordingWindow {
        public:
            GivenUp(const Form1& photograph, bool closed) : photograph_(photograph), closed_(closed) {}
            bool closedDuringMerge() const override {
                if (!looked_) copying = photograph_.workRuns();
                looked_ = true;
                return closed_;
            }
            mutable bool copying = false;

        private:
            const Form1& photograph_;
            const bool closed_;
            mutable bool looked_ = false;
        };
        // One worker copies: long enough for the merge to begin meanwhile.
        struct AllThreadsAfterwards {
            ~AllThreadsAfterwards() { vm::platform::limitWorkerThreads(vm::platform::kMostWorkerThreads); }
        } allThreadsAfterwards;
        vm::platform::limitWorkerThreads(1);
        bool givenUpWhileCopying = false;
        for (int run = 0; run < vm::platform::testing::kLookRuns && !givenUpWhileCopying; ++run) {
            vm::hdr::MergePreparation prepared(windowsInputs(w, h));
            MergeInputs in = windowsInputs(w, h);
            if (!closed) in.pInputExif.resize(VM_ROW_SLOTS);  // the exposures of one photograph only
            GivenUp window(*b.windows[0], closed);
            QVERIFY(!vm::hdr::GenerateHDR(in, window, &prepared).succeeded);
            if (!window.copying) continue;
            givenUpWhileCopying = true;
            for (const auto& photograph : b.windows) {
                QVERIFY2(!photograph->workRuns(),
                         "a photograph stayed handed over after its merge was given up");
                photograph->DejaSauve = true;  // closed without the save question
                QVERIFY(photograph->close());
            }
        }
        QVERIFY2(givenUpWhileCopying, "the copy always ended before the merge began");
        if (closed) QVERIFY(boxes.shown.isEmpty());  // a window closed gets no message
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
        QTemporaryDir dir;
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
        for (const QString& path : paths) windows.push_back(openWindow(path));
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

    // A window closed while a step of its merge runs: the merge is given up
    // without a message, the window goes once the step has ended, and the
    // open windows keep their pictures.
    void windowClosedDuringItsMerge_data() {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<bool>("inStep");  // closed while the step runs, not while its status is shown
        QTest::newRow("reading") << QStringLiteral("Einlesen der LDR Bilder ...") << false;
        QTest::newRow("merging") << QStringLiteral("Erzeuge HDR Bild ...") << true;
        QTest::newRow("drawing") << QStringLiteral("Bildschirmausgabe") << true;
    }
    void windowClosedDuringItsMerge() {
        QFETCH(QString, phase);
        QFETCH(bool, inStep);
        const int w = 2400, h = 1600;  // each step long enough for a look
        const OpenBracket b = openBracket(w, h, 8, w * 3);
        const std::vector<uint8_t> first = b.windows[0]->SrcImage;
        ScriptedMessageBoxes boxes;
        QPointer<frmHDRI> hdr = new frmHDRI;
        showWindowsMerge(*hdr, w, h);
        // A step runs beside the window while its event loop turns and no
        // status is being pumped.
        bool closed = false;
        {
            vm::platform::testing::EveryEvent closer([&] {
                if (closed || !hdr || !hdr->avancement[0]->isVisible() || hdr->avancement[0]->text() != phase)
                    return;
                if (inStep && vm::platform::isPumpingMessages()) return;
                closed = true;
                hdr->close();
            });
            hdr->GenerateHDR();
        }
        QVERIFY(closed);
        QVERIFY(hdr);
        QCOMPARE(hdr->isResult, int16_t(-1));
        QVERIFY(hdr->isHidden());
        QVERIFY(boxes.shown.isEmpty());
        QVERIFY(b.windows[0]->SrcImage == first);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!hdr);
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
