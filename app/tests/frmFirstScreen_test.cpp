// The start overview: shown at start-up as the setting says, one at a time,
// its help buttons, and its check box storing the choice.
#include "mainwindow/frmFirstScreen.h"

#include <QAbstractButton>
#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>
#include <cerrno>
#include <vector>

#include "Velumetric25Lib.h"
#include "fixture_files.h"
#include "frame/image_document.h"
#include "frame/program_layout.h"
#include "frame/program_settings.h"
#include "frame/settings_store.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/program_files.h"
#include "platform/forms.h"
#include "platform/testing/scripted.h"
#include "stored_settings.h"
#include "temporary_folder.h"

using RegistrySetting::ReadRegString;
using RegistrySetting::SettingsFilePath;
using vm::platform::FormRegistry;
using vm::platform::testing::FixedScreen;
using vm::platform::testing::RecordingShell;
using vm::platform::testing::ScriptedMessageBoxes;

namespace {

// Looks the overview up by its object name in the form registry and casts it, so it is null when
// none is registered or the form found is not a frmFirstScreen; the tests use this both to reach
// the overview and to check that it has gone.
frmFirstScreen* overview() {
    return qobject_cast<frmFirstScreen*>(
        FormRegistry::instance().findByName(QStringLiteral("frmFirstScreen")));
}

// Counts the MDI child windows whose widget is an overview; unlike overview(), which returns one
// form, this would show a second copy as 2.
int overviewsOn(frmMain& main) {
    int n = 0;
    for (QMdiSubWindow* frame : main.mdiArea()->subWindowList())
        if (qobject_cast<frmFirstScreen*>(frame->widget())) ++n;
    return n;
}

}  // namespace

// Qt Test runs each private slot as a test function, and init before each one, so every function
// starts without a settings file and without files on the command line.
class FirstScreenTest : public QObject {
    Q_OBJECT

private slots:
    // The file is removed before the settings are reloaded; in the other order the reload would
    // pick up whatever the previous test stored.
    void init() {
        QFile::remove(SettingsFilePath());
        Module1::ReadCommandLine({});
        Module1::LoadProgramSettings();
    }

    // Only the exact text "NO" keeps the overview away at start-up: a missing value, "YES" and the
    // lower-case "no" all show it.
    void startUpFollowsTheSetting_data() {
        QTest::addColumn<QVariant>("stored");  // invalid: no value
        QTest::addColumn<bool>("shown");
        QTest::newRow("no value") << QVariant() << true;
        QTest::newRow("YES") << QVariant("YES") << true;
        QTest::newRow("NO") << QVariant("NO") << false;
        QTest::newRow("other text") << QVariant("no") << true;
    }
    void startUpFollowsTheSetting() {
        QFETCH(QVariant, stored);
        QFETCH(bool, shown);
        // An invalid variant stores nothing, so the "no value" row meets the setting absent, as
        // init left it.
        if (stored.isValid()) vmtest::storeSetting("QuickStart", "Show", stored.toString());
        FixedScreen screen({1280, 1024});
        frmMain main;
        main.MDIForm_Load();
        QCOMPARE(overviewsOn(main), shown ? 1 : 0);
        // The checks that follow only make sense for a shown overview.
        if (!shown) return;
        // A child window of the main window, active, titled, and ticked: it shows at start.
        QCOMPARE(main.ActiveForm(), static_cast<QWidget*>(overview()));
        QCOMPARE(overview()->windowTitle(), QString("Velumetric Pro Übersicht"));
        QVERIFY(overview()->chkShow->isChecked());
        QVERIFY(overview()->isVisible());
    }

    // Opens the overview from the Help menu, puts another child window in front, and triggers the
    // menu again: the same form must come back active, not a second one.
    void helpMenuShowsNoSecondOverview() {
        FixedScreen screen({1280, 1024});
        frmMain main;
        main.show();
        main.mnuHelpQuickStart->trigger();
        QCOMPARE(overviewsOn(main), 1);
        frmFirstScreen* first = overview();

        // Another child window comes in front; the menu brings the overview back.
        auto* other = new QWidget;
        other->setObjectName("Form1");
        main.mdiArea()->addSubWindow(other)->show();
        // In the default creation order the last sub-window is the one just added, so the overview
        // ends up behind it.
        main.mdiArea()->setActiveSubWindow(main.mdiArea()->subWindowList().last());
        main.mnuHelpQuickStart->trigger();
        QCOMPARE(overviewsOn(main), 1);
        QCOMPARE(overview(), first);
        QCOMPARE(main.ActiveForm(), static_cast<QWidget*>(first));
    }

    // Each expected text must appear among the labels' texts, in any order; QVERIFY2 names the
    // missing one.
    void tellsTheTwoWaysOfWorking() {
        frmFirstScreen screen;
        QStringList texts;
        for (QLabel* label : screen.findChildren<QLabel*>()) texts << label->text();
        for (const char* text : {"Verfahren 1: HDR Verarbeitung", "Verfahren 2: DRI/Exposure Blending",
                                 "Details in Lichtern & Schatten aus HDR sichtbar machen",
                                 "L&S - automatisch", "Batch-Verarbeitung benutzen", "Automatisierung"})
            QVERIFY2(texts.contains(QString::fromUtf8(text)), text);
        QCOMPARE(screen.btnHelp->text(), QString("Hilfe"));
        QCOMPARE(screen.cmdTutorial->text(), QString("Einführung"));
        QCOMPARE(screen.cmdManual->text(), QString("Benutzerhandbuch"));
        QCOMPARE(screen.chkShow->text(), QString("Überblick beim Starten anzeigen"));
    }

    // The shell records the documents instead of opening them, so the three clicks must give
    // exactly these paths, in click order. Each file must also exist, and no message box may
    // appear.
    void buttonsOpenTheHelpFiles() {
        RecordingShell shell;
        ScriptedMessageBoxes boxes;
        frmFirstScreen screen;
        screen.btnHelp->click();
        screen.cmdTutorial->click();
        screen.cmdManual->click();
        const QString folder = ProgramLayout::DataFolder();
        QCOMPARE(shell.documents,
                 QStringList({folder + "/help_files/using.htm", folder + "/Tutorial/index.html",
                              folder + "/Benutzerhandbuch.pdf"}));
        for (const QString& path : shell.documents) QVERIFY2(QFile::exists(path), qPrintable(path));
        QVERIFY(boxes.shown.isEmpty());
    }

    // "ticked" is the box's state as the overview opens, "after" is what one click stores: the
    // click always stores the opposite of what was shown.
    void ticking_data() {
        QTest::addColumn<QVariant>("before");  // invalid: no value
        QTest::addColumn<bool>("ticked");      // as the overview opens
        QTest::addColumn<QString>("after");
        QTest::newRow("no value: switched off") << QVariant() << true << "NO";
        QTest::newRow("YES: switched off") << QVariant("YES") << true << "NO";
        QTest::newRow("NO: switched on") << QVariant("NO") << false << "YES";
    }
    // The box shows the stored choice; a click stores the other one and
    // closes the overview.
    void ticking() {
        QFETCH(QVariant, before);
        QFETCH(bool, ticked);
        QFETCH(QString, after);
        if (before.isValid()) vmtest::storeSetting("QuickStart", "Show", before.toString());
        FixedScreen screen({1280, 1024});
        frmMain main;
        main.MDIForm_Load();
        // With "NO" stored, start-up shows no overview, so the Help menu opens one.
        if (!overview()) main.mnuHelpQuickStart->trigger();
        QVERIFY(overview());
        QCOMPARE(overview()->chkShow->isChecked(), ticked);
        overview()->chkShow->click();
        QCOMPARE(ReadRegString("QuickStart", "Show"), after);
        // Running the posted deferred deletions now destroys the overview closed by the click;
        // without this it would still be found.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!overview());
        QCOMPARE(overviewsOn(main), 0);
    }

    // At the first start with photographs on the command line, and after
    // every arrangement of the Fenster menu (the overview brought forward,
    // as a click on it does), every text and button of the overview can be
    // read: the part of it in view lies inside the area under no other
    // window, each text has the room it needs, and the scroll bars reach
    // the rest; in a main window too small for it as well.
    void overviewCanBeReadInEveryArrangement_data() {
        // Two sizes, each with four rows: the start as it is and the three Fenster arrangements. A
        // null size stores no main-window size.
        QTest::addColumn<QString>("arrangement");  // empty: as the start leaves it
        QTest::addColumn<QSize>("mainWindow");     // stored size, or none
        for (const QSize size : {QSize(), QSize(600, 450)}) {
            const QString main = size.isValid() ? QStringLiteral(", small main window") : QString();
            QTest::newRow(qPrintable("first start" + main)) << QString() << size;
            QTest::newRow(qPrintable("Überlappend" + main)) << "mnuWindowCascade" << size;
            QTest::newRow(qPrintable("Horizontal nebeneinander" + main)) << "mnuWindowTileHorizontal" << size;
            QTest::newRow(qPrintable("Vertikal nebeneinander" + main)) << "mnuWindowTileVertical" << size;
        }
    }
    void overviewCanBeReadInEveryArrangement() {
        QFETCH(QString, arrangement);
        QFETCH(QSize, mainWindow);
        FixedScreen screen({1280, 1024});
        if (mainWindow.isValid()) {
            // The stored size is the pixel size times 15: 600 x 450 is stored as 9000 x 6750.
            vmtest::storeSetting("General", "MainWidth", mainWindow.width() * 15);
            vmtest::storeSetting("General", "MainHeight", mainWindow.height() * 15);
        }
        vmtest::TemporaryFolder dir;
        QStringList photographs;
        for (const char* name : {"eins.tif", "zwei.tif", "drei.tif"}) {
            // Shown at 853 x 569, as a camera's photograph is on this screen.
            constexpr int32_t w = 1200, h = 800;
            photographs << dir.filePath(QLatin1String(name));
            const std::vector<uint8_t> pixels(size_t(w) * h * 3, 120);
            int32_t info[VM_INFO_SLOTS] = {w, h, 3, 8, 72, 72, 0};
            int32_t exif[VM_EXIF_SLOTS] = {};
            const int32_t settings[16] = {};
            // A positive result from buf2tif means the file was written; otherwise failedToWrite
            // is given the path and errno.
            QVERIFY(buf2tif(pixels.data(), info, w * 3, nullptr, exif, 0, settings,
                            photographs.last().toLocal8Bit().constData()) > 0 ||
                    vmtest::failedToWrite(photographs.last(), errno));
        }
        Module1::ReadCommandLine(photographs);
        frmMain main;
        main.MDIForm_Load();
        // Three photographs from the command line plus the overview make four child windows.
        QCOMPARE(main.mdiArea()->subWindowList().size(), 4);
        QVERIFY(overview());
        // The overview's parent widget is the QMdiSubWindow frame holding it, which is needed for
        // the stacking-order check.
        auto* frame = qobject_cast<QMdiSubWindow*>(overview()->parentWidget());
        if (!arrangement.isEmpty()) {
            main.findChild<QAction*>(arrangement)->trigger();
            // After the arrangement the overview is made active again, as a click would do, so it
            // should be on top.
            main.mdiArea()->setActiveSubWindow(frame);
        }

        QMdiArea* area = main.mdiArea();
        auto* scroll = overview()->findChild<QScrollArea*>();
        QVERIFY(scroll);
        QWidget* page = scroll->widget();
        // The overview's visible part: the scroll area's viewport, mapped into the MDI area's
        // viewport coordinates.
        const QRect inView(scroll->viewport()->mapTo(area->viewport(), QPoint(0, 0)),
                           scroll->viewport()->size());
        QVERIFY2(area->viewport()->rect().contains(inView), "the overview reaches out of the area");
        // StackingOrder lists the windows from bottom to top, so every entry after the overview's
        // frame lies above it and must not cover the visible part.
        const QList<QMdiSubWindow*> order = area->subWindowList(QMdiArea::StackingOrder);
        for (qsizetype above = order.indexOf(frame) + 1; above < order.size(); ++above)
            QVERIFY2(!order[above]->geometry().intersects(inView),
                     qPrintable(order[above]->windowTitle() + " lies over the overview"));
        // A label or button smaller than its size hint in either direction counts as cut.
        for (QWidget* part : page->findChildren<QWidget*>())
            if (qobject_cast<QLabel*>(part) || qobject_cast<QAbstractButton*>(part))
                QVERIFY2(
                    part->width() >= part->sizeHint().width() && part->height() >= part->sizeHint().height(),
                    qPrintable("\"" + part->property("text").toString() + "\" is cut"));
        // The scroll range must cover the amount by which the page exceeds the viewport. For a
        // page of 700 in a viewport of 500 the maximum must be at least 200; when the page fits,
        // any maximum passes.
        QVERIFY(scroll->horizontalScrollBar()->maximum() >= page->width() - scroll->viewport()->width());
        QVERIFY(scroll->verticalScrollBar()->maximum() >= page->height() - scroll->viewport()->height());
        for (QMdiSubWindow* window : area->subWindowList()) {
            // Image windows are flagged as saved before they are closed.
            if (auto* doc = dynamic_cast<ImageDocument*>(window->widget())) doc->DejaSauve = true;
            window->close();
        }
    }

    void closingWithoutTheBoxStoresNothing() {
        FixedScreen screen({1280, 1024});
        frmMain main;
        main.MDIForm_Load();
        // With no files on the command line, the overview is the only child window, so it is the
        // current one; closing its frame bypasses the check box.
        main.mdiArea()->currentSubWindow()->close();
        QVERIFY(!overview());
        QVERIFY(ReadRegString("QuickStart", "Show").isEmpty());
    }
};

// QTEST_MAIN supplies main(), which creates the application and runs the slots. The .moc include
// is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(FirstScreenTest)
#include "frmFirstScreen_test.moc"
