#pragma once
// The main window's close as its close button asks for it, in a Qt test.
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

#include "hang_guard.h"
#include "mainwindow/frmMain.h"

// The quit the close starts runs from the event loop, never inside the
// close. Waits until that quit has ended; true when the program has ended
// with it.
inline bool closeMainAndWait(frmMain& main) {
    QSignalSpy unloaded(&main, &frmMain::unloaded);
    main.close();
    const bool ended =
        QTest::qWaitFor([&] { return !unloaded.isEmpty() || main.menuBar()->isEnabled(); }, vmtest::kSignMs);
    return ended && !unloaded.isEmpty();
}
