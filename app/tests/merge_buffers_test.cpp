// Merges of camera-size brackets of open windows: the buffers a merge
// takes again, and the photographs it holds while it copies them and gives
// back, also when it is given up or its window is closed. Each bracket, its
// windows' pixels and each merge the tests compare with are computed once
// per program.
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <optional>

#include "Velumetric25Lib.h"
#include "documents/Form1.h"
#include "documents/frmHDRI.h"
#include "frame/helpers.h"
#include "frame/kept_buffers.h"
#include "hang_guard.h"
#include "hdr/merge_driver.h"
#include "held_page.h"
#include "merge_test_windows.h"
#include "platform/background_jobs.h"
#include "platform/busy.h"
#include "platform/forms.h"
#include "platform/testing/long_work.h"
#include "platform/testing/scripted.h"

using vm::hdr::MergeInputs;
using vm::platform::testing::ScriptedMessageBoxes;
using namespace mergetest;

namespace {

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

// Sets the stripe only the middle exposure of a bracket saw, from column x0
// on, in rows of w red-green-blue or blue-green-red pixels: another
// content at the same size.
void brightStripe(uint8_t* photograph, int w, int h, int x0) {
    for (int y = 0; y < h; ++y) std::fill_n(photograph + (size_t(y) * w + size_t(x0)) * 3, 300, uint8_t(255));
}
void brightStripe(OpenBracket& b, int w, int h, int x0) {
    brightStripe(b.windows[1]->SrcImage.data(), w, h, x0);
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

// The merge of the stack of openBracket(w, h, 8, ...), with the bright
// stripe from column `stripe` (none when negative), into fresh buffers, with
// its mean and full-size rendering (rows padded to the window's stride):
// computed once per program for each.
struct FreshMerge {
    std::vector<uint8_t> rgbe, shown;
    float mean = 0;
};
const FreshMerge& freshMerge(int w, int h, int stripe = -1) {
    static std::map<std::array<int, 3>, FreshMerge> made;
    const auto found = made.find({w, h, stripe});
    if (found != made.end()) return found->second;
    std::vector<uint8_t> stack = bracketStack(w, h, 8);
    if (stripe >= 0) brightStripe(stack.data() + size_t(w) * 3 * h, w, h, stripe);
    FreshMerge& m = made[{w, h, stripe}];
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

// A band of a preparation's copy held inside its read of the first
// photograph of a bracket (HeldPage), and let go at the latest when this
// ends, which then waits until the preparation's work has ended (its stack
// kept, which a bracket of 16 MB or more is): the photographs outlive every
// band that reads them, also when a check ends the test early.
class HeldCopy {
public:
    HeldCopy(const OpenBracket& bracket, int w, int h)
        : held_(bracket.windows[0]->SrcImage.data(), size_t(w) * 3 * std::min(h, 64)),
          stackBytes_(3 * size_t(w) * 3 * h + 1) {
        vm::releaseKeptBuffers();
    }
    ~HeldCopy() {
        held_.release();
        if (!QTest::qWaitFor([this] { return vm::keptBytes() >= stackBytes_; }, vmtest::kSignMs))
            qWarning("The held preparation's work did not end");
        vm::releaseKeptBuffers();
    }
    vmtest::HeldPage& page() { return held_; }

private:
    vmtest::HeldPage held_;
    const size_t stackBytes_;
};

}  // namespace

class MergeBuffersTest : public QObject {
    Q_OBJECT
private slots:
    void init() { failOnUnendedPreparationWork(); }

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
        brightStripe(b, w, h, 300);  // rippling changes the image
        ScriptedMessageBoxes boxes;
        vm::releaseKeptBuffers();
        std::unique_ptr<frmHDRI> first = mergeOpenWindows(w, h, 12);
        QCOMPARE(first->isResult, int16_t(2));
        const uint8_t* image = first->pDecompData.data();
        const uint8_t* rendering = first->ResImage.data();
        first->pDecompData[0] = 1;  // as any image may have it
        for (int y = 0; y < h; ++y) first->ResImage[size_t(y) * stride + stride - 1] = 0xEE;
        QVERIFY(first->close());  // as the user closes it
        QVERIFY(vm::keptBytes() > 0);

        const std::unique_ptr<frmHDRI> second = mergeOpenWindows(w, h, 2);
        QCOMPARE(second->isResult, int16_t(2));
        QCOMPARE(second->pDecompData.data(), image);
        QCOMPARE(second->ResImage.data(), rendering);
        const FreshMerge& fresh = freshMerge(w, h, 300);
        QVERIFY(second->pDecompData == fresh.rgbe);
        QCOMPARE(second->pixMoy, fresh.mean);
        QVERIFY(second->ResImage == fresh.shown);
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
        if (preparation == "replaced") {
            VM_WAIT_FOR(!b.windows[0]->workRuns(), vmtest::kSignMs,
                        "the windows were not given back once their copy had ended");
            b.windows.clear();
            b = openBracket(w, h, 8, w * 3);
            brightStripe(b, w, h, 1200);
        }
        const std::unique_ptr<frmHDRI> hdr = mergeOpenWindows(w, h, 2, prepared ? &*prepared : nullptr);
        QCOMPARE(hdr->isResult, int16_t(2));
        // The windows as copied, whatever replaced them since.
        const FreshMerge& fresh = freshMerge(w, h, 700);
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
            QVERIFY(hdr->pDecompData == freshMerge(w, h).rgbe);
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
        QVERIFY(hdr->pDecompData == freshMerge(w, h).rgbe);
    }

    // A preparation the user cancels leaves what it made kept for a later
    // merge (the stack with the copy, and the image and its rendering's room
    // if it had come to them), and the windows it copied theirs again.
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
        const size_t stack = 3 * size_t(w) * 3 * h + 1, image = size_t(w) * h * 4,
                     picture = size_t(Module2::PaddedStride(3, w)) * h;
        // Kept once the preparation's work has ended, which the cancel does not wait for.
        VM_WAIT_FOR(vm::keptBytes() >= stack, vmtest::kSignMs,
                    "the stack made ready did not go to the keeper after the cancel");
        QVERIFY(vm::keptBytes() <= stack + image + picture);
        for (const auto& window : b.windows) QVERIFY(!window->workRuns() && window->imageReady());
        vm::releaseKeptBuffers();
    }

    // A preparation begun right after another was cancelled, while that
    // one's band of the copy still runs, takes the stack the cancelled one
    // held once the band has ended, not a second one beside it: after a merge
    // with it the keeper holds that one stack and nothing else. Rows wide
    // enough that a band into fresh memory (the stack the test leaves, never
    // written) lasts far longer than the new preparation takes to begin.
    void preparationRightAfterACancelTakesItsStack() {
        const int w = 65536, h = 64;  // one band a photograph, of 12.6 MB
        std::vector<std::unique_ptr<Form1>> photographs;
        for (int k = 0; k < 3; ++k) {
            auto f = std::make_unique<Form1>();
            f->iMax = w;
            f->jMax = h;
            f->spp = 3;
            f->bps = 8;
            f->rowStride = w * 3;
            f->setWindowTitle(QStringLiteral("wide_%1.tif").arg(k + 1));
            f->SrcImage.assign(size_t(w) * 3 * h, uint8_t(30 + 60 * k));
            photographs.push_back(std::move(f));
        }
        const size_t stackBytes = 3 * size_t(w) * 3 * h + 1;
        vm::releaseKeptBuffers();
        vm::Block fresh = vm::takeBlock(stackBytes);
        const uint8_t* const freshBytes = fresh.get();
        vm::keepBlock(std::move(fresh));
        // One worker copies, band after band.
        const vm::platform::testing::WorkerThreadLimit oneWorker(1);
        std::optional<vm::hdr::MergePreparation> cancelled(std::in_place, windowsInputs(w, h));
        // Cancelled as soon as its copy has begun: it took the kept stack.
        QDeadlineTimer bound(vmtest::kSignMs);
        while (vm::keptBytes() >= stackBytes && !bound.hasExpired()) QThread::yieldCurrentThread();
        QVERIFY2(vm::keptBytes() < stackBytes, "the preparation never took the kept stack to copy into");
        cancelled.reset();
        vm::hdr::MergePreparation again(windowsInputs(w, h));
        RecordingWindow window;
        MergeInputs in = windowsInputs(w, h);
        QVERIFY(vm::hdr::GenerateHDR(in, window, &again).succeeded);
        QVERIFY2(
            vm::keptBytes() == stackBytes,
            qPrintable(QStringLiteral("%1 bytes kept, not the one stack of %2 bytes: the new preparation "
                                      "took a stack beside the cancelled one's")
                           .arg(vm::keptBytes())
                           .arg(stackBytes)));
        QCOMPARE(vm::takeBlock(stackBytes).get(), freshBytes);
        vm::releaseKeptBuffers();
    }

    // A merge given up early while a band of the preparation's copy still
    // reads a photograph gives the photographs back only once that band
    // has ended: one closed right then would be freed under the band. It
    // waits for the band beside the window, whose thread turns meanwhile.
    // The band is held inside its read for two seconds after the merge gave
    // up: a merge that did not wait returns long before, and a wait for the
    // band on the window's thread would then hold it through the second
    // half of the hold, in which it must still turn.
    void mergeGivenUpEarlyWaitsForTheBandsUnderWay() {
        static constexpr qint64 kHoldMs = 2000;
        const int w = 2049, h = 2800;
        const OpenBracket b = openBracket(w, h, 8, w * 3);
        HeldCopy held(b, w, h);
        if (!held.page().available()) QSKIP(qPrintable("no page can be held here: " + held.page().whyNot()));
        const vm::platform::testing::WorkerThreadLimit oneWorker(1);
        vm::hdr::MergePreparation prepared(windowsInputs(w, h));
        VM_WAIT_FOR(held.page().reached(), vmtest::kSignMs, "the preparation did not begin to copy");
        QElapsedTimer sinceGivenUp;
        class GivenUp : public RecordingWindow {
        public:
            GivenUp(vmtest::HeldPage& held, QElapsedTimer& since) : held_(held), since_(since) {}
            bool closedDuringMerge() const override {
                if (!since_.isValid()) since_.start();
                held_.releaseAfter(std::chrono::milliseconds(kHoldMs));
                return true;
            }

        private:
            vmtest::HeldPage& held_;
            QElapsedTimer& since_;
        } window(held.page(), sinceGivenUp);
        bool turnedWhileHeld = false;
        QTimer turns;
        QObject::connect(&turns, &QTimer::timeout, [&] {
            if (sinceGivenUp.isValid() && sinceGivenUp.elapsed() >= kHoldMs / 2 && held.page().holding())
                turnedWhileHeld = true;
        });
        turns.start(10);
        MergeInputs in = windowsInputs(w, h);
        QVERIFY(!vm::hdr::GenerateHDR(in, window, &prepared).succeeded);
        const bool bandUnderWay = held.page().holding();
        QVERIFY2(!(bandUnderWay && !b.windows[0]->workRuns()),
                 "the photographs came back while a band of their copy still read one");
        for (const auto& photograph : b.windows)
            QVERIFY2(!photograph->workRuns(), "a photograph stayed handed over after its merge was given up");
        QVERIFY2(turnedWhileHeld, "the window's thread waited for the band under way");
    }

    // A preparation begun while a cancelled one's band still runs waits
    // for that one's end, to take what it held. Cancelled itself meanwhile,
    // it waits no more: its photographs come back while the other's band
    // still runs, and the next HDR erzeugen does not wait for it in turn.
    // Its work has begun when its photographs stay handed over after the
    // cancel; a cancel that came before is tried again a little later.
    void preparationCancelledWhileItWaitsStopsWaiting() {
        const int w = 2049, h = 2800;
        const OpenBracket first = openBracket(w, h, 8, w * 3);
        HeldCopy held(first, w, h);
        if (!held.page().available()) QSKIP(qPrintable("no page can be held here: " + held.page().whyNot()));
        const vm::platform::testing::WorkerThreadLimit oneWorker(1);
        std::optional<vm::hdr::MergePreparation> cancelled(std::in_place, windowsInputs(w, h));
        VM_WAIT_FOR(held.page().reached(), vmtest::kSignMs, "the preparation did not begin to copy");
        cancelled.reset();
        // The next bracket is other photographs, so that its own come back.
        for (const auto& photograph : first.windows)
            vm::platform::FormRegistry::instance().remove(photograph.get());
        const OpenBracket second = openBracket(w, h, 8, w * 3);
        const Form1& photograph = *second.windows[0];
        bool waited = false;
        QElapsedTimer trying;
        trying.start();
        for (int pauseMs = 1; !waited && !trying.hasExpired(vmtest::kSignMs); pauseMs *= 2) {
            std::optional<vm::hdr::MergePreparation> waiting(std::in_place, windowsInputs(w, h));
            QTest::qWait(pauseMs);  // for its work to begin
            waiting.reset();
            waited = photograph.workRuns();
        }
        QVERIFY2(waited, "the second preparation's work never began");
        VM_WAIT_FOR(!photograph.workRuns(), vmtest::kSignMs,
                    "a preparation cancelled while it waited for a cancelled one waited on");
        QVERIFY2(held.page().holding(),
                 "the band of the first preparation ended before the second one's wait");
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
        const vm::platform::testing::WorkerThreadLimit oneWorker(1);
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
};

QTEST_MAIN(MergeBuffersTest)
#include "merge_buffers_test.moc"
