// Werkzeuge > Ausrichten > Automatisch and Ausrichten rückgängig: the gate,
// the automatic alignment window, the counters and the undo.
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <optional>
#include <thread>

#include "align/frmAutoAlign.h"
#include "align/source_windows.h"
#include "align_test_windows.h"
#include "frame/settings_store.h"
#include "hang_guard.h"
#include "platform/background_jobs.h"
#include "platform/testing/long_work.h"
#include "platform/testing/scripted.h"

using namespace vm::platform;
using namespace vm::platform::testing;
using align_test::Ldr;
using align_test::Motion;
using align_test::Scene;

namespace {

const QString kHint = QStringLiteral(
    "Hinweis: Die Ausrichtungsmethoden im Werkzeugmenü sollten erst angewendet werden wenn die "
    "Ausrichtung, \r\ndie in den Dialogen zum Kombinieren der Bilder oder in der HDR-Erzeugung "
    "angeboten wird, nicht erfolgreich war. \r\n\r\nSind Sie sicher, dass Sie diese aufwändigeren "
    "Methoden zur Ausrichtung jetzt anwenden wollen?");
const QString kR1 = QStringLiteral("Um Bilder auszurichten müssen mindestens 2 geöffnet sein.");
const QString kR2 = QStringLiteral(
    "Nur Quellbilder können ausgerichtet werden.\r\nBitte wählen Sie die Quellbilder aus, welche aneinander "
    "ausgerichtet werden sollen (Quellbilder sind die Bilder, die sie geöffnet haben).");
const QString kR3 = QStringLiteral(
    "Bitte schliessen Sie die bereits ausgerichteten Bilder, oder machen Sie die Ausrichtung rückgängig, "
    "indem Sie "
    "bei ausgewählten Bildern STRG-Z drücken.");

struct Desk {
    ScriptedMessageBoxes boxes;
    ScriptedModal modal;
};

// Mean absolute sample difference inside the middle half of two images.
double middleDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const Ldr& layout) {
    double sum = 0;
    int64_t n = 0;
    for (int y = layout.height / 4; y < 3 * layout.height / 4; ++y)
        for (int x = layout.width / 4; x < 3 * layout.width / 4; ++x)
            for (int k = 0; k < layout.spp; ++k) {
                const size_t at = size_t(y) * layout.stride + size_t(x) * layout.spp + k;
                sum += std::abs(int(a[at]) - int(b[at]));
                ++n;
            }
    return sum / double(n);
}

// Closes a window right after a job's first call to the window's thread,
// before any later one: the job's calls run in the order they came, from
// any message of the application's, so the first call's message is held
// back while another thread hands over the close as a call of its own, and
// that call's message then runs both. The job arms it as it begins. The
// closer waits for the window's thread to run its call, so this thread
// never waits for the closer without handling messages.
class CloseAfterFirstJobCall : public QObject {
public:
    explicit CloseAfterFirstJobCall(QPointer<Form1> window) : window_(std::move(window)) {
        // A wake-up left by an earlier job (whose call an earlier one took)
        // is spent now: the message held back is this job's.
        QCoreApplication::sendPostedEvents(vm::platform::jobCallsReceiver(), QEvent::MetaCall);
        qApp->installEventFilter(this);
    }
    ~CloseAfterFirstJobCall() override {
        qApp->removeEventFilter(this);
        if (!closer_.joinable()) return;
        // Its call comes as a message; once that has run, the closer only
        // returns. A closer still waiting for this thread cannot be joined.
        if (!QTest::qWaitFor([this] { return closeRan_; }, vmtest::kSignMs))
            qFatal("the closer's call never ran on the windows' thread");
        closer_.join();
    }
    // From the job, before its first call.
    void arm() { armed_ = true; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != vm::platform::jobCallsReceiver() || event->type() != QEvent::MetaCall || !armed_ ||
            closer_.joinable())
            return false;
        closer_ = std::thread([this] {
            vm::platform::onUiThread([this] {
                if (window_) delete window_->parentWidget();
                closeRan_ = true;
            });
        });
        return true;
    }

private:
    QPointer<Form1> window_;
    std::atomic<bool> armed_{false};
    bool closeRan_ = false;  // on the window's thread
    std::thread closer_;
};

}  // namespace

class AutoAlignTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        QFile::remove(RegistrySetting::SettingsFilePath());
        main_ = std::make_unique<frmMain>();
        main_->show();
    }
    void cleanup() {
        closeAll(*main_);
        main_.reset();
    }

    void refusalsChangeNothing_data();
    void refusalsChangeNothing();
    void noToTheHintEndsTheCommand();
    void alignsToTheMedianBrightImageAndUndoRestores();
    void greyPairIsAlignedToTheDarkerImage();
    void unequalSourcesAreRefused();
    void cancelAndCloseLeaveEverything();
    void closingDuringTheRunIsRefused();
    void sourceClosedDuringTheRunIsLeftAlone_data();
    void sourceClosedDuringTheRunIsLeftAlone();
    void alignmentGoesOnWhileADialogIsOpen();
    void copyOfALargeImageIsWholeOrNothing_data();
    void copyOfALargeImageIsWholeOrNothing();
    void undoWithoutAlignedImages();

private:
    std::unique_ptr<frmMain> main_;
};

void AutoAlignTest::refusalsChangeNothing_data() {
    QTest::addColumn<int>("sources");
    QTest::addColumn<bool>("hdrActive");
    QTest::addColumn<int>("alreadyAligned");
    QTest::addColumn<int>("counter");  // 1: AutoAlignedCount, 2: SemiAutoAlignedCount
    QTest::addColumn<QString>("box");
    QTest::newRow("one image") << 1 << false << 0 << 0 << kR1;
    QTest::newRow("HDR window active") << 2 << true << 0 << 0 << kR2;
    QTest::newRow("one of two already aligned") << 2 << false << 1 << 0 << kR3;
    QTest::newRow("after an automatic run") << 3 << false << 0 << 1 << kR3;
    QTest::newRow("after a semi-automatic run") << 3 << false << 0 << 2 << kR3;
}

void AutoAlignTest::refusalsChangeNothing() {
    QFETCH(int, sources);
    QFETCH(bool, hdrActive);
    QFETCH(int, alreadyAligned);
    QFETCH(int, counter);
    QFETCH(QString, box);
    Desk desk;
    const Ldr image = align_test::render(align_test::photo("Desk_322.exr"), Motion{}, 1.0);
    QList<Form1*> windows;
    for (int i = 0; i < sources; ++i)
        windows << align_test::openSource(*main_, image, QStringLiteral("bild%1.tif").arg(i));
    if (alreadyAligned) windows[0]->isResult = 301;
    if (counter == 1) main_->AutoAlignedCount = 1;
    if (counter == 2) main_->SemiAutoAlignedCount = 1;
    if (hdrActive) addChild(*main_, new TestDocument(QStringLiteral("frmHDRI"), 32));

    main_->mnuAlignAuto_Click();
    QCOMPARE(desk.boxes.shown.size(), 2);
    QCOMPARE(desk.boxes.shown[0].text, kHint);
    QCOMPARE(desk.boxes.shown[0].buttons, MsgButtons::YesNo);
    QCOMPARE(desk.boxes.shown[1].text, box);
    QCOMPARE(desk.boxes.shown[1].icon, MsgIcon::Information);
    QVERIFY(desk.modal.shownNames.isEmpty());
    for (Form1* w : windows) QVERIFY(w->PrevSrcImage.empty());
}

void AutoAlignTest::noToTheHintEndsTheCommand() {
    Desk desk;
    desk.boxes.answer(MsgAnswer::No);
    main_->mnuAlignAuto_Click();
    QCOMPARE(desk.boxes.shown.size(), 1);
    QVERIFY(desk.modal.shownNames.isEmpty());
}

// Three exposures of a hand-held bracket: the middle one is the reference,
// the other two are moved onto it and keep their old pixels, and ask before
// they close; the undo gives back pixels, caption, kind and whether the
// photograph was saved, one window at a time.
void AutoAlignTest::alignsToTheMedianBrightImageAndUndoRestores() {
    Desk desk;
    const auto& scene = align_test::photo("MtTamWest_607.exr");
    struct Shot {
        Motion motion;
        double gain;
        const char* name;
    };
    const Shot shots[] = {
        {{14, -9}, 0.5, "dunkel.tif"}, {{}, 1.0, "mitte.tif"}, {{-22, 17}, 2.0, "hell.tif"}};
    QList<Form1*> windows;
    std::vector<Ldr> images;
    for (const Shot& s : shots) {
        images.push_back(align_test::render(scene, s.motion, s.gain));
        windows << align_test::openSource(*main_, images.back(), QLatin1String(s.name));
    }
    windows[2]->DejaSauve = false;  // as a step before the alignment leaves it
    int progressSeen = 0;
    QObject watching;  // ends the connection with this test; the dialog lives on
    desk.modal.onShow(QStringLiteral("frmAutoAlign"), [&](QDialog& d) {
        auto& dialog = static_cast<frmAutoAlign&>(d);
        QVERIFY(dialog.optTrans->isChecked());
        connect(dialog.ProgressBar1, &QProgressBar::valueChanged, &watching,
                [&](int v) { progressSeen = std::max(progressSeen, v); });
        dialog.btnOK_Click();
    });
    main_->mnuAlignAuto_Click();

    frmAutoAlign& dialog = SharedForms::get<frmAutoAlign>();
    QVERIFY(!dialog.Annul);
    QCOMPARE(dialog.titreRef, QStringLiteral("mitte.tif "));
    QVERIFY(progressSeen > 0);
    QCOMPARE(main_->AutoAlignedCount, int16_t(2));
    QVERIFY(main_->mnuUndoAlign->isEnabled());
    QCOMPARE(windows[1]->isResult, int16_t(0));
    QCOMPARE(windows[1]->SrcImage, images[1].bytes);
    QCOMPARE(windows[1]->windowTitle(), QStringLiteral("mitte.tif | 50% | "));
    QVERIFY(windows[1]->DejaSauve);
    for (int i : {0, 2}) {
        QCOMPARE(windows[i]->isResult, int16_t(301));
        QVERIFY2(!windows[i]->DejaSauve, "an aligned picture must ask before it closes");
        QCOMPARE(windows[i]->PrevSrcImage, images[i].bytes);
        QCOMPARE(windows[i]->windowTitle(),
                 QLatin1String(shots[i].name) + QStringLiteral(" | 50% |  - ausgerichtet"));
        // The aligned image shows what the same exposure without the motion shows.
        const Ldr still = align_test::render(scene, Motion{}, shots[i].gain);
        QVERIFY2(middleDifference(windows[i]->SrcImage, still.bytes, still) < 1.0, shots[i].name);
    }
    const ShownBox& closing = desk.boxes.shown.last();
    QVERIFY(closing.text.startsWith(
        QStringLiteral("Ihre Bilder wurden ausgerichtet an Bild:  mitte.tif \r\n\r\n")));
    QVERIFY(closing.text.endsWith(QStringLiteral("Ausrichten ausprobieren.\r\n\r\n")));
    QCOMPARE(closing.icon, MsgIcon::Information);

    // A second automatic run is refused while aligned windows stand.
    desk.boxes.shown.clear();
    main_->mnuAlignAuto_Click();
    QCOMPARE(desk.boxes.shown.last().text, kR3);

    // Undo on the reference does nothing and says nothing.
    main_->mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(windows[1]->parentWidget()));
    desk.boxes.shown.clear();
    main_->mnuUndoAlign_Click();
    QVERIFY(desk.boxes.shown.isEmpty());
    QCOMPARE(main_->AutoAlignedCount, int16_t(2));

    for (int i : {0, 2}) {
        main_->mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(windows[i]->parentWidget()));
        main_->mnuUndoAlign_Click();
        QCOMPARE(windows[i]->SrcImage, images[i].bytes);
        QCOMPARE(windows[i]->DejaSauve, i == 0);
        // The caption names the zoom in the form the zoom commands write.
        QCOMPARE(windows[i]->windowTitle(), QLatin1String(shots[i].name) + QStringLiteral(" |  50% | "));
        QCOMPARE(windows[i]->isResult, int16_t(0));
    }
    QCOMPARE(main_->AutoAlignedCount, int16_t(0));
    QVERIFY(!main_->mnuUndoAlign->isEnabled());
}

// One-sample images are measured and moved with their one sample; of two
// images the darker one is the reference.
void AutoAlignTest::greyPairIsAlignedToTheDarkerImage() {
    Desk desk;
    const auto& scene = align_test::photo("MtTamWest_607.exr");
    const Ldr bright = align_test::render(scene, Motion{-9, 6}, 2.0, 8, 1);
    const Ldr dark = align_test::render(scene, Motion{}, 1.0, 8, 1);
    Form1* moved = align_test::openSource(*main_, bright, QStringLiteral("hell.tif"));
    Form1* reference = align_test::openSource(*main_, dark, QStringLiteral("dunkel.tif"));
    desk.modal.onShow(QStringLiteral("frmAutoAlign"),
                      [](QDialog& d) { static_cast<frmAutoAlign&>(d).btnOK_Click(); });
    main_->mnuAlignAuto_Click();
    QCOMPARE(SharedForms::get<frmAutoAlign>().titreRef, QStringLiteral("dunkel.tif "));
    QCOMPARE(reference->isResult, int16_t(0));
    QCOMPARE(moved->isResult, int16_t(301));
    const Ldr still = align_test::render(scene, Motion{}, 2.0, 8, 1);
    QVERIFY(middleDifference(moved->SrcImage, still.bytes, still) < 1.0);
}

void AutoAlignTest::unequalSourcesAreRefused() {
    const auto& scene = align_test::photo("Desk_322.exr");
    struct Case {
        Ldr second;
        QString box;
    };
    Scene smaller = scene;
    smaller.height -= 2;
    smaller.rgb.resize(size_t(smaller.width) * smaller.height * 3);
    const Case cases[] = {
        {align_test::render(smaller, Motion{}, 1.0),
         QStringLiteral("Alle Quellbilder sollten die selbe Breite und Höhe aufweisen.")},
        {align_test::render(scene, Motion{}, 1.0, 16),
         QStringLiteral(
             "Alle Quellbilder sollten die selbe Farbtiefe aufweisen.\r\n\r\nBitte achten Sie darauf, dass "
             "entweder alle Bilder über 8 bit pro Farbkanal oder \r\nalle Bilder über 16 bit pro "
             "Farbkanal verfügen.")},
        {align_test::render(scene, Motion{}, 1.0, 8, 1),
         QStringLiteral("Alle Quellbilder sollten die selbe Anzahl Farbkanäle aufweisen.")},
    };
    for (const Case& c : cases) {
        Desk desk;
        Form1* first =
            align_test::openSource(*main_, align_test::render(scene, Motion{}, 1.0), QStringLiteral("a.tif"));
        Form1* second = align_test::openSource(*main_, c.second, QStringLiteral("b.tif"));
        const std::vector<uint8_t> before = second->SrcImage;
        desk.modal.onShow(QStringLiteral("frmAutoAlign"),
                          [](QDialog& d) { static_cast<frmAutoAlign&>(d).btnOK_Click(); });
        main_->mnuAlignAuto_Click();
        QVERIFY(SharedForms::get<frmAutoAlign>().Annul);
        QVERIFY(desk.boxes.shown.size() >= 2);
        QVERIFY2(desk.boxes.shown[1].text.startsWith(c.box), qPrintable(desk.boxes.shown[1].text));
        QCOMPARE(desk.boxes.shown.size(), 2);  // no closing message
        QCOMPARE(second->SrcImage, before);
        QCOMPARE(first->isResult, int16_t(0));
        QCOMPARE(second->isResult, int16_t(0));
        QCOMPARE(main_->AutoAlignedCount, int16_t(0));
        closeAll(*main_);
    }
}

void AutoAlignTest::cancelAndCloseLeaveEverything() {
    const Ldr image = align_test::render(align_test::photo("Desk_322.exr"), Motion{}, 1.0);
    const Ldr moved = align_test::render(align_test::photo("Desk_322.exr"), Motion{5, 5}, 2.0);
    align_test::openSource(*main_, image, QStringLiteral("a.tif"));
    Form1* second = align_test::openSource(*main_, moved, QStringLiteral("b.tif"));
    for (bool byCloseBox : {false, true}) {
        Desk desk;
        desk.modal.onShow(QStringLiteral("frmAutoAlign"), [&](QDialog& d) {
            if (byCloseBox)
                d.close();
            else
                static_cast<frmAutoAlign&>(d).btnCancel_Click();
        });
        main_->mnuAlignAuto_Click();
        QVERIFY(SharedForms::get<frmAutoAlign>().Annul);
        QCOMPARE(second->SrcImage, moved.bytes);
        QCOMPARE(second->isResult, int16_t(0));
        QCOMPARE(main_->AutoAlignedCount, int16_t(0));
        QVERIFY(!main_->mnuUndoAlign->isEnabled());
        QCOMPARE(desk.boxes.shown.size(), 1);  // the hint only
    }
}

// A close request that arrives while the search pumps messages is refused:
// the run ends and stores its result.
void AutoAlignTest::closingDuringTheRunIsRefused() {
    Desk desk;
    const auto& scene = align_test::photo("Desk_322.exr");
    align_test::openSource(*main_, align_test::render(scene, Motion{}, 1.0), QStringLiteral("a.tif"));
    Form1* moved = align_test::openSource(*main_, align_test::render(scene, Motion{6, -4}, 2.0),
                                          QStringLiteral("b.tif"));
    bool refused = false;
    desk.modal.onShow(QStringLiteral("frmAutoAlign"), [&](QDialog& d) {
        auto& dialog = static_cast<frmAutoAlign&>(d);
        dialog.optRot->setChecked(true);
        QTimer::singleShot(0, &dialog, [&] {
            QVERIFY(dialog.isRunning());
            refused = !dialog.close();
        });
        dialog.btnOK_Click();
    });
    main_->mnuAlignAuto_Click();
    QVERIFY(refused);
    QVERIFY(!SharedForms::get<frmAutoAlign>().Annul);
    QCOMPARE(moved->isResult, int16_t(301));
}

// A source window closed while its pixels are copied, or later while its
// search runs beside the dialog: the run goes on with the others and
// stores nothing into the closed one.
void AutoAlignTest::sourceClosedDuringTheRunIsLeftAlone_data() {
    QTest::addColumn<bool>("searching");
    QTest::newRow("closed as its turn comes") << false;
    QTest::newRow("closed while searched") << true;
}

void AutoAlignTest::sourceClosedDuringTheRunIsLeftAlone() {
    QFETCH(bool, searching);
    Desk desk;
    const auto& scene = align_test::photo("Desk_322.exr");
    const Ldr middle = align_test::render(scene, Motion{}, 1.0);
    QPointer<Form1> dark =
        align_test::openSource(*main_, align_test::render(scene, Motion{5, 3}, 0.5), QStringLiteral("a.tif"));
    Form1* reference = align_test::openSource(*main_, middle, QStringLiteral("b.tif"));
    Form1* bright = align_test::openSource(*main_, align_test::render(scene, Motion{6, -4}, 2.0),
                                           QStringLiteral("c.tif"));
    bool closedWhileRunning = false;
    desk.modal.onShow(QStringLiteral("frmAutoAlign"), [&](QDialog& d) {
        auto& dialog = static_cast<frmAutoAlign&>(d);
        QTimer watch;
        watch.setInterval(0);
        QObject::connect(&watch, &QTimer::timeout, &dialog, [&] {
            if (!dark || dialog.txtSrcImage->text() != QStringLiteral("a.tif ")) return;
            // The search shows its progress once the copy is made.
            if (searching && dialog.ProgressBar1->value() <= 0) return;
            closedWhileRunning = dialog.isRunning();
            delete dark->parentWidget();
        });
        watch.start();
        dialog.btnOK_Click();
    });
    main_->mnuAlignAuto_Click();
    QVERIFY(closedWhileRunning);
    QVERIFY(dark.isNull());
    QCOMPARE(reference->SrcImage, middle.bytes);
    QCOMPARE(bright->isResult, int16_t(301));
    QVERIFY(!SharedForms::get<frmAutoAlign>().Annul);
}

// A dialog opens over the run as it starts (another command's message) and
// stays open: each image is copied, searched, resampled and handed to its
// window while it is still open.
void AutoAlignTest::alignmentGoesOnWhileADialogIsOpen() {
    Desk desk;
    const auto& scene = align_test::photo("Desk_322.exr");
    Form1* dark =
        align_test::openSource(*main_, align_test::render(scene, Motion{5, 3}, 0.5), QStringLiteral("a.tif"));
    align_test::openSource(*main_, align_test::render(scene, Motion{}, 1.0), QStringLiteral("b.tif"));
    Form1* bright = align_test::openSource(*main_, align_test::render(scene, Motion{6, -4}, 2.0),
                                           QStringLiteral("c.tif"));
    std::optional<UserDialogAbove> message;
    desk.modal.onShow(QStringLiteral("frmAutoAlign"), [&](QDialog& d) {
        message.emplace([&] { return dark->isResult == 301 && bright->isResult == 301; });
        static_cast<frmAutoAlign&>(d).btnOK_Click();
    });
    main_->mnuAlignAuto_Click();
    QVERIFY(message && message->heldWhileOpen());
    QCOMPARE(desk.boxes.shown.size(), 2);  // the hint and the closing note, nothing not aligned
    QVERIFY(desk.boxes.shown[1].text.startsWith(QStringLiteral("Ihre Bilder wurden ausgerichtet")));
}

// The searches' copies of camera-size images are made in bands with the
// windows repainting between them: a window closed meanwhile gives no copy,
// one that stays gives every byte.
void AutoAlignTest::copyOfALargeImageIsWholeOrNothing_data() {
    QTest::addColumn<int>("bytes");
    QTest::addColumn<bool>("closed");
    QTest::newRow("one band, stays") << 1000003 << false;
    QTest::newRow("three bands, stays") << 20000003 << false;
    QTest::newRow("three bands, closed while copied") << 20000003 << true;
}

void AutoAlignTest::copyOfALargeImageIsWholeOrNothing() {
    QFETCH(int, bytes);
    QFETCH(bool, closed);
    QPointer<Form1> window = addChild(*main_, new Form1);
    window->SrcImage.resize(size_t(bytes));
    for (size_t i = 0; i < window->SrcImage.size(); ++i) window->SrcImage[i] = uint8_t(i * 7 + i / 251);
    const std::vector<uint8_t> original = window->SrcImage;
    // Closed once the copy has begun: after its first call, which takes the
    // size, before the bands.
    vm::align::ImageCopy copy;
    {
        std::optional<CloseAfterFirstJobCall> closer;
        if (closed) closer.emplace(window);
        vm::platform::runBesideUi([&] {
            if (closer) closer->arm();
            copy = vm::align::copyBesideWindows(window);
        });
    }
    if (closed) {
        QVERIFY(window.isNull());
        QVERIFY(copy.empty());
    } else {
        QVERIFY(std::equal(copy.begin(), copy.end(), original.begin(), original.end()));
    }
}

void AutoAlignTest::undoWithoutAlignedImages() {
    Desk desk;
    main_->mnuUndoAlign->setEnabled(true);
    main_->mnuUndoAlign_Click();
    QCOMPARE(desk.boxes.shown.size(), 1);
    QCOMPARE(desk.boxes.shown[0].text, QStringLiteral("There is no aligned image."));
    QCOMPARE(desk.boxes.shown[0].title, QStringLiteral("Note"));
}

QTEST_MAIN(AutoAlignTest)
#include "auto_align_test.moc"
