// The blending methods with a modal parameter dialog: the adjustable blend
// (Form9's live preview, Form8's full-size run) and the intensive blends
// (Form10's preview and estimate, the row-by-row runs of Form3 and Form11
// with Stop and closing while they run).
#include <QCheckBox>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QtTest>
#include <cmath>
#include <functional>

#include "blend/Form10.h"
#include "blend/Form11.h"
#include "blend/Form3.h"
#include "blend/Form8.h"
#include "blend/Form9.h"
#include "blend_test_windows.h"
#include "frame/program_settings.h"
#include "hang_guard.h"
#include "label_layout.h"
#include "picture_commands.h"
#include "platform/background_jobs.h"
#include "platform/forms.h"
#include "platform/testing/long_work.h"
#include "platform/testing/scripted.h"
#include "test_windows.h"

using namespace blendtest;
using vm::platform::SharedForms;
using vm::platform::testing::FixedScreen;
using vm::platform::testing::ScriptedMessageBoxes;
using vm::platform::testing::ScriptedModal;

namespace {

// Where the intensive runs' progress bar stands once their work data is built.
constexpr int kPrepared = vm::blend::IntensiveRunWindow::kPreparationPercent;

struct ScriptedDesk {
    FixedScreen screen{QSize(1280, 1024)};
    ScriptedMessageBoxes boxes;
    ScriptedModal modal;
    vm::platform::testing::ScriptedFileDialogs dialogs;
};

// The high bytes of a 16-bit packed stack.
std::vector<uint8_t> highBytes(const std::vector<uint8_t>& stack16) {
    std::vector<uint8_t> out(stack16.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = uint8_t(reinterpret_cast<const uint16_t*>(stack16.data())[i] >> 8);
    return out;
}

// The S x S cut-out at (x0, y0) of every packed image.
std::vector<uint8_t> cutOut(const std::vector<uint8_t>& stack, int K, int32_t w, int32_t h, int spp,
                            int32_t x0, int32_t y0, int32_t S) {
    std::vector<uint8_t> out;
    for (int k = 0; k < K; ++k)
        for (int32_t y = y0; y < y0 + S; ++y) {
            const uint8_t* row = stack.data() + size_t(k) * w * h * spp + (size_t(y) * w + x0) * spp;
            out.insert(out.end(), row, row + size_t(S) * spp);
        }
    return out;
}

// The largest difference between the shown preview and an 8-bit BGR image.
int previewDifference(const QLabel& picture, const std::vector<uint8_t>& bgr, int32_t w, int32_t h,
                      int32_t stride) {
    const QImage shown = picture.pixmap().toImage();
    if (shown.width() != w || shown.height() != h) return 1000;
    int worst = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QRgb p = shown.pixel(x, y);
            const uint8_t* e = &bgr[size_t(y) * stride + size_t(x) * 3];
            worst = std::max(
                {worst, std::abs(qBlue(p) - e[0]), std::abs(qGreen(p) - e[1]), std::abs(qRed(p) - e[2])});
        }
    return worst;
}

// Runs act when a widget of that name is shown (the intensive runs show
// their progress bar right before the first row).
class OnShow : public QObject {
public:
    OnShow(const QString& name, std::function<void(QWidget*)> act) : name_(name), act_(std::move(act)) {
        qApp->installEventFilter(this);
    }
    ~OnShow() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show && o->objectName() == name_ && act_) {
            auto act = std::move(act_);
            act_ = nullptr;
            act(static_cast<QWidget*>(o));
        }
        return false;
    }

private:
    QString name_;
    std::function<void(QWidget*)> act_;
};

// The strong blend of a packed 8-bit stack, row by row with normal3.
std::vector<uint8_t> strongBlend(const std::vector<uint8_t>& stack, int K, int32_t w, int32_t h, int spp,
                                 int r) {
    const int32_t gw = w + 2 * r, gh = h + 2 * r;
    std::vector<uint8_t> work(size_t(K) * gw * gh * spp, 0);
    for (int k = 0; k < K; ++k)
        for (int32_t y = 0; y < h; ++y)
            for (int32_t i = 0; i < w * spp; ++i)
                work[(size_t(k) * gh + y + r) * gw * spp + size_t(r) * spp + i] =
                    uint8_t(std::abs(stack[size_t(k) * w * h * spp + size_t(y) * w * spp + i] - 128));
    const int32_t stride = Module2::PaddedStride(spp, w);
    std::vector<uint8_t> out(size_t(stride) * h, 0);
    for (int32_t y = 0; y < h; ++y)
        normal3(5, r, K, w, h, stride, spp, y, work.data(), stack.data(), out.data());
    return out;
}

// The weak blend of a packed 8-bit stack, every image weighted per pixel by
// form3l on a bordered luminance map, means in double precision.
std::vector<uint8_t> weakBlend(const std::vector<uint8_t>& stack, int K, int32_t w, int32_t h, int spp,
                               int r) {
    const int32_t gw = w + 2 * r, gh = h + 2 * r;
    const int c1 = spp == 1 ? 0 : 1, c2 = spp == 1 ? 0 : 2;
    auto at = [&](int k, int32_t x, int32_t y) { return &stack[((size_t(k) * h + y) * w + x) * spp]; };
    std::vector<int16_t> map(size_t(K) * gw * gh, 0);
    for (int k = 0; k < K; ++k)
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t* px = at(k, x, y);
                map[(size_t(k) * gh + y + r) * gw + x + r] =
                    int16_t(std::abs(px[0] - 128) + std::abs(px[c1] - 128) + std::abs(px[c2] - 128));
            }
    const int32_t stride = Module2::PaddedStride(spp, w);
    std::vector<uint8_t> out(size_t(stride) * h, 0);
    const int offsets[3] = {0, c1, c2};
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            double sum[3] = {0, 0, 0}, W = 0;
            for (int k = 0; k < K; ++k) {
                const double wk = form3l(5, r, k * gw * gh, gw, x + r, y + r, map.data());
                for (int o = 0; o < 3; ++o) sum[o] += wk * at(k, x, y)[offsets[o]];
                W += wk;
            }
            for (int o = 0; o < 3; ++o)
                out[size_t(y) * stride + size_t(x) * spp + offsets[o]] = uint8_t(std::floor(sum[o] / W));
        }
    return out;
}

}  // namespace

class BlendPreviewTest : public QObject {
    Q_OBJECT
private slots:
    void init() { Module1::AddSharpeningFlag = 0; }
    void cleanup() {
        vm::platform::limitWorkerThreads(8);
        settle();
    }
    void cleanupTestCase() { SharedForms::destroyAll(); }

    // The adjustable preview blends the centred cut-out with gqv2 and follows
    // its sliders and its zoom; OK runs the full-size blend in Form8.
    void adjustablePreviewFollowsItsControls_data() {
        QTest::addColumn<int>("bps");
        QTest::newRow("8-bit") << 8;
        QTest::newRow("16-bit") << 16;
    }
    void adjustablePreviewFollowsItsControls() {
        QFETCH(int, bps);
        ScriptedDesk desk;
        frmMain main;
        Module1::AddSharpeningFlag = 1;
        const int32_t w = 400, h = 300;
        std::vector<Form1*> sources = bracket(main, 3, w, h, 3, int16_t(bps));
        std::vector<uint8_t> full = packedStack(sources, w, h);
        const std::vector<uint8_t> preview8 = bps == 16 ? highBytes(full) : full;
        bool checked = false;
        desk.modal.onShow("Form9", [&](QDialog& d) {
            auto& dialog = static_cast<Form9&>(d);
            QCOMPARE(dialog.cutSize, 199);
            QCOMPARE(dialog.cutX, 101);
            QCOMPARE(dialog.cutY, 51);
            auto expectPreview = [&](float sigma, int radius, int32_t pw, int32_t ph,
                                     const std::vector<uint8_t>& in) {
                const int32_t ps = Module2::PaddedStride(3, pw);
                std::vector<uint8_t> out(size_t(ps) * ph, 0);
                QVERIFY(gqv2(sigma, radius, 3, pw, ph, ps, 3, in.data(), out.data()) >= 0);
                QCOMPARE(previewDifference(*dialog.Picture1, out, pw, ph, ps), 0);
            };
            const std::vector<uint8_t> cut = cutOut(preview8, 3, w, h, 3, 101, 51, 199);
            expectPreview(0.0f, 2, 199, 199, cut);
            dialog.sldSigma->setValue(-5);
            QCOMPARE(dialog.sigma, -5.0f / 30.0f);
            expectPreview(-5.0f / 30.0f, 2, 199, 199, cut);
            dialog.sldRadius->setValue(7);
            QCOMPARE(dialog.rayon, 7);
            expectPreview(-5.0f / 30.0f, 7, 199, 199, cut);
            QVERIFY(dialog.btnOK->isEnabled() && dialog.sldSigma->isEnabled());

            dialog.HScroll1->setValue(100);  // the right edge
            QCOMPARE(dialog.cutX, w - 199);
            expectPreview(-5.0f / 30.0f, 7, 199, 199, cutOut(preview8, 3, w, h, 3, w - 199, 51, 199));

            dialog.cmdZoom->click();  // the whole image reduced
            QCOMPARE(dialog.cmdZoom->text(), QStringLiteral("Vergrößern"));
            QVERIFY(!dialog.HScroll1->isVisible());
            std::vector<uint8_t> reduced(size_t(3) * 199 * 149 * 3);
            for (int k = 0; k < 3; ++k)
                zoom2(float(400.0 / 199), w, h, w * 3, 199, 149, 199 * 3, 3, 8,
                      preview8.data() + size_t(k) * w * h * 3, reduced.data() + size_t(k) * 199 * 149 * 3);
            expectPreview(-5.0f / 30.0f, 7, 199, 149, reduced);
            checked = true;
            dialog.btnOK->click();
        });
        main.mnuGauss_Click();
        QVERIFY(checked);
        auto* window = loaded<Form8>("Form8");
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), QStringLiteral("Lichter & Schatten - einstellbar"));
        QCOMPARE(window->isResult, int16_t(1));
        QVERIFY(main.mnuFileSaveAs->isEnabled());
        QCOMPARE(window->bps, int16_t(bps));
        const int32_t stride = Module2::PaddedStride(3, w);
        std::vector<uint8_t> expected(resultBytes(w, h, 3, int16_t(bps)), 0);
        if (bps == 16) {
            QVERIFY(gqv16(16, -5.0f / 30.0f, 7, 3, w, h, stride, 3,
                          reinterpret_cast<const uint16_t*>(full.data()), expected.data()) >= 0);
        } else {
            QVERIFY(gqv2(-5.0f / 30.0f, 7, 3, w, h, stride, 3, full.data(), expected.data()) >= 0);
            const std::vector<uint8_t> copy = expected;
            sharpen(0.075f, w, h, stride, 3, copy.data(), expected.data());
        }
        QVERIFY(window->ResImage == expected);
        QCOMPARE(window->Picture1->height(), int(std::lround(h * 1.25)));  // the margin below
        QVERIFY(desk.boxes.shown.isEmpty());
        closeAll(main);
    }

    // The adjustable dialog shows every text whole and in one piece, the
    // heading over the list of sources included.
    void adjustableDialogShowsItsTextsWhole() {
        ScriptedDesk desk;
        frmMain main;
        bracket(main, 2, 30, 20);
        QStringList faults = {"not shown"};
        desk.modal.onShow("Form9", [&](QDialog& d) {
            faults = labelLayoutFaults(d);
            static_cast<Form9&>(d).btnCancel->click();
        });
        main.mnuGauss_Click();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("; ")));
        closeAll(main);
    }

    // Cancel, the close box and too few sources open no run window.
    void adjustableDialogEndsWithoutRun_data() {
        QTest::addColumn<int>("sources");
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel") << 2 << "cancel";
        QTest::newRow("close box") << 2 << "close";
        QTest::newRow("one source") << 1 << "ok";
    }
    void adjustableDialogEndsWithoutRun() {
        QFETCH(int, sources);
        QFETCH(QString, how);
        ScriptedDesk desk;
        frmMain main;
        bracket(main, sources, 30, 20);
        desk.modal.onShow("Form9", [how](QDialog& d) {
            auto& dialog = static_cast<Form9&>(d);
            if (how == "cancel") dialog.btnCancel->click();
            if (how == "ok") dialog.btnOK_Click();
            // "close": the scripted show closes it by its close box
        });
        main.mnuGauss_Click();
        QVERIFY(!loaded<Form8>("Form8"));
        QCOMPARE(desk.boxes.shown.size(), sources < 2 ? 1 : 0);
        closeAll(main);
    }

    // The intensive dialog: its estimate, its cut-out preview by method and
    // precision; then the run of the chosen method gives its kernel's rows.
    // The runs build their ring sums in strips on worker threads: one
    // thread or eight, the same bytes.
    void intensiveRunsGiveTheirKernelsRows_data() {
        QTest::addColumn<bool>("strong");
        QTest::addColumn<int>("spp");
        QTest::addColumn<int>("threads");
        for (int threads : {1, 8}) {
            const QByteArray on = " on " + QByteArray::number(threads);
            QTest::newRow("weak" + on) << false << 3 << threads;
            QTest::newRow("weak grey" + on) << false << 1 << threads;
            QTest::newRow("strong" + on) << true << 3 << threads;
            QTest::newRow("strong grey" + on) << true << 1 << threads;
        }
    }
    void intensiveRunsGiveTheirKernelsRows() {
        QFETCH(bool, strong);
        QFETCH(int, spp);
        QFETCH(int, threads);
        ScriptedDesk desk;
        frmMain main;
        Module1::AddSharpeningFlag = 1;
        vm::platform::limitWorkerThreads(unsigned(threads));
        const int32_t w = 64, h = 300;  // strips of 94 rows at radius 40
        std::vector<Form1*> sources = bracket(main, 3, w, h, int16_t(spp));
        const std::vector<uint8_t> stack = packedStack(sources, w, h);
        desk.modal.onShow("Form10", [&](QDialog& d) {
            auto& dialog = static_cast<Form10&>(d);
            QCOMPARE(dialog.cutSize, 31);  // half the width, less one
            QCOMPARE(dialog.lblTime->text(), QStringLiteral("  0sek."));
            (strong ? dialog.Option2 : dialog.Option1)->click();
            dialog.Slider1->setValue(2);
            const int32_t S = 31, sw = Module2::PaddedStride(spp, S);
            const std::vector<uint8_t> cut = cutOut(stack, 3, w, h, spp, dialog.cutX, dialog.cutY, S);
            std::vector<uint8_t> out(size_t(sw) * S, 0);
            (strong ? enhancedp : lightp)(5, 40, 3, S, S, sw, spp, cut.data(), out.data());
            const QImage shown = dialog.Picture1->pixmap().toImage();
            QCOMPARE(shown.size(), QSize(S, S));
            QCOMPARE(qGreen(shown.pixel(7, 9)), int(out[size_t(9) * sw + 7 * spp + (spp == 3 ? 1 : 0)]));
            dialog.btnOK->click();
        });
        main.mnuBlending_Click();
        QVERIFY(!SharedForms::get<Form10>().hasStack());  // the run took the stack over
        vm::blend::IntensiveRunWindow* window =
            strong ? static_cast<vm::blend::IntensiveRunWindow*>(loaded<Form11>("Form11"))
                   : static_cast<vm::blend::IntensiveRunWindow*>(loaded<Form3>("Form3"));
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), strong ? QStringLiteral("Lichter & Schatten - intensiv (verstärkt)")
                                               : QStringLiteral("Lichter & Schatten - intensiv (schwach)"));
        QCOMPARE(window->isResult, int16_t(1));
        QVERIFY(!window->AnnulForm3);
        QVERIFY(!window->ProgressBar1->isVisible());
        const int32_t stride = Module2::PaddedStride(spp, w);
        std::vector<uint8_t> expected =
            strong ? strongBlend(stack, 3, w, h, spp, 40) : weakBlend(stack, 3, w, h, spp, 40);
        std::vector<uint8_t> whole(size_t(stride) * h, 0);  // the whole-image kernel
        (strong ? enhancedp : lightp)(5, 40, 3, w, h, stride, spp, stack.data(), whole.data());
        if (spp == 3) {  // both colour results are sharpened: the weak one by the command
            for (std::vector<uint8_t>* image : {&expected, &whole}) {
                const std::vector<uint8_t> copy = *image;
                sharpen(0.075f, w, h, stride, spp, copy.data(), image->data());
            }
        }
        QCOMPARE(window->ResImage.size(), expected.size());
        QVERIFY(window->ResImage == expected);
        int worst = 0;
        for (size_t i = 0; i < whole.size(); ++i)
            worst = std::max(worst, std::abs(int(window->ResImage[i]) - int(whole[i])));
        QVERIFY2(worst <= 1, qPrintable(QString::number(worst)));  // weights in another scale or precision
        QVERIFY(desk.boxes.shown.isEmpty());
        closeAll(main);
    }

    // The window receives its result once, finished: the picture it holds
    // from the hand-over on (when a save or a tool step may take it) is
    // the sharpened result it keeps. A width whose rows are padded.
    void intensiveResultIsFinishedWhenHandedOver_data() {
        QTest::addColumn<bool>("strong");
        QTest::newRow("weak") << false;
        QTest::newRow("strong") << true;
    }
    void intensiveResultIsFinishedWhenHandedOver() {
        QFETCH(bool, strong);
        ScriptedDesk desk;
        frmMain main;
        main.show();
        Module1::AddSharpeningFlag = 1;
        const int32_t w = 61, h = 120;
        const std::vector<uint8_t> stack = packedStack(bracket(main, 3, w, h), w, h);
        desk.modal.onShow("Form10", [strong](QDialog& d) {
            auto& dialog = static_cast<Form10&>(d);
            (strong ? dialog.Option2 : dialog.Option1)->click();
            dialog.Slider1->setValue(2);
            dialog.btnOK->click();
        });
        auto runWindow = [strong]() -> vm::blend::IntensiveRunWindow* {
            if (strong) return loaded<Form11>("Form11");
            return loaded<Form3>("Form3");
        };
        std::vector<uint8_t> handedOver;
        {
            vm::platform::testing::EveryEvent look([&] {
                const vm::blend::IntensiveRunWindow* run = runWindow();
                if (handedOver.empty() && run && run->hasResult()) handedOver = run->ResImage;
            });
            main.mnuBlending_Click();
        }
        settle();
        const vm::blend::IntensiveRunWindow* window = runWindow();
        QVERIFY(window && window->hasResult());
        const int32_t stride = Module2::PaddedStride(3, w);
        QCOMPARE(window->rowStride, stride);
        std::vector<uint8_t> expected =
            strong ? strongBlend(stack, 3, w, h, 3, 40) : weakBlend(stack, 3, w, h, 3, 40);
        const std::vector<uint8_t> blended = expected;
        sharpen(0.075f, w, h, stride, 3, blended.data(), expected.data());
        QVERIFY(window->ResImage == expected);
        QVERIFY(handedOver == expected);
        QVERIFY(desk.boxes.shown.isEmpty());
        closeAll(main);
    }

    // While an intensive run goes on in its window, every command that needs
    // the window's picture refuses it with the box it gives where there is
    // no image open, the zoom keys without a word; no dialog opens, and
    // nothing of the window changes (its caption names no zoom of 0 %). The
    // result comes all the same.
    void commandsRefuseTheWindowWhileItsRunGoesOn() {
        ScriptedDesk desk;
        frmMain main;
        main.show();  // the progress bar is shown only in a visible window
        bracket(main, 3, 64, 300);
        desk.modal.onShow("Form10", [](QDialog& d) { static_cast<Form10&>(d).btnOK->click(); });
        using Case = picturecommands::NoImageRefusal;
        const auto& cases = picturecommands::kNoImageRefusals;
        QPointer<vm::blend::IntensiveRunWindow> run;
        QString caption;
        bool asked = false;
        OnShow probe("ProgressBar1", [&](QWidget* bar) {
            run = qobject_cast<vm::blend::IntensiveRunWindow*>(bar->parentWidget());
            QVERIFY(run && run->isRunning());
            main.mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(run->parentWidget()));
            QCOMPARE(main.ActiveForm(), run.data());
            caption = run->windowTitle();
            const QSize shown(run->wImage, run->hImage);
            const QSize size(run->iMax, run->jMax);
            for (int16_t zoom = 1; zoom <= 4; ++zoom) main.zoom_Click(zoom);
            QVERIFY2(desk.boxes.shown.isEmpty(), qPrintable(desk.boxes.shown.value(0).text));
            for (const Case& c : cases) {
                desk.boxes.shown.clear();
                (main.*c.command)();
                QCOMPARE(desk.boxes.shown.size(), 1);
                QCOMPARE(desk.boxes.shown[0].text, QString::fromUtf8(c.text));
                QCOMPARE(desk.boxes.shown[0].title, QString::fromUtf8(c.title));
                QCOMPARE(desk.boxes.shown[0].icon, vm::platform::MsgIcon::Information);
            }
            QVERIFY(run->isRunning());
            QCOMPARE(run->windowTitle(), caption);
            QCOMPARE(QSize(run->wImage, run->hImage), shown);
            QCOMPARE(QSize(run->iMax, run->jMax), size);
            QVERIFY(!run->hasResult());
            asked = true;
        });
        main.mnuBlending_Click();
        settle();
        QVERIFY(asked);
        QCOMPARE(desk.modal.shownNames, QStringList{"Form10"});
        QVERIFY(run && run->hasResult());
        QCOMPARE(run->windowTitle(), caption);
        QVERIFY(desk.dialogs.saved.isEmpty());
        closeAll(main);
    }

    // Stop, or closing the window, ends the run after the current row: no
    // result, the window goes, Save As is enabled all the same.
    void intensiveRunStops_data() {
        QTest::addColumn<bool>("byClosing");
        QTest::newRow("Stop") << false;
        QTest::newRow("close box") << true;
    }
    void intensiveRunStops() {
        QFETCH(bool, byClosing);
        ScriptedDesk desk;
        frmMain main;
        main.show();  // the progress bar is shown only in a visible window
        bracket(main, 2, 60, 40);
        desk.modal.onShow("Form10", [](QDialog& d) { static_cast<Form10&>(d).btnOK->click(); });
        QPointer<Form3> seen;
        OnShow stopper("ProgressBar1", [&](QWidget* bar) {
            seen = qobject_cast<Form3*>(bar->parentWidget());
            QVERIFY(seen && seen->isRunning());
            if (byClosing) {
                QVERIFY(!vm::platform::unloadForm(seen));  // refused while the rows run
            } else {
                seen->cmdStopComp->click();
            }
        });
        main.mnuBlending_Click();
        settle();
        QVERIFY(!seen);
        QVERIFY(!loaded<Form3>("Form3"));
        QVERIFY(main.mnuFileSaveAs->isEnabled());
        QVERIFY(desk.boxes.shown.isEmpty());  // no save question for a stopped run
        closeAll(main);
    }

    // Progress and Stop cover the whole run: both are on from its start,
    // under "Initializations ...", the work data fills the bar up to its
    // share and the rows the rest. A Stop at the start builds no step of the
    // work data; one once the work data is built starts no row.
    void intensiveProgressCoversTheWholeRun_data() {
        QTest::addColumn<bool>("strong");
        QTest::addColumn<int>("stopAt");  // the bar's value that presses Stop; -1: never
        QTest::newRow("weak") << false << -1;
        QTest::newRow("strong") << true << -1;
        QTest::newRow("weak, Stop at the start") << false << 0;
        QTest::newRow("strong, Stop at the start") << true << 0;
        QTest::newRow("weak, Stop once the work data is built") << false << kPrepared;
        QTest::newRow("strong, Stop once the work data is built") << true << kPrepared;
    }
    void intensiveProgressCoversTheWholeRun() {
        QFETCH(bool, strong);
        QFETCH(int, stopAt);
        ScriptedDesk desk;
        frmMain main;
        main.show();  // the progress bar is shown only in a visible window
        bracket(main, 3, 64, 300);
        desk.modal.onShow("Form10", [strong](QDialog& d) {
            auto& dialog = static_cast<Form10&>(d);
            (strong ? dialog.Option2 : dialog.Option1)->click();
            dialog.btnOK->click();
        });
        const QString preparing = QStringLiteral("Initializations ...");
        bool onFromTheStart = false;
        QList<QPair<int, QString>> seen;  // the bar's values with the status line
        OnShow watcher("ProgressBar1", [&](QWidget* bar) {
            auto* run = qobject_cast<vm::blend::IntensiveRunWindow*>(bar->parentWidget());
            QVERIFY(run);
            onFromTheStart = run->Text3[0]->text() == preparing && run->cmdStopComp->isVisible() &&
                             run->cmdStopComp->isEnabled() && run->ProgressBar1->value() == 0;
            if (stopAt == 0) run->cmdStopComp->click();
            connect(run->ProgressBar1, &QProgressBar::valueChanged, run, [&seen, run, stopAt](int value) {
                seen << qMakePair(value, run->Text3[0]->text());
                if (stopAt > 0 && value >= stopAt) run->cmdStopComp->click();
            });
        });
        main.mnuBlending_Click();
        settle();
        QVERIFY(onFromTheStart);
        for (const auto& [value, status] : seen)
            if (status == preparing) QVERIFY2(value <= kPrepared, qPrintable(QString::number(value)));
        vm::blend::IntensiveRunWindow* window =
            strong ? static_cast<vm::blend::IntensiveRunWindow*>(loaded<Form11>("Form11"))
                   : static_cast<vm::blend::IntensiveRunWindow*>(loaded<Form3>("Form3"));
        if (stopAt == 0) {
            QVERIFY(!window);  // stopped: no result, the window goes
            QCOMPARE(seen.size(), 0);
        } else if (stopAt == kPrepared) {
            QVERIFY(!window);
            QCOMPARE(seen.last(), qMakePair(kPrepared, preparing));
        } else {
            QVERIFY(seen.contains(qMakePair(kPrepared, preparing)));
            QVERIFY(window && window->hasResult());
            QCOMPARE(seen.last().first, 100);
            QCOMPARE(seen.last().second, strong ? QStringLiteral("Combining with EB - Enhanced ...")
                                                : QStringLiteral("Combining with EB- Light ..."));
        }
        QVERIFY(desk.boxes.shown.isEmpty());
        closeAll(main);
    }

    // The user opens a dialog over an intensive run as soon as its bar
    // shows, and keeps it open: the work data, every row and the result
    // come while the dialog is still open, with the bar at its end.
    void intensiveRunGoesOnWhileADialogIsOpen() {
        ScriptedDesk desk;
        frmMain main;
        main.show();  // the progress bar is shown only in a visible window
        bracket(main, 3, 64, 300);
        desk.modal.onShow("Form10", [](QDialog& d) {
            auto& dialog = static_cast<Form10&>(d);
            dialog.Option2->click();
            dialog.btnOK->click();
        });
        bool resultWhileOpen = false;
        int barAtTheEnd = -1;
        OnShow watcher("ProgressBar1", [&](QWidget* bar) {
            QPointer<vm::blend::IntensiveRunWindow> run =
                qobject_cast<vm::blend::IntensiveRunWindow*>(bar->parentWidget());
            QTimer::singleShot(0, run, [&, run] {
                resultWhileOpen = vm::platform::testing::showDialogUntil([&, run] {
                    if (!run || !run->hasResult()) return false;
                    barAtTheEnd = run->ProgressBar1->value();
                    return true;
                });
            });
        });
        main.mnuBlending_Click();
        settle();
        QVERIFY(resultWhileOpen);
        QCOMPARE(barAtTheEnd, 100);
        auto* window = loaded<Form11>("Form11");
        QVERIFY(window && window->hasResult() && !window->AnnulForm3);
        QVERIFY(desk.boxes.shown.isEmpty());
        closeAll(main);
    }

    // The finished intensive result lies inside the main window, cut to it
    // (its picture scrolling as far as it reaches), and is the active window
    // in front, also when the keyboard was in another window as the run ended
    // and its Stop button went.
    void intensiveResultStaysInFrontAndInside() {
        ScriptedDesk desk;
        frmMain main;
        main.resize(420, 340);
        main.show();
        main.activateWindow();
        QVERIFY2(QTest::qWaitForWindowActive(&main, vmtest::kSignMs),
                 "the main window did not become active");
        bracket(main, 3, 400, 300);
        desk.modal.onShow("Form10", [](QDialog& d) {
            auto& dialog = static_cast<Form10&>(d);
            dialog.Option1->click();
            dialog.btnOK->click();
        });
        QWidget elsewhere;
        OnShow watcher("ProgressBar1", [&](QWidget*) {
            elsewhere.show();
            elsewhere.activateWindow();
        });
        main.mnuBlending_Click();
        settle();
        QVERIFY(elsewhere.isActiveWindow());
        main.activateWindow();
        QVERIFY2(QTest::qWaitForWindowActive(&main, vmtest::kSignMs),
                 "the main window did not become active");
        auto* window = loaded<Form3>("Form3");
        QVERIFY(window && window->hasResult());
        // The picture is larger than the area, so the window is cut to it.
        QVERIFY(window->Picture1->width() > main.mdiArea()->viewport()->width());
        const QString placement = notInFrontAndInside(main, *window);
        QVERIFY2(placement.isEmpty(), qPrintable(placement));
        window->DejaSauve = true;
        closeAll(main);
    }

    // The intensive command refuses while a 16-bit window is open; the
    // dialog's close box is a Cancel.
    void intensiveRefusals() {
        ScriptedDesk desk;
        frmMain main;
        bracket(main, 2, 30, 20);
        main.mnuBlending_Click();  // nothing queued: the close box
        QVERIFY(!loaded<Form3>("Form3") && !loaded<Form11>("Form11"));
        QVERIFY(SharedForms::get<Form10>().Annul);

        addSource(main, "tief.tif", 2, 30, 20, 3, 16);
        main.mnuBlending_Click();
        QCOMPARE(desk.boxes.shown.size(), 1);
        QCOMPARE(desk.boxes.shown[0].text, QStringLiteral("This method works only with 8-bit files."));
        QCOMPARE(desk.modal.shownNames.size(), 1);
        closeAll(main);
    }

    // An image that fits the picture and is more than twice as wide as high:
    // the cut-out is limited to the image's height.
    void intensiveCutOutStaysInsideTheImage() {
        ScriptedDesk desk;
        frmMain main;
        bracket(main, 2, 180, 60);
        desk.modal.onShow("Form10", [](QDialog& d) {
            auto& dialog = static_cast<Form10&>(d);
            QCOMPARE(dialog.cutSize, 60);
            QCOMPARE(dialog.cutY, 0);
            QCOMPARE(dialog.cutX, 60);
            dialog.VScroll1->setValue(100);
            QCOMPARE(dialog.cutY, 0);
            QCOMPARE(dialog.Picture1->pixmap().size(), QSize(60, 60));
            dialog.btnCancel->click();
        });
        main.mnuBlending_Click();
        QVERIFY(desk.boxes.shown.isEmpty());
        closeAll(main);
    }

    // The estimate of three 1000 x 1000 sources by method and precision.
    void intensiveEstimate() {
        ScriptedDesk desk;
        frmMain main;
        bracket(main, 3, 1000, 1000);
        desk.modal.onShow("Form10", [](QDialog& d) {
            auto& dialog = static_cast<Form10&>(d);
            QCOMPARE(dialog.cutSize, 186);
            QCOMPARE(dialog.lblTime->text(), QStringLiteral("  18sek."));
            dialog.Option2->setChecked(true);
            dialog.Slider1->setValue(5);
            QCOMPARE(dialog.lblTime->text(), QStringLiteral("  3  min.   "));
            dialog.btnCancel->click();
        });
        main.mnuBlending_Click();
        QVERIFY(!loaded<Form11>("Form11"));
        closeAll(main);
    }
};

QTEST_MAIN(BlendPreviewTest)
#include "blend_preview_test.moc"
