// The Kombination launchers and the methods without a parameter dialog of
// their own: Average, the automatic and the two-image Exposure Blend. Each
// blend on a small generated bracket must give exactly what its kernel
// gives; refusals show their messages and leave no window to save.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <optional>

#include "../stored_settings.h"
#include "blend/Form2.h"
#include "blend/Form5.h"
#include "blend/Form6.h"
#include "blend_test_windows.h"
#include "frame/program_settings.h"
#include "frame/settings_store.h"
#include "hang_guard.h"
#include "platform/background_jobs.h"
#include "platform/forms.h"
#include "platform/testing/long_work.h"
#include "platform/testing/scripted.h"
#include "temporary_folder.h"
#include "test_profiles.h"
#include "test_windows.h"

using namespace blendtest;
using vm::blend::BlendWindow;
using vm::platform::MsgAnswer;
using vm::platform::MsgButtons;
using vm::platform::MsgIcon;
using vm::platform::testing::FixedScreen;
using vm::platform::testing::ScriptedFileDialogs;
using vm::platform::testing::ScriptedMessageBoxes;

namespace {

class TestMain : public frmMain {
public:
    using frmMain::OpenImageFile;
};

struct ScriptedDesk {
    FixedScreen screen{QSize(1280, 1024)};
    ScriptedMessageBoxes boxes;
    ScriptedFileDialogs dialogs;
};

const QString kOneImageText = QStringLiteral(
    "An Exposure Blend combination requires more than one image\r\nto produce relevant results.\r\n\r\n"
    "Please open another image. \r\n\r\n");

std::vector<uint8_t> sharpened(std::vector<uint8_t> image, int32_t w, int32_t h, int16_t spp) {
    const std::vector<uint8_t> copy = image;
    sharpen(0.075f, w, h, Module2::PaddedStride(spp, w), spp, copy.data(), image.data());
    return image;
}

// Sample i of a packed or padded image of the bracket's depth.
int sampleAt(const std::vector<uint8_t>& image, size_t i, int bps) {
    return bps == 8 ? image[i] : reinterpret_cast<const uint16_t*>(image.data())[i];
}
void setSample(std::vector<uint8_t>& image, size_t i, int bps, int v) {
    if (bps == 8)
        image[i] = uint8_t(v);
    else
        reinterpret_cast<uint16_t*>(image.data())[i] = uint16_t(v);
}

// The bracket's stack made pixel by pixel from the generator, not from the
// windows' buffers: count packed images of w x h.
std::vector<uint8_t> generatedStack(int count, int32_t w, int32_t h, int spp, int bps) {
    std::vector<uint8_t> stack(size_t(count) * w * h * spp * (bps / 8));
    for (int k = 0; k < count; ++k)
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                for (int c = 0; c < spp; ++c)
                    setSample(stack, ((size_t(k) * h + y) * w + x) * spp + c, bps,
                              sampleValue(k, x, y, c, bps));
    return stack;
}

// A source cropped to its first rows, as a crop leaves it: a new buffer of
// exactly those rows.
void cropRows(Form1* f, int32_t rows) {
    const size_t kept = size_t(f->rowStride) * rows * (f->bps / 8);
    f->SrcImage = std::vector<uint8_t>(f->SrcImage.begin(), f->SrcImage.begin() + ptrdiff_t(kept));
    f->jMax = f->hImage = rows;
}

}  // namespace

class BlendLaunchTest : public QObject {
    Q_OBJECT
private:
    vmtest::TemporaryFolder dir_;
    QString path(const QString& name) const { return dir_.path() + u'/' + name; }

private slots:
    void init() {
        Module1::AddSharpeningFlag = 0;
        Module1::LastUsedFolder.clear();
        vmtest::storeSetting(QStringLiteral("General"), QStringLiteral("AlignOptionChecked"),
                             QStringLiteral("NO"));
    }
    void cleanup() { settle(); }

    // Every launcher needs an open document; the start overview alone is none.
    void launchersRefuseWithoutDocument() {
        ScriptedDesk desk;
        frmMain main;
        for (QAction* item : {main.mnuAverage, main.mnuUeck, main.mnuFast}) {
            desk.boxes.shown.clear();
            item->setEnabled(true);
            item->trigger();
            QCOMPARE(desk.boxes.shown.size(), 1);
            QCOMPARE(desk.boxes.shown[0].text, QStringLiteral("Please open an image file."));
            QCOMPARE(desk.boxes.shown[0].icon, MsgIcon::Information);
            QCOMPARE(windowCount(main), 0);
        }
    }

    // Each launcher warns about large images with its own kind: one 8-bit
    // window of the given size warns the kinds whose memory need exceeds the
    // limit, and No ends the command there.
    void launchersWarnByTheirKind_data() {
        QTest::addColumn<int>("height");  // of a 10000-pixel-wide colour image
        QTest::addColumn<QString>(
            "warned");  // A average, U automatic, F two images, G adjustable, B intensive
        QTest::newRow("99 MB") << 3300 << "B";
        QTest::newRow("120 MB") << 4000 << "FGB";
        QTest::newRow("165 MB") << 5500 << "AUFGB";  // Average weighs like the automatic blend
    }
    void launchersWarnByTheirKind() {
        QFETCH(int, height);
        QFETCH(QString, warned);
        ScriptedDesk desk;
        vm::platform::testing::ScriptedModal modal;  // the parameter dialogs close by their close box
        frmMain main;
        TestDocument large("Form1", 8);  // described only: the commands must not read its pixels
        large.iMax = 10000;
        large.jMax = height;
        const std::vector<std::pair<QChar, void (frmMain::*)()>> commands{{'A', &frmMain::mnuAverage_Click},
                                                                          {'U', &frmMain::mnuUeck_Click},
                                                                          {'F', &frmMain::mnuFast_Click},
                                                                          {'G', &frmMain::mnuGauss_Click},
                                                                          {'B', &frmMain::mnuBlending_Click}};
        for (const auto& [letter, command] : commands) {
            desk.boxes.shown.clear();
            desk.boxes.answer(MsgAnswer::No);
            (main.*command)();
            settle();
            const bool warning =
                !desk.boxes.shown.isEmpty() &&
                desk.boxes.shown[0].text.startsWith("Zur Verarbeitung sehr grosser Bilddateien");
            QVERIFY2(warning == warned.contains(letter), qPrintable(QString(letter)));
            if (warning) {
                QCOMPARE(desk.boxes.shown.size(), 1);
                QCOMPARE(desk.boxes.shown[0].buttons, MsgButtons::YesNo);
            }
        }
        closeAll(main);
    }

    // Average: the truncated mean of every source over their common top-left
    // part, at the sources' depth, never sharpened.
    void averageIsTheKernelsMean_data() {
        QTest::addColumn<int>("bps");
        QTest::addColumn<int>("spp");
        QTest::newRow("8-bit colour") << 8 << 3;
        QTest::newRow("16-bit colour") << 16 << 3;
        QTest::newRow("8-bit grey") << 8 << 1;
    }
    void averageIsTheKernelsMean() {
        QFETCH(int, bps);
        QFETCH(int, spp);
        ScriptedDesk desk;
        frmMain main;
        Module1::AddSharpeningFlag = 1;
        std::vector<Form1*> sources = bracket(main, 2, 41, 30, int16_t(spp), int16_t(bps));
        sources.push_back(addSource(main, "klein.jpg", 2, 37, 27, int16_t(spp), int16_t(bps)));
        main.mnuAverage->setEnabled(true);
        main.mnuAverage->trigger();  // Ctrl+A

        auto* window = loaded<Form2>("Form2");
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), QStringLiteral("Mittelwert"));
        QCOMPARE(window->isResult, int16_t(1));
        QVERIFY(main.mnuFileSaveAs->isEnabled());
        QVERIFY(!window->DejaSauve);
        QCOMPARE(window->iMax, 37);
        QCOMPARE(window->jMax, 27);
        QCOMPARE(window->bps, int16_t(bps));
        std::vector<uint8_t> expected(resultBytes(37, 27, int16_t(spp), int16_t(bps)), 0);
        const std::vector<uint8_t> stack = packedStack(sources, 37, 27);
        moyenne(3, 37, 27, Module2::PaddedStride(spp, 37), spp, bps, stack.data(), expected.data());
        QVERIFY(window->ResImage == expected);
        QCOMPARE(window->wImage, 37);  // fits the screen: shown at 100 %
        QVERIFY(desk.boxes.shown.isEmpty());
        closeAll(main);
    }

    // While a blend copies its sources band by band, the windows answer
    // between the bands; the sources are handed over meanwhile (each refuses
    // to close and offers no image to commands), so the copy takes every one
    // whole, and afterwards they are theirs again.
    void sourcesAreHandedOverWhileCopied() {
        ScriptedDesk desk;
        frmMain main;
        main.show();
        const int w = 600, h = 1100;  // several bands a source
        const std::vector<Form1*> sources = bracket(main, 3, w, h);
        int looks = 0;
        bool allRefused = true;
        // A look needs an event of the windows' thread during the copy. On a
        // busy machine that thread may not turn until the copy has ended
        // (the calls handed to it pass in one turn): the blend runs again
        // until a look came, a few times at the most.
        for (int run = 0; run < vm::platform::testing::kLookRuns && looks == 0; ++run) {
            if (auto* earlier = loaded<Form2>("Form2")) {
                earlier->DejaSauve = true;
                QVERIFY(vm::platform::unloadForm(earlier));
                settle();
            }
            vm::platform::testing::EveryEvent probe([&] {
                if (!sources[0]->workRuns()) return;
                ++looks;
                for (Form1* source : sources)
                    allRefused =
                        allRefused && !source->imageReady() && !source->close() && source->isVisible();
            });
            main.mnuAverage_Click();
        }
        QVERIFY2(looks > 0, "the sources were never handed over");
        QVERIFY(allRefused);
        for (Form1* source : sources)
            QVERIFY(source->isVisible() && !source->workRuns() && source->imageReady());
        auto* window = loaded<Form2>("Form2");
        QVERIFY(window && window->hasResult());
        std::vector<uint8_t> expected(resultBytes(w, h, 3, 8), 0);
        const std::vector<uint8_t> stack = packedStack(sources, w, h);
        moyenne(3, w, h, Module2::PaddedStride(3, w), 3, 8, stack.data(), expected.data());
        QVERIFY(window->ResImage == expected);
        QVERIFY(desk.boxes.shown.isEmpty());
        window->DejaSauve = true;
        closeAll(main);
    }

    void averageOfTenAndThirteenIsEleven() {
        ScriptedDesk desk;
        frmMain main;
        std::vector<Form1*> sources = bracket(main, 2, 4, 3);
        std::fill(sources[0]->SrcImage.begin(), sources[0]->SrcImage.end(), 10);
        std::fill(sources[1]->SrcImage.begin(), sources[1]->SrcImage.end(), 13);
        main.mnuAverage_Click();
        auto* window = loaded<Form2>("Form2");
        QVERIFY(window);
        QCOMPARE(int(window->ResImage[0]), 11);
        QCOMPARE(int(window->ResImage[11]), 11);
        closeAll(main);
    }

    // What the Average refuses: mixed depths (the window stays, empty),
    // mixed grey and colour, and no source at all (the window closes).
    void averageRefusals_data() {
        QTest::addColumn<int>("secondBps");
        QTest::addColumn<int>("secondSpp");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("windowStays");
        QTest::newRow("depths") << 16 << 3 << "Alle Quellbilder sollten die selbe Farbtiefe aufweisen."
                                << true;
        QTest::newRow("grey and colour")
            << 8 << 1 << "Alle Quellbilder sollten die selbe Anzahl Farbkanäle" << true;
        QTest::newRow("no source") << 0 << 0 << kOneImageText << false;
    }
    void averageRefusals() {
        QFETCH(int, secondBps);
        QFETCH(int, secondSpp);
        QFETCH(QString, text);
        QFETCH(bool, windowStays);
        ScriptedDesk desk;
        frmMain main;
        TestDocument hdr("frmHDRI", 32);  // an open document that is no source
        if (secondBps) {
            addSource(main, "a.jpg", 0, 10, 8);
            addSource(main, "b.jpg", 1, 10, 8, int16_t(secondSpp), int16_t(secondBps));
        }
        main.mnuAverage_Click();
        settle();
        QCOMPARE(desk.boxes.shown.size(), 1);
        QVERIFY2(desk.boxes.shown[0].text.startsWith(text), qPrintable(desk.boxes.shown[0].text));
        QPointer<Form2> window = loaded<Form2>("Form2");
        QCOMPARE(bool(window), windowStays);
        if (window) {
            QVERIFY(!window->hasResult());
            QCOMPARE(window->isResult, int16_t(1));
            // Nothing to save: it closes without asking.
            desk.boxes.shown.clear();
            QVERIFY(vm::platform::unloadForm(window));
            QVERIFY(desk.boxes.shown.isEmpty());
        }
        closeAll(main);
    }

    // Sources taller than one band of the stack, with padded rows or of
    // different widths: Average and the automatic blend give the per-pixel
    // result of their top-left common part, never a sheared one.
    void blendsOfTallPaddedSourcesArePerPixel_data() {
        QTest::addColumn<bool>("average");
        QTest::addColumn<int>("bps");
        QTest::addColumn<int>("otherWidth");  // of the second source
        QTest::addColumn<int>("otherHeight");
        for (bool average : {true, false}) {
            const QByteArray method = average ? "Average" : "automatic";
            for (int bps : {8, 16}) {
                const QByteArray depth = ", " + QByteArray::number(bps) + "-bit";
                QTest::newRow(method + depth + ", 45 wide") << average << bps << 45 << 300;
                QTest::newRow(method + depth + ", 45 and 47 wide") << average << bps << 47 << 300;
                QTest::newRow(method + depth + ", 45 and 46 wide, taller") << average << bps << 46 << 513;
            }
        }
    }
    void blendsOfTallPaddedSourcesArePerPixel() {
        QFETCH(bool, average);
        QFETCH(int, bps);
        QFETCH(int, otherWidth);
        QFETCH(int, otherHeight);
        ScriptedDesk desk;
        frmMain main;
        const int32_t w = 45, h = 300, spp = 3;  // 135 samples a row: padded
        addSource(main, "a.jpg", 0, w, h, spp, int16_t(bps));
        addSource(main, "b.jpg", 1, otherWidth, otherHeight, spp, int16_t(bps));
        addSource(main, "c.jpg", 2, w, h, spp, int16_t(bps));
        BlendWindow* window = nullptr;
        if (average) {
            main.mnuAverage_Click();
            window = loaded<Form2>("Form2");
        } else {
            main.mnuUeck_Click();
            auto* dialog = loaded<Form6>("Form6");
            QVERIFY(dialog);
            dialog->btnOK_Click();
            window = dialog;
        }
        QVERIFY(window && window->hasResult());
        QCOMPARE(window->iMax, w);
        QCOMPARE(window->jMax, h);
        const int32_t stride = Module2::PaddedStride(spp, w);
        std::vector<uint8_t> expected(resultBytes(w, h, spp, int16_t(bps)), 0);
        if (average) {
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    for (int c = 0; c < spp; ++c) {
                        int sum = 0;
                        for (int k = 0; k < 3; ++k)
                            sum += uint16_t(sampleValue(k, x, y, c, bps));  // as stored
                        setSample(expected, size_t(y) * stride + size_t(x) * spp + c, bps, sum / 3);
                    }
        } else {
            std::vector<uint8_t> stack = generatedStack(3, w, h, spp, bps);
            hsauto(3, w, h, stride, bps, spp, stack.data(), expected.data());
        }
        QCOMPARE(window->ResImage.size(), expected.size());
        for (size_t i = 0; i < expected.size() / (bps / 8); ++i) {
            if (sampleAt(window->ResImage, i, bps) == sampleAt(expected, i, bps)) continue;
            QFAIL(qPrintable(QStringLiteral("row %1, sample %2: %3, expected %4")
                                 .arg(i / stride)
                                 .arg(i % stride)
                                 .arg(sampleAt(window->ResImage, i, bps))
                                 .arg(sampleAt(expected, i, bps))));
        }
        QVERIFY(desk.boxes.shown.isEmpty());
        closeAll(main);
    }

    // A source cropped to fewer rows after the blend was launched, before or
    // while its stack is built: the blend is refused with the message, and
    // nothing is read past the cropped image.
    void aSourceCroppedBeforeItsStackIsRefused_data() {
        QTest::addColumn<bool>("average");
        QTest::addColumn<int>("bps");
        QTest::newRow("Average, while the stack is built") << true << 8;
        QTest::newRow("Average, 16-bit") << true << 16;
        QTest::newRow("automatic, after loading") << false << 8;
        QTest::newRow("automatic, 16-bit") << false << 16;
    }
    void aSourceCroppedBeforeItsStackIsRefused() {
        QFETCH(bool, average);
        QFETCH(int, bps);
        ScriptedDesk desk;
        frmMain main;
        const int32_t w = 45, h = 300;
        std::vector<Form1*> sources = bracket(main, 3, w, h, 3, int16_t(bps));
        BlendWindow* window = nullptr;
        if (average) {
            // The Average collects and builds in one go: the crop comes
            // once the window has published the sources' size.
            bool cropped = false;
            {
                vm::platform::testing::EveryEvent cropper([&] {
                    auto* loading = loaded<Form2>("Form2");
                    if (cropped || !loading || loading->iMax != w) return;
                    cropRows(sources[1], h - 40);
                    cropped = true;
                });
                main.mnuAverage_Click();
            }
            QVERIFY(cropped);
            window = loaded<Form2>("Form2");
        } else {
            main.mnuUeck_Click();
            auto* dialog = loaded<Form6>("Form6");
            QVERIFY(dialog);
            cropRows(sources[1], h - 40);
            dialog->btnOK_Click();
            window = dialog;
        }
        QVERIFY(window);
        QVERIFY(!window->hasResult());
        QCOMPARE(desk.boxes.shown.size(), 1);
        QCOMPARE(desk.boxes.shown[0].text,
                 QStringLiteral("Ein Quellbild wurde inzwischen geschlossen oder verändert.\r\n\r\n"
                                "Bitte starten Sie die Kombination erneut."));
        closeAll(main);
    }

    // The automatic blend of three sources: hsauto's own result (sharpened
    // when the setting asks for it), the first source's resolution, the
    // common profile and the EXIF values all sources share.
    void automaticBlendIsTheKernelsResult_data() {
        QTest::addColumn<int>("bps");
        QTest::addColumn<bool>("sharpening");
        QTest::newRow("8-bit") << 8 << false;
        QTest::newRow("8-bit sharpened") << 8 << true;
        QTest::newRow("16-bit, never sharpened") << 16 << true;
    }
    void automaticBlendIsTheKernelsResult() {
        QFETCH(int, bps);
        QFETCH(bool, sharpening);
        ScriptedDesk desk;
        frmMain main;
        Module1::AddSharpeningFlag = sharpening ? 1 : 0;
        const int32_t w = 45, h = 31;  // 135 samples: padded rows
        std::vector<Form1*> sources = bracket(main, 3, w, h, 3, int16_t(bps));
        const QByteArray profile = srgbProfileBytes();
        for (int k = 0; k < 3; ++k) {
            Form1* f = sources[size_t(k)];
            f->iccProfile.assign(profile.begin(), profile.end());
            f->iccLength = int32_t(profile.size());
            f->exif[VM_EXIF_EXPTIME_NUM] = 1;
            f->exif[VM_EXIF_EXPTIME_DEN] = 60 << k;
            f->exif[VM_EXIF_FNUMBER_NUM] = 8;
            f->exif[VM_EXIF_FNUMBER_DEN] = 1;
            f->exif[VM_EXIF_ISO] = 200;
        }
        main.mnuUeck_Click();
        auto* window = loaded<Form6>("Form6");
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), QStringLiteral("Lichter & Schatten - automatisch"));
        QCOMPARE(window->isResult, int16_t(1));  // marked before OK
        QCOMPARE(window->txtImages->toPlainText(),
                 QStringLiteral("bild0.jpg \r\nbild1.jpg \r\nbild2.jpg \r\n").replace("\r\n", "\n"));
        QCOMPARE(window->lblEstimate->text(), QStringLiteral(" 0  min.   0sek."));
        QVERIFY(!window->chkAlign->isChecked());  // the setting says NO
        QVERIFY(!window->hasResult());
        window->btnOK->click();

        QVERIFY(window->hasResult());
        QVERIFY(!window->btnOK->isVisible());
        std::vector<uint8_t> stack = packedStack(sources, w, h);
        std::vector<uint8_t> expected(resultBytes(w, h, 3, int16_t(bps)), 0);
        hsauto(3, w, h, Module2::PaddedStride(3, w), bps, 3, stack.data(), expected.data());
        if (sharpening && bps == 8) expected = sharpened(expected, w, h, 3);
        QVERIFY(window->ResImage == expected);
        QCOMPARE(window->xRes, 240);
        QCOMPARE(window->iccLength, int32_t(profile.size()));
        QCOMPARE(window->exif[VM_EXIF_EXPTIME_DEN], 0);  // the times differ
        QCOMPARE(window->exif[VM_EXIF_FNUMBER_NUM], 8);
        QCOMPARE(window->exif[VM_EXIF_ISO], 200);
        QCOMPARE(window->Picture1->pictureSize(), QSize(w, h));
        QVERIFY(desk.boxes.shown.isEmpty());
        closeAll(main);
    }

    // The user opens a dialog over a blend as soon as its status shows, and
    // keeps it open: the stack (several bands of rows), the alignment, the
    // blend and the result all come while the dialog is still open, and
    // the result is the kernel's.
    void blendGoesOnWhileADialogIsOpen_data() {
        QTest::addColumn<bool>("automatic");  // aligned; else Average
        QTest::newRow("automatic, aligned") << true;
        QTest::newRow("average") << false;
    }
    void blendGoesOnWhileADialogIsOpen() {
        QFETCH(bool, automatic);
        ScriptedDesk desk;
        frmMain main;
        const int32_t w = 60, h = 700;
        std::vector<Form1*> sources = bracket(main, 3, w, h);
        auto window = [automatic]() -> BlendWindow* {
            if (automatic) return loaded<Form6>("Form6");
            return loaded<Form2>("Form2");
        };
        // The user sees the first status and opens the dialog (from the
        // event loop the run's window waits in, as a click would).
        std::optional<vm::platform::testing::UserDialogAbove> user;
        {
            vm::platform::testing::EveryEvent look([&] {
                QPointer<BlendWindow> run = window();
                if (user || !run || run->avancement[0]->isHidden() ||
                    run->avancement[0]->text() != QStringLiteral("Einlesen ..."))
                    return;
                user.emplace([run] { return run && run->hasResult(); });
            });
            if (automatic) {
                main.mnuUeck_Click();
                auto* dialog = loaded<Form6>("Form6");
                QVERIFY(dialog);
                dialog->chkAlign->setChecked(true);
                dialog->btnOK->click();
            } else {
                main.mnuAverage_Click();
            }
        }
        QVERIFY(user && user->heldWhileOpen());
        BlendWindow* result = window();
        QVERIFY(result && result->hasResult());
        std::vector<uint8_t> stack = packedStack(sources, w, h);
        int32_t rw = w, rh = h;
        if (automatic) {
            std::array<int32_t, 3> size{};
            align(3, w, h, 3, 8, size.data(), stack.data());
            rw = size[0];
            rh = size[1];
        }
        QCOMPARE(result->iMax, rw);
        QCOMPARE(result->jMax, rh);
        std::vector<uint8_t> expected(resultBytes(rw, rh, 3, 8), 0);
        if (automatic)
            hsauto(3, rw, rh, Module2::PaddedStride(3, rw), 8, 3, stack.data(), expected.data());
        else
            moyenne(3, w, h, Module2::PaddedStride(3, w), 3, 8, stack.data(), expected.data());
        QVERIFY(result->ResImage == expected);
        QVERIFY(desk.boxes.shown.isEmpty());
        closeAll(main);
    }

    // The sharpening of a result runs in bands of rows on the worker threads:
    // the bytes of one whole call for any thread count, padded rows, a height
    // that is no multiple of a band, with the stack as scratch or without.
    void resultSharpeningInBandsIsTheWholeCall() {
        const int32_t w = 45, h = 203;
        const int32_t stride = Module2::PaddedStride(3, w);
        std::vector<uint8_t> image(size_t(stride) * h);
        for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t((i * 37 + i / 131 * 11) % 251);
        const std::vector<uint8_t> expected = sharpened(image, w, h, 3);
        Module1::AddSharpeningFlag = 1;
        vm::platform::testing::WorkerThreadLimit limit(1);
        for (unsigned threads : {1u, 3u, 8u}) {
            limit.set(threads);
            for (bool withScratch : {false, true}) {
                std::vector<uint8_t> result = image;
                vm::blend::StackBytes stack(withScratch ? image.size() * 3 : 0);
                bool done = false;
                vm::platform::runBesideUi([&] {
                    done =
                        vm::blend::sharpenResult(result, w, h, stride, 3, 8, withScratch ? &stack : nullptr);
                });
                QVERIFY(done);
                QVERIFY2(result == expected, qPrintable(QStringLiteral("%1 threads").arg(threads)));
            }
        }
    }

    // Sources of two sizes are cut to the smallest; with alignment ticked the
    // result takes the aligned size.
    void automaticBlendCutsAndAligns() {
        ScriptedDesk desk;
        frmMain main;
        std::vector<Form1*> sources = bracket(main, 1, 100, 80);
        sources.push_back(addSource(main, "b.jpg", 1, 90, 80));
        main.mnuUeck_Click();
        auto* window = loaded<Form6>("Form6");
        QVERIFY(window);
        QCOMPARE(window->iMax, 90);
        QCOMPARE(window->rowStride, 272);
        window->chkAlign->setChecked(true);
        window->btnOK_Click();
        QVERIFY(window->hasResult());
        std::vector<uint8_t> stack = packedStack(sources, 90, 80);
        std::array<int32_t, 3> size{};
        align(2, 90, 80, 3, 8, size.data(), stack.data());
        QCOMPARE(window->iMax, size[0]);
        QCOMPARE(window->jMax, size[1]);
        QCOMPARE(window->rowStride, Module2::PaddedStride(3, size[0]));
        std::vector<uint8_t> expected(resultBytes(size[0], size[1], 3, 8), 0);
        hsauto(2, size[0], size[1], window->rowStride, 8, 3, stack.data(), expected.data());
        QVERIFY(window->ResImage == expected);
        closeAll(main);
    }

    // The modeless dialog remembers its sources: a window opened before OK
    // is not blended; one closed before OK ends the run with a message.
    void automaticBlendKeepsTheSourcesOfItsLoading() {
        ScriptedDesk desk;
        frmMain main;
        std::vector<Form1*> sources = bracket(main, 2, 20, 10);
        main.mnuUeck_Click();
        auto* window = loaded<Form6>("Form6");
        QVERIFY(window);
        addSource(main, "später.jpg", 2, 20, 10);
        window->btnOK_Click();
        std::vector<uint8_t> stack = packedStack(sources, 20, 10);
        std::vector<uint8_t> expected(resultBytes(20, 10, 3, 8), 0);
        hsauto(2, 20, 10, 60, 8, 3, stack.data(), expected.data());
        QVERIFY(window->ResImage == expected);
        window->DejaSauve = true;
        QVERIFY(vm::platform::unloadForm(window));
        settle();

        main.mnuUeck_Click();
        window = loaded<Form6>("Form6");
        QVERIFY(window);
        QCOMPARE(window->sourceCount(), 3);
        sources[1]->DejaSauve = true;
        QVERIFY(vm::platform::unloadForm(sources[1]));
        settle();
        window->btnOK_Click();
        QVERIFY(!window->hasResult());
        QCOMPARE(desk.boxes.shown.size(), 1);
        QVERIFY(desk.boxes.shown[0].text.startsWith("Ein Quellbild wurde inzwischen geschlossen"));
        closeAll(main);
    }

    // The dialog refusals: one source (the window goes), mixed depths (OK
    // stays off), Cancel (the window goes).
    void automaticDialogRefusals() {
        ScriptedDesk desk;
        frmMain main;
        addSource(main, "a.jpg", 0, 10, 8);
        main.mnuUeck_Click();
        settle();
        QCOMPARE(desk.boxes.shown.size(), 1);
        QCOMPARE(desk.boxes.shown[0].text, kOneImageText);
        QCOMPARE(desk.boxes.shown[0].title, QStringLiteral("Information"));
        QVERIFY(!loaded<Form6>("Form6"));

        addSource(main, "b.tif", 1, 10, 8, 3, 16);
        desk.boxes.shown.clear();
        main.mnuUeck_Click();
        auto* window = loaded<Form6>("Form6");
        QVERIFY(window);
        QCOMPARE(desk.boxes.shown.size(), 1);
        QVERIFY(desk.boxes.shown[0].text.startsWith("Alle Quellbilder sollten die selbe Farbtiefe"));
        QVERIFY(!window->btnOK->isEnabled());
        window->btnOK_Click();
        QVERIFY(!window->hasResult());
        desk.boxes.shown.clear();
        desk.dialogs.choose({path("leer.jpg")});
        main.mnuFileSaveAs_Click();  // no save is offered for a window without result
        QCOMPARE(desk.dialogs.saved.size(), 0);
        QCOMPARE(desk.boxes.shown.size(), 1);
        QCOMPARE(desk.boxes.shown[0].text, QStringLiteral("There is no image to save."));
        desk.boxes.shown.clear();
        window->btnCancel->click();
        settle();
        QVERIFY(!loaded<Form6>("Form6"));
        QVERIFY(desk.boxes.shown.isEmpty());  // nothing to save, no question
        closeAll(main);
    }

    // Two images: more than two sources bring the note; OK blends the first
    // two with hs2im, Cancel closes the window.
    void twoImagesBlendTheFirstTwo_data() {
        QTest::addColumn<bool>("acceptNote");
        QTest::addColumn<int>("bps");
        QTest::newRow("OK, 8-bit") << true << 8;
        QTest::newRow("OK, 16-bit") << true << 16;
        QTest::newRow("Cancel") << false << 8;
    }
    void twoImagesBlendTheFirstTwo() {
        QFETCH(bool, acceptNote);
        QFETCH(int, bps);
        ScriptedDesk desk;
        frmMain main;
        Module1::AddSharpeningFlag = 1;
        std::vector<Form1*> sources = bracket(main, 3, 30, 20, 3, int16_t(bps));
        addSource(main, "klein.jpg", 3, 28, 20, 3, int16_t(bps));
        desk.boxes.answer(acceptNote ? MsgAnswer::Ok : MsgAnswer::Cancel);
        main.mnuFast_Click();
        settle();
        QCOMPARE(desk.boxes.shown.size(), 1);
        QCOMPARE(desk.boxes.shown[0].title, QStringLiteral("Information"));
        QCOMPARE(desk.boxes.shown[0].buttons, MsgButtons::OkCancel);
        auto* window = loaded<Form5>("Form5");
        if (!acceptNote) {
            QVERIFY(!window);
            closeAll(main);
            return;
        }
        QVERIFY(window);
        QCOMPARE(window->sourceCount(), 2);
        QCOMPARE(window->txtImages->toPlainText(), QStringLiteral("bild0.jpg \nbild1.jpg \n"));
        QCOMPARE(window->iMax, 28);  // the fourth source is the smallest
        window->btnOK_Click();
        QVERIFY(window->hasResult());
        const std::vector<uint8_t> stack = packedStack({sources[0], sources[1]}, 28, 20);
        std::vector<uint8_t> expected(resultBytes(28, 20, 3, int16_t(bps)), 0);
        QVERIFY(hs2im(28, 20, Module2::PaddedStride(3, 28), bps, 3, stack.data(), expected.data()) >= 0);
        if (bps == 8) expected = sharpened(expected, 28, 20, 3);
        QVERIFY(window->ResImage == expected);
        closeAll(main);
    }

    // Return presses OK in the two blend windows that start as a dialog,
    // wherever the keyboard is, as in every dialog; a button that has the
    // keyboard (Abbrechen) takes Return while it has it. Escape presses
    // Abbrechen wherever the keyboard is.
    void returnPressesOk_data() {
        QTest::addColumn<char>("method");       // U automatic, F two images
        QTest::addColumn<QString>("keyboard");  // the control that has it
        QTest::addColumn<int>("key");
        for (char method : {'U', 'F'})
            for (const char* control : {"btnOK", "chkAlign", "txtImages", "btnCancel"})
                for (int key : {int(Qt::Key_Return), int(Qt::Key_Escape)})
                    QTest::addRow("%s, %s, %s", method == 'U' ? "automatic" : "two images", control,
                                  key == Qt::Key_Return ? "Return" : "Escape")
                        << method << QString::fromLatin1(control) << key;
    }
    void returnPressesOk() {
        QFETCH(char, method);
        QFETCH(QString, keyboard);
        QFETCH(int, key);
        ScriptedDesk desk;
        frmMain main;
        main.show();
        main.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&main, vmtest::kHangGuardMs));
        bracket(main, 2, 30, 20);
        (method == 'U' ? main.mnuUeck_Click() : main.mnuFast_Click());
        const char* name = method == 'U' ? "Form6" : "Form5";
        QPointer<vm::blend::BlendDialogWindow> window = loaded<vm::blend::BlendDialogWindow>(name);
        QVERIFY(window);
        auto* control = window->findChild<QWidget*>(keyboard);
        QVERIFY(control);
        control->setFocus();
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), control, vmtest::kHangGuardMs);
        QTest::keyClick(control, Qt::Key(key));
        settle();
        if (keyboard == "btnCancel" || key == Qt::Key_Escape) {
            QVERIFY(!window || !loaded<vm::blend::BlendDialogWindow>(name));
        } else {
            QVERIFY(window && window->hasResult());
            window->DejaSauve = true;
        }
        closeAll(main);
    }

    // A new result comes up in front and active, whatever was active before
    // (here an Average result), stays so while it runs, so that its status
    // is in sight, and is active in front when done. OK pressed while the
    // keyboard is in another window: the main window, activated by the
    // click as the run goes, must give the keyboard back to the running
    // window, not to the first window of its chain because the pressed
    // button has gone. The finished window lies inside the main window, cut
    // to it where the picture is larger (its picture scrolls as far as the
    // picture reaches).
    void resultsComeUpInFrontAndStayThere_data() {
        QTest::addColumn<char>("method");  // A average, U automatic, F two images
        QTest::newRow("two images") << 'F';
        QTest::newRow("automatic") << 'U';
        QTest::newRow("average") << 'A';
    }
    void resultsComeUpInFrontAndStayThere() {
        QFETCH(char, method);
        ScriptedDesk desk;
        frmMain main;
        main.resize(520, 420);
        main.show();
        main.activateWindow();
        QVERIFY2(QTest::qWaitForWindowActive(&main, vmtest::kSignMs),
                 "the main window did not become active");
        bracket(main, 3, 700, 500);  // larger than the main window's area, smaller than the fit box
        main.mnuAverage_Click();
        auto* before = loaded<Form2>("Form2");
        QVERIFY(before && before->hasResult());
        before->setObjectName("Form2 before");                // a second Average is a window of its own
        if (method == 'F') desk.boxes.answer(MsgAnswer::Ok);  // the note on the first two images

        QPointer<BlendWindow> window;
        QWidget elsewhere;
        bool clickActivated = false;
        QStringList notInFront;
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            for (const char* name : {"Form2", "Form5", "Form6"})
                if (!window) window = loaded<BlendWindow>(name);
            if (!window || !window->isRunning()) return;
            QMdiSubWindow* frame = main.mdiArea()->currentSubWindow();
            const bool inFront = frame && frame->widget() == window &&
                                 main.mdiArea()->subWindowList(QMdiArea::StackingOrder).last() == frame;
            // A new window comes up once it is drawn, which on a busy
            // machine may come after its run began; from then on it stays.
            if (!clickActivated && !inFront) return;
            if (!clickActivated) {
                clickActivated = true;
                main.activateWindow();
                return;
            }
            if (!inFront && !notInFront.contains(window->avancement[0]->text()))
                notInFront << window->avancement[0]->text();
        });
        probe.start(0);
        if (method == 'A') {
            // The Average's short run may even end before its window is first
            // drawn on a busy machine: it then runs again, a few times at the
            // most.
            for (int run = 0; run < vm::platform::testing::kLookRuns && !clickActivated; ++run) {
                if (window) {
                    window->DejaSauve = true;
                    QVERIFY(vm::platform::unloadForm(window));
                    settle();
                }
                main.mnuAverage_Click();
            }
        } else {
            (method == 'U' ? main.mnuUeck_Click() : main.mnuFast_Click());
            window = method == 'U' ? static_cast<BlendWindow*>(loaded<Form6>("Form6"))
                                   : static_cast<BlendWindow*>(loaded<Form5>("Form5"));
            QVERIFY(window);
            auto* dialog = static_cast<vm::blend::BlendDialogWindow*>(window.data());
            QCOMPARE(QApplication::focusWidget(), dialog->btnOK);
            elsewhere.show();
            elsewhere.activateWindow();
            QVERIFY2(QTest::qWaitForWindowActive(&elsewhere, vmtest::kSignMs),
                     "the other window did not become active");
            QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
        }
        probe.stop();
        settle();
        main.activateWindow();
        QVERIFY2(QTest::qWaitForWindowActive(&main, vmtest::kSignMs),
                 "the main window did not become active");
        QVERIFY(window && window->hasResult());
        QVERIFY(clickActivated);
        QVERIFY2(notInFront.isEmpty(), qPrintable(notInFront.join(", ")));
        const QString placement = notInFrontAndInside(main, *window);
        QVERIFY2(placement.isEmpty(), qPrintable(placement));
        before->DejaSauve = true;
        window->DejaSauve = true;
        closeAll(main);
    }

    // A result saves with the sources' EXIF values and profile, in every
    // format of its depth, through Save As; it is then saved.
    void resultSavesWithMetadata() {
        ScriptedDesk desk;
        TestMain main;
        std::vector<Form1*> sources = bracket(main, 2, 33, 21);
        const QByteArray profile = srgbProfileBytes();
        for (Form1* f : sources) {
            f->iccProfile.assign(profile.begin(), profile.end());
            f->iccLength = int32_t(profile.size());
            f->exif[VM_EXIF_ISO] = 400;
        }
        main.mnuUeck_Click();
        auto* window = loaded<Form6>("Form6");
        QVERIFY(window);
        window->btnOK_Click();
        QVERIFY(window->hasResult());
        const QStringList targets{"ergebnis.jpg", "ergebnis.tif", "ergebnis.bmp"};
        for (int entry = 1; entry <= 3; ++entry) {
            window->DejaSauve = false;
            main.mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(window->parentWidget()));
            desk.dialogs.choose({path(targets[entry - 1])}, entry);
            main.mnuFileSaveAs_Click();
            QVERIFY(window->DejaSauve);
            QCOMPARE(desk.dialogs.saved.last().fileName, QStringLiteral("Lichter & Schatten - automatisch"));
            main.OpenImageFile(path(targets[entry - 1]));
            Form1* copy = lastWindow<Form1>(main);
            QVERIFY(copy && copy->iMax == 33 && copy->jMax == 21);
            if (entry != 3) {
                QCOMPARE(copy->iccLength, int32_t(profile.size()));
                QCOMPARE(copy->exif[VM_EXIF_ISO], 400);
                QCOMPARE(copy->xRes, 240);
            }
            if (entry == 2) QVERIFY(copy->SrcImage == window->ResImage);
        }
        QVERIFY(desk.boxes.shown.isEmpty());
        closeAll(main);
    }
};

QTEST_MAIN(BlendLaunchTest)
#include "blend_launch_test.moc"
