// The main window's window and help commands: Close, Close All with the
// start overview and unsaved windows, the arrangements, the help files
// (also as installed), the online help and the About box.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QtTest>

#include "build_info.h"
#include "child_process.h"
#include "child_wait.h"
#include "documents/frmHDRI.h"
#include "fixture_files.h"
#include "frame/program_layout.h"
#include "frame/settings_store.h"
#include "hang_guard.h"
#include "hdr_test_files.h"
#include "hdr_test_window.h"
#include "mainwindow/frmFirstScreen.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/program_files.h"
#include "platform/forms.h"
#include "platform/testing/scripted.h"
#include "temporary_folder.h"
#include "test_windows.h"

using vm::platform::FormRegistry;
using vm::platform::MsgAnswer;
using vm::platform::MsgButtons;
using vm::platform::MsgIcon;
using vm::platform::testing::FixedScreen;
using vm::platform::testing::RecordingShell;
using vm::platform::testing::ScriptedMessageBoxes;

namespace {

// An unsaved HDR window of the main window, as a merge leaves it.
frmHDRI* unsavedHdrWindow(frmMain& main) {
    frmHDRI* window = hdrtest::addHdrWindow(main, 8, 6, hdrtest::makeRgbe(8, 6));
    window->DejaSauve = false;
    return window;
}

// Whether the program has taken in the end of a desktop launcher it started
// (and shown its box, if any): the launcher's process object then goes.
class LauncherEndTakenIn : public QObject {
public:
    LauncherEndTakenIn() { qApp->installEventFilter(this); }
    ~LauncherEndTakenIn() override { qApp->removeEventFilter(this); }
    bool takenIn() const { return takenIn_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::DeferredDelete && qobject_cast<QProcess*>(watched)) takenIn_ = true;
        return false;
    }

private:
    bool takenIn_ = false;
};

QList<QWidget*> childForms(frmMain& main) {
    QList<QWidget*> list;
    for (QMdiSubWindow* frame : main.mdiArea()->subWindowList()) list << frame->widget();
    return list;
}

// A child that is not deleted on close, so a test can look at it afterwards.
TestDocument* keptDocument(frmMain& main, const QString& name) {
    auto* doc = addChild(main, new TestDocument(name, 8));
    doc->parentWidget()->setAttribute(Qt::WA_DeleteOnClose, false);
    return doc;
}

// The height of a child window's title bar.
int titleBarHeight(const QMdiSubWindow& frame) {
    QStyleOptionTitleBar bar;
    bar.initFrom(&frame);
    return frame.style()->pixelMetric(QStyle::PM_TitleBarHeight, &bar, &frame);
}

// Whether a child window's title bar shows its whole title, in the title
// bar's font (bold, as an active window's), as the bar elides it.
bool showsWholeTitle(const QMdiSubWindow& frame, int barHeight) {
    QStyleOptionTitleBar bar;
    bar.initFrom(&frame);
    bar.subControls = QStyle::SC_All;
    bar.titleBarFlags = frame.windowFlags();
    bar.titleBarState = int(frame.windowState());
    bar.text = frame.windowTitle();
    const int border = frame.style()->styleHint(QStyle::SH_TitleBar_NoBorder, &bar, &frame) ? 0 : 4;
    bar.rect = QRect(border, border, frame.width() - 2 * border, barHeight);
    const QRect label =
        frame.style()->subControlRect(QStyle::CC_TitleBar, &bar, QStyle::SC_TitleBarLabel, &frame);
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(frame.windowTitle()) <= label.width();
}

}  // namespace

class WindowCommandsTest : public QObject {
    Q_OBJECT

private slots:
    void init() { QFile::remove(RegistrySetting::SettingsFilePath()); }

    void closeLeavesTheOverview() {
        FixedScreen screen({1280, 1024});
        frmMain main;
        main.show();
        frmFirstScreen* overview = frmFirstScreen::Show(main.mdiArea());
        main.mnuFileClose_Click();
        QCOMPARE(childForms(main), QList<QWidget*>{overview});
    }

    void closeClosesTheActiveWindow() {
        FixedScreen screen({1280, 1024});
        frmMain main;
        main.show();
        TestDocument* first = keptDocument(main, "Form1");
        TestDocument* second = keptDocument(main, "Form1");
        main.mnuFileClose_Click();
        QCOMPARE(second->closeRequests, 1);
        QCOMPARE(first->closeRequests, 0);
        QVERIFY(!FormRegistry::instance().isLoaded(second));
        closeAll(main);
    }

    void closeAllKeepsTheOverviewAndOtherForms() {
        FixedScreen screen({1280, 1024});
        frmMain main;
        main.show();
        frmFirstScreen* overview = frmFirstScreen::Show(main.mdiArea());
        addChild(main, new TestDocument("Form1", 8));
        addChild(main, new TestDocument("Form2", 8));
        TestForm loose("frmBatch");  // loaded, but no child window of the main window
        main.mnuCloseAll_Click();
        QCOMPARE(childForms(main), QList<QWidget*>{overview});
        QVERIFY(FormRegistry::instance().isLoaded(&loose));
        QVERIFY(FormRegistry::instance().isLoaded(overview));
    }

    // Abbrechen at any of Close All's questions ends the command: that
    // window and every window not yet closed stay open, the ones answered
    // Nein before it are closed. Each question names its window.
    void closeAllEndsAtAbbrechen_data() {
        QTest::addColumn<int>("cancelled");  // the question answered Abbrechen, from 1
        QTest::newRow("at the first question") << 1;
        QTest::newRow("at a later question") << 3;
    }
    void closeAllEndsAtAbbrechen() {
        QFETCH(int, cancelled);
        constexpr int kWindows = 4;
        FixedScreen screen({1280, 1024});
        ScriptedMessageBoxes boxes;
        frmMain main;
        main.show();
        frmFirstScreen* overview = frmFirstScreen::Show(main.mdiArea());
        QList<QWidget*> windows;
        for (int i = 1; i <= kWindows; ++i) {
            windows << unsavedHdrWindow(main);
            windows.last()->setWindowTitle(QStringLiteral("Reihe %1.hdr |  50% | ").arg(i));
        }
        for (int i = 1; i < cancelled; ++i) boxes.answer(MsgAnswer::No);
        boxes.answer(MsgAnswer::Cancel);
        // What a question asked again would get: the picture thrown away.
        for (int i = 0; i < kWindows; ++i) boxes.answer(MsgAnswer::No);
        main.mnuCloseAll_Click();
        QCOMPARE(boxes.shown.size(), cancelled);
        for (int i = 0; i < cancelled; ++i) {
            QCOMPARE(boxes.shown[i].text,
                     QStringLiteral("Vor dem Schließen abspeichern?\r\n\r\nReihe %1.hdr").arg(i + 1));
            QCOMPARE(boxes.shown[i].buttons, MsgButtons::YesNoCancel);
        }
        QCOMPARE(childForms(main), QList<QWidget*>{overview} + windows.mid(cancelled - 1));
        closeAll(main);
    }

    // A window that refuses without asking (busy with a job) ends the
    // command with one message instead of being asked forever.
    void closeAllStopsAtAWindowThatCannotClose() {
        FixedScreen screen({1280, 1024});
        ScriptedMessageBoxes boxes;
        frmMain main;
        main.show();
        TestDocument* busy = keptDocument(main, "Form1");
        busy->setWindowTitle("Reihe 3");
        busy->refuseClose = true;
        TestDocument* after = keptDocument(main, "Form1");
        main.mnuCloseAll_Click();
        QCOMPARE(busy->closeRequests, 1);
        QCOMPARE(after->closeRequests, 0);
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].text,
                 QString("Das Fenster \"Reihe 3\" kann jetzt nicht geschlossen werden."));
        QCOMPARE(boxes.shown[0].icon, MsgIcon::Information);
        busy->refuseClose = false;
        closeAll(main);
    }

    void arrangement_data() {
        QTest::addColumn<int>("code");
        QTest::newRow("cascade") << 0;
        QTest::newRow("tile horizontally") << 1;
        QTest::newRow("tile vertically") << 2;
        QTest::newRow("arrange icons") << 3;
    }
    void arrangement() {
        QFETCH(int, code);
        FixedScreen screen({1280, 1024});
        frmMain main;
        main.resize(900, 700);
        main.show();
        QList<QMdiSubWindow*> frames;
        for (int i = 0; i < 3; ++i) {
            addChild(main, new TestDocument("Form1", 8));
            frames << main.mdiArea()->subWindowList().last();
            frames.last()->setGeometry(40, 40, 200, 150);  // all on one another
        }
        QMdiSubWindow* icon = nullptr;
        if (code == 3) {
            icon = frames.takeLast();
            icon->showMinimized();
            icon->move(300, 10);
        }
        const QRect space = main.mdiArea()->viewport()->rect();
        QList<QAction*> items = {main.mnuWindowCascade, main.mnuWindowTileHorizontal,
                                 main.mnuWindowTileVertical, main.mnuWindowArrangeIcons};
        items[code]->trigger();

        switch (code) {
            case 0:  // each one further right and down
                for (int i = 1; i < frames.size(); ++i) {
                    QVERIFY(frames[i]->x() > frames[i - 1]->x());
                    QVERIFY(frames[i]->y() > frames[i - 1]->y());
                }
                break;
            case 1:    // one above the other, the full width, the full height together
            case 2: {  // side by side
                int covered = 0;
                for (int i = 0; i < frames.size(); ++i) {
                    const QRect g = frames[i]->geometry();
                    if (code == 1) {
                        QCOMPARE(g.width(), space.width());
                        if (i > 0) QCOMPARE(g.top(), frames[i - 1]->geometry().bottom() + 1);
                        covered += g.height();
                    } else {
                        QCOMPARE(g.height(), space.height());
                        if (i > 0) QCOMPARE(g.left(), frames[i - 1]->geometry().right() + 1);
                        covered += g.width();
                    }
                }
                QCOMPARE(covered, code == 1 ? space.height() : space.width());
                break;
            }
            case 3:  // the minimised one at the bottom left; the others stay
                QCOMPARE(icon->geometry().bottom(), space.bottom());
                QCOMPARE(icon->x(), 0);
                QCOMPARE(frames[0]->geometry(), QRect(40, 40, 200, 150));
                break;
        }
        closeAll(main);
    }

    // Tiled, every window keeps to its cell, the start overview too: its
    // texts scroll inside a cell smaller than they need, and no window lies
    // over a neighbour.
    void tilingKeepsTheOverviewInItsCell_data() {
        QTest::addColumn<bool>("vertically");
        QTest::addColumn<int>("photographs");
        QTest::newRow("side by side, two photographs") << true << 2;
        QTest::newRow("side by side, twenty photographs") << true << 20;
        QTest::newRow("one above the other, three photographs") << false << 3;
    }
    void tilingKeepsTheOverviewInItsCell() {
        QFETCH(bool, vertically);
        QFETCH(int, photographs);
        FixedScreen screen({1280, 1024});
        frmMain main;
        main.resize(900, 700);
        main.show();
        frmFirstScreen* overview = frmFirstScreen::Show(main.mdiArea());
        const QSize whole = overview->parentWidget()->size();
        for (int i = 0; i < photographs; ++i) addChild(main, new TestDocument("Form1", 8));
        (vertically ? main.mnuWindowTileVertical : main.mnuWindowTileHorizontal)->trigger();

        const QRect space = main.mdiArea()->viewport()->rect();
        const QList<QMdiSubWindow*> frames = main.mdiArea()->subWindowList();
        QCOMPARE(frames.size(), photographs + 1);
        QCOMPARE(frames[0]->widget(), overview);
        for (int i = 0; i < frames.size(); ++i) {
            const QRect g = frames[i]->geometry();
            QVERIFY2(space.contains(g), qPrintable(QString::number(i)));
            for (int j = i + 1; j < frames.size(); ++j)
                QVERIFY2(!g.intersects(frames[j]->geometry()),
                         qPrintable(QStringLiteral("windows %1 and %2 overlap").arg(i).arg(j)));
        }
        QVERIFY2(frames[0]->width() < whole.width() || frames[0]->height() < whole.height(),
                 "the cell is smaller than the overview's texts");
        closeAll(main);
    }

    // Cascade keeps each window at its size, one title bar further right and
    // down than the one behind it, the active one in front; a window too
    // large for its place is cut to the space left, never to a title stub.
    void cascadeKeepsTheWindowsSizes() {
        FixedScreen screen({1280, 1024});
        frmMain main;
        main.resize(900, 700);
        main.show();
        const QRect space = main.mdiArea()->viewport()->rect();
        const QList<QSize> sizes = {QSize(300, 200), QSize(420, 260), space.size()};
        QList<QMdiSubWindow*> frames;
        for (const QSize size : sizes) {
            addChild(main, new TestDocument("Form1", 8));
            frames << main.mdiArea()->subWindowList().last();
            frames.last()->setGeometry(QRect(QPoint(0, 0), size));
        }
        main.mdiArea()->setActiveSubWindow(frames[0]);  // activated last: goes in front
        main.mnuWindowCascade->trigger();

        const QList<QMdiSubWindow*> order = {frames[1], frames[2], frames[0]};
        QCOMPARE(main.mdiArea()->subWindowList(QMdiArea::StackingOrder).mid(0, 3), order);
        QCOMPARE(main.mdiArea()->activeSubWindow(), frames[0]);
        const int step = order[1]->x() - order[0]->x();
        QVERIFY(step > 10);
        for (int i = 0; i < order.size(); ++i) {
            const QRect g = order[i]->geometry();
            QVERIFY2(space.contains(g),
                     qPrintable(
                         QStringLiteral("%1,%2 %3x%4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height())));
            QCOMPARE(g.topLeft(), space.topLeft() + QPoint(i * step, i * step));
            // Every title bar stays in sight.
            for (int j = i + 1; j < order.size(); ++j)
                QVERIFY(!order[j]->geometry().contains(g.topLeft() + QPoint(4, 4)));
        }
        QCOMPARE(frames[0]->size(), sizes[0]);
        QCOMPARE(frames[1]->size(), sizes[1]);
        QCOMPARE(frames[2]->size(), space.size() - QSize(step, step));  // cut to the space from its place
        closeAll(main);
    }

    // However many windows are open, and however small the main window or
    // large a window's least size, Cascade places every window inside the
    // area at no less than its least size, the active window in front.
    // Where the windows fit one diagonal, each lies one title bar further
    // right and down than the one before; where they fit columns of such
    // diagonals, every title bar is in sight and wide enough for its whole
    // title. Where not even that fits, the diagonal starts again at the top
    // left, but only where the next place would cut a window below its
    // least size.
    void cascadeLeavesEveryTitleReadable_data() {
        QTest::addColumn<QSize>("main");
        QTest::addColumn<int>("count");
        QTest::addColumn<QSize>("size");   // of every window before the cascade
        QTest::addColumn<int>("largeAt");  // the window with a large least size, or -1
        QTest::addColumn<QString>("layout");
        QTest::newRow("20 photographs") << QSize(900, 700) << 20 << QSize(860, 600) << -1 << "diagonal";
        QTest::newRow("45 photographs") << QSize(900, 700) << 45 << QSize(860, 600) << -1 << "columns";
        QTest::newRow("60 small windows") << QSize(900, 700) << 60 << QSize(300, 120) << -1 << "columns";
        QTest::newRow("tall narrow main window")
            << QSize(320, 900) << 12 << QSize(860, 600) << -1 << "columns";
        QTest::newRow("a window with a large least size")
            << QSize(900, 700) << 14 << QSize(860, 600) << 11 << "columns";
        QTest::newRow("more windows than columns hold")
            << QSize(400, 400) << 60 << QSize(300, 200) << -1 << "rounds";
    }
    void cascadeLeavesEveryTitleReadable() {
        QFETCH(QSize, main);
        QFETCH(int, count);
        QFETCH(QSize, size);
        QFETCH(int, largeAt);
        QFETCH(QString, layout);
        FixedScreen screen({1280, 1024});
        frmMain mainWindow;
        mainWindow.resize(main);
        mainWindow.show();
        const QRect space = mainWindow.mdiArea()->viewport()->rect();
        for (int i = 0; i < count; ++i) {
            auto* doc = addChild(mainWindow, new TestDocument("Form1", 8));
            doc->setWindowTitle(QStringLiteral("IMG_%1.jpg | 14% | ").arg(4700 + i));
            if (i == largeAt) doc->setMinimumSize(300, 400);
            mainWindow.mdiArea()->subWindowList().last()->setGeometry(QRect(QPoint(0, 0), size));
        }
        QMdiSubWindow* active = mainWindow.mdiArea()->activeSubWindow();
        mainWindow.mnuWindowCascade->trigger();

        const QList<QMdiSubWindow*> order = mainWindow.mdiArea()->subWindowList(QMdiArea::StackingOrder);
        QCOMPARE(order.size(), count);
        QCOMPARE(order.last(), active);
        QCOMPARE(mainWindow.mdiArea()->activeSubWindow(), active);
        const int step = titleBarHeight(*order.first());
        for (int i = 0; i < count; ++i) {
            const QRect g = order[i]->geometry();
            const QString where = QStringLiteral("window %1 at %2,%3 %4x%5")
                                      .arg(i)
                                      .arg(g.x())
                                      .arg(g.y())
                                      .arg(g.width())
                                      .arg(g.height());
            QVERIFY2(space.contains(g), qPrintable(where));
            const QSize least =
                order[i]->minimumSizeHint().expandedTo(order[i]->minimumSize()).expandedTo(QSize(step, step));
            QVERIFY2(g.width() >= least.width() && g.height() >= least.height(),
                     qPrintable(where + " is cut below its least size"));
            if (layout == "diagonal") QCOMPARE(g.topLeft(), space.topLeft() + QPoint(i * step, i * step));
            if (layout == "rounds") {
                if (i == 0 || g.topLeft() == order[i - 1]->pos() + QPoint(step, step)) continue;
                QCOMPARE(g.topLeft(), space.topLeft());
                const QPoint next = order[i - 1]->pos() + QPoint(step, step);
                QVERIFY2(next.x() + least.width() > space.right() + 1 ||
                             next.y() + least.height() > space.bottom() + 1,
                         qPrintable(where + " starts again, though it had room at the next place"));
                continue;
            }
            QVERIFY2(showsWholeTitle(*order[i], step), qPrintable(where + " is too narrow for its title"));
            const QRect title(g.topLeft(), QSize(g.width(), step));
            for (int j = i + 1; j < count; ++j)
                QVERIFY2(!order[j]->geometry().intersects(title),
                         qPrintable(QStringLiteral("window %1 lies over the title of %2").arg(j).arg(where)));
        }
        closeAll(mainWindow);
    }

    // Minimised windows of a tiled area: after "Fenster anordnen" every icon
    // lies along the bottom in sight, in front of the tiles that reach there.
    void arrangedIconsAreAllInSight_data() {
        QTest::addColumn<bool>("vertically");
        QTest::addColumn<int>("windows");
        QTest::newRow("side by side, two of three minimised") << true << 3;
        QTest::newRow("one above the other, two of three minimised") << false << 3;
        QTest::newRow("grid, two of five minimised") << true << 5;
    }
    void arrangedIconsAreAllInSight() {
        QFETCH(bool, vertically);
        QFETCH(int, windows);
        FixedScreen screen({1280, 1024});
        frmMain main;
        main.resize(900, 700);
        main.show();
        for (int i = 0; i < windows; ++i) addChild(main, new TestDocument("Form1", 8));
        (vertically ? main.mnuWindowTileVertical : main.mnuWindowTileHorizontal)->trigger();
        const QList<QMdiSubWindow*> frames = main.mdiArea()->subWindowList();
        frames[0]->showMinimized();
        frames[1]->showMinimized();
        main.mdiArea()->setActiveSubWindow(frames.last());
        main.mnuWindowArrangeIcons->trigger();

        const QRect space = main.mdiArea()->viewport()->rect();
        const QList<QMdiSubWindow*> order = main.mdiArea()->subWindowList(QMdiArea::StackingOrder);
        for (QMdiSubWindow* icon : {frames[0], frames[1]}) {
            QVERIFY(icon->isMinimized());
            QVERIFY(space.contains(icon->geometry()));
            QCOMPARE(icon->geometry().bottom(), space.bottom());
            for (qsizetype above = order.indexOf(icon) + 1; above < order.size(); ++above)
                QVERIFY2(!order[above]->geometry().intersects(icon->geometry()),
                         qPrintable(order[above]->windowTitle() + " lies over an icon"));
        }
        QVERIFY(!frames[0]->geometry().intersects(frames[1]->geometry()));
        closeAll(main);
    }

    void helpItemsOpenFilesOfTheProgramFolder() {
        RecordingShell shell;
        ScriptedMessageBoxes boxes;
        FixedScreen screen({1280, 1024});
        frmMain main;
        main.mnuHelpContents->trigger();
        main.mnuHelpTutorial->trigger();
        main.mnuHelpManual->trigger();
        const QString folder = ProgramLayout::DataFolder();
        QCOMPARE(shell.documents,
                 QStringList({folder + "/VelumetricHelp.html", folder + "/Tutorial/index.html",
                              folder + "/Benutzerhandbuch.pdf"}));
        for (const QString& path : shell.documents) QVERIFY2(QFile::exists(path), qPrintable(path));
        QVERIFY(boxes.shown.isEmpty());
    }

    // A missing help file is not handed to the desktop, and the user is told
    // which file is missing where.
    void missingHelpFileIsNamed() {
        RecordingShell shell;
        ScriptedMessageBoxes boxes;
        ProgramFiles::OpenProgramFile("help_files/not_there.htm", nullptr);
        QVERIFY(shell.documents.isEmpty());
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].text,
                 QStringLiteral("\"not_there.htm\" konnte nicht geöffnet werden: Die Datei fehlt (%1).")
                     .arg(ProgramLayout::DataFolder() + "/help_files/not_there.htm"));
        QCOMPARE(boxes.shown[0].icon, MsgIcon::Information);
    }

    // The item is offered only when the build names a page; the About box
    // then ends with the address, else it has no address line.
    void onlineHelpOpensTheBuildsPage() {
        RecordingShell shell;
        ScriptedMessageBoxes boxes;
        FixedScreen screen({1280, 1024});
        frmMain main;
        const QString url = QString::fromUtf8(BuildInfo::kOnlineHelpUrl).trimmed();
        QCOMPARE(main.mnuHelpOnline->isVisible(), !url.isEmpty());
        main.mnuHelpOnline->trigger();
        QCOMPARE(shell.webPages, url.isEmpty() ? QStringList() : QStringList{url});
        QVERIFY(shell.documents.isEmpty());
        QVERIFY(boxes.shown.isEmpty());
        const QStringList about = frmMain::AboutText().split("\r\n");
        QCOMPARE(about.size(), url.isEmpty() ? 3 : 5);
        if (!url.isEmpty()) QCOMPARE(about.last(), url);
    }

    // Without a launcher on the desktop every help item says so, naming
    // what it could not open, instead of doing nothing.
    void helpWithoutLauncherSaysSo_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("named");
        QTest::newRow("help") << "mnuHelpContents"
                              << "VelumetricHelp.html";
        QTest::newRow("tutorial") << "mnuHelpTutorial"
                                  << "index.html";
        QTest::newRow("manual") << "mnuHelpManual"
                                << "Benutzerhandbuch.pdf";
    }
    void helpWithoutLauncherSaysSo() {
        QFETCH(QString, item);
        QFETCH(QString, named);
        RecordingShell shell;
        shell.launcherOpens = false;
        ScriptedMessageBoxes boxes;
        FixedScreen screen({1280, 1024});
        frmMain main;
        main.findChild<QAction*>(item)->trigger();
        QCOMPARE(shell.documents.size(), 1);
        QCOMPARE(boxes.shown.size(), 1);
        QVERIFY2(boxes.shown[0].text.contains(named), qPrintable(boxes.shown[0].text));
        QVERIFY(boxes.shown[0].text.contains("xdg-open"));
    }

    // The desktop's own launcher, started for real: one that starts but
    // cannot open the file (xdg-open without any viewer exits 3) is heard
    // when it ends, and the window goes on while it runs. The stand-in waits
    // for the test's word before it ends, so the help item must have
    // returned with the launcher still running.
    void helpWithAFailingLauncherSaysSo_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("exitCode");  // of the launcher; -1: there is none
        QTest::newRow("help, no viewer") << "mnuHelpContents"
                                         << "VelumetricHelp.html" << 3;
        QTest::newRow("tutorial, no viewer") << "mnuHelpTutorial"
                                             << "index.html" << 3;
        QTest::newRow("manual, no viewer") << "mnuHelpManual"
                                           << "Benutzerhandbuch.pdf" << 3;
        QTest::newRow("manual, viewer started") << "mnuHelpManual"
                                                << "Benutzerhandbuch.pdf" << 0;
        QTest::newRow("help, no launcher at all") << "mnuHelpContents"
                                                  << "VelumetricHelp.html" << -1;
    }
    void helpWithAFailingLauncherSaysSo() {
        VM_SKIP_WITHOUT_QPROCESS();
        QFETCH(QString, item);
        QFETCH(QString, file);
        QFETCH(int, exitCode);
        vmtest::TemporaryFolder bin;
        const QString go = bin.filePath("go"), seen = bin.filePath("seen");
        if (exitCode >= 0) {
            const QString launcher = bin.filePath("xdg-open");
            // The file it names is whole once it exists: written aside, then renamed.
            QVERIFY(vmtest::writeFixture(
                launcher, QStringLiteral("#!/bin/sh\n"
                                         "echo \"$1\" > '%1.part' && mv '%1.part' '%1'\n"
                                         "test=$PPID; end=$(($(date +%s) + %3))\n"
                                         "while [ ! -e '%2' ] && [ $(date +%s) -lt $end ] && kill -0 $test; "
                                         "do sleep 0.01; done\n"
                                         "exit %4\n")
                              .arg(seen, go)
                              .arg(vmtest::kHangGuardSeconds)
                              .arg(exitCode)
                              .toUtf8()));
            QVERIFY(QFile::setPermissions(launcher, QFile::permissions(launcher) | QFile::ExeOwner));
        }
        const QByteArray path = qgetenv("PATH");
        struct RestorePath {
            QByteArray path;
            ~RestorePath() { qputenv("PATH", path); }
        } restore{path};
        qputenv("PATH", QFile::encodeName(bin.path()) + (exitCode >= 0 ? ':' + path : QByteArray()));

        ScriptedMessageBoxes boxes;
        FixedScreen screen({1280, 1024});
        frmMain main;
        LauncherEndTakenIn launcherEnd;
        main.findChild<QAction*>(item)->trigger();
        if (exitCode >= 0) {
            QVERIFY(boxes.shown.isEmpty());  // returned with the launcher still running
            const std::vector<pid_t> launchers = vmtest::childrenOf(::getpid());
            QCOMPARE(launchers.size(), size_t(1));
            VM_CHILD_WAITED(
                vmtest::waitWhileChildMoves(
                    launchers.front(), [&] { return QFile::exists(seen); }, [] { QTest::qWait(50); }),
                "the launcher did not open the page");
            QFile opened(seen);
            QVERIFY(opened.open(QIODevice::ReadOnly));
            QVERIFY(opened.readAll().trimmed().endsWith("/" + file.toUtf8()));
            QVERIFY(!launcherEnd.takenIn());
            QVERIFY(vmtest::writeFixture(go, {}));
        }
        VM_WAIT_FOR(launcherEnd.takenIn(), vmtest::kSignMs, "the launcher's end was not taken in");
        if (exitCode == 0) {
            QVERIFY(boxes.shown.isEmpty());
            return;
        }
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].text,
                 "\"" + file +
                     "\" konnte nicht geöffnet werden: Auf diesem Rechner ist kein Programm "
                     "zum Öffnen von Dokumenten eingerichtet (xdg-open).");
    }

    // Installed, the program finds its help beside it (<prefix>/bin next to
    // <prefix>/share/velumetric) and the two programs it starts in its own
    // folder.
    void installedHelpFilesAndProgramsAreFound() {
        VM_SKIP_WITHOUT_QPROCESS();
        vmtest::TemporaryFolder scratch;
        QProcess install;
        vmtest::endingWithTest(install);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DESTDIR", scratch.path());
        install.setProcessEnvironment(env);
        install.start(VM_CMAKE_COMMAND, {"--install", VM_BUILD_DIR, "--prefix", "/opt/velumetric"});
        VM_CHILD_WAITED(vmtest::finished(install), "the install did not end");
        QVERIFY2(install.exitCode() == 0, install.readAllStandardError().constData());

        const QString folder = ProgramLayout::DataFolderFor(scratch.path() + "/opt/velumetric/bin");
        QCOMPARE(folder, QDir::cleanPath(scratch.path() + "/opt/velumetric/share/velumetric"));
        for (const QString& file : {ProgramFiles::kHelpPage, ProgramFiles::kTutorial, ProgramFiles::kManual,
                                    ProgramFiles::kOverviewHelp, ProgramFiles::kPreferencesHelp}) {
            QFile installed(folder + "/" + file);
            QVERIFY2(installed.exists(), qPrintable(installed.fileName()));
            QVERIFY(installed.size() > 500);
        }
        QFile manual(folder + "/" + ProgramFiles::kManual);
        QVERIFY(manual.open(QIODevice::ReadOnly));
        QVERIFY(manual.read(5) == "%PDF-");
        const QString bin = scratch.path() + "/opt/velumetric/bin";
        for (const char* program : {"velumetric_tonemap", "VelumetricCL"})
            QCOMPARE(ProgramLayout::HelperProgramFor(bin, program), bin + "/" + QString::fromLatin1(program));
    }

    // A new child window, however it is shown, comes up active in front of
    // the start overview.
    void newWindowsComeUpActiveInFront() {
        ScriptedMessageBoxes boxes;
        FixedScreen screen({1280, 1024});
        frmMain main;
        main.show();
        main.mnuHelpQuickStart->trigger();
        QMdiSubWindow* overview = main.mdiArea()->currentSubWindow();
        QVERIFY(overview);
        for (int k = 0; k < 2; ++k) {
            auto* result = new TestDocument("Form2", 8);
            QMdiSubWindow* frame = main.mdiArea()->addSubWindow(result);
            frame->setGeometry(overview->geometry());
            main.mdiArea()->setActiveSubWindow(overview);
            frame->show();
            QCOMPARE(main.mdiArea()->activeSubWindow(), frame);
            QCOMPARE(main.mdiArea()->subWindowList(QMdiArea::StackingOrder).last(), frame);
        }
        closeAll(main);
    }

    // Ctrl+W in one photograph after another closes them all: each close
    // leaves the window behind it active in front, not the start overview,
    // which Close leaves alone.
    void closingOneWindowAfterAnotherByKeys() {
        ScriptedMessageBoxes boxes;
        FixedScreen screen({1280, 1024});
        frmMain main;
        main.show();
        main.activateWindow();
        QVERIFY2(QTest::qWaitForWindowActive(&main, vmtest::kSignMs),
                 "the main window did not become active");
        main.mnuHelpQuickStart->trigger();
        QMdiSubWindow* overview = main.mdiArea()->currentSubWindow();
        QList<TestDocument*> photos;
        for (int k = 0; k < 3; ++k) photos << addChild(main, new TestDocument("Form1", 8));
        for (int k = 2; k >= 0; --k) {
            QMdiSubWindow* active = main.mdiArea()->activeSubWindow();
            QVERIFY2(active && active->widget() == photos[k], qPrintable(QString::number(k)));
            active->widget()->setFocus();
            QTest::keySequence(QApplication::focusWidget(), QKeySequence(Qt::CTRL | Qt::Key_W));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCOMPARE(windowCount(main), k + 1);
        }
        QCOMPARE(main.mdiArea()->activeSubWindow(), overview);
        closeAll(main);
    }

    void aboutShowsTheBuildsVersion() {
        ScriptedMessageBoxes boxes;
        FixedScreen screen({1280, 1024});
        frmMain main;
        main.mnuHelpAbout->trigger();
        QCOMPARE(boxes.shown.size(), 1);
        const auto& box = boxes.shown[0];
        QCOMPARE(box.title, QString("Velumetric Pro"));
        QCOMPARE(box.icon, MsgIcon::None);
        QCOMPARE(box.buttons, MsgButtons::Ok);
        const QStringList lines = box.text.split("\r\n");
        QVERIFY2(lines.size() >= 3, qPrintable(box.text));
        QCOMPARE(lines[0], QString("Velumetric Pro Version %1.%2.%3")
                               .arg(BuildInfo::kVersionMajor)
                               .arg(BuildInfo::kVersionMinor)
                               .arg(BuildInfo::kVersionPatch));
        QCOMPARE(lines[1], QString());
        QVERIFY(lines[2].contains("Quillmarsh"));
    }
};

QTEST_MAIN(WindowCommandsTest)
#include "window_commands_test.moc"
