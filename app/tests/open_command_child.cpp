// Datei > Öffnen in a program of its own, for tests that run it under limits
// of their choosing (an address space too small for the file): the files
// named on its command line are chosen in the open dialog of an offscreen
// main window, and the text of every message box shown goes to standard
// output, each ended by a NUL.
#include <QApplication>
#include <cstdio>

#include "mainwindow/frmMain.h"
#include "platform/testing/scripted.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList files;
    for (int i = 1; i < argc; ++i) files << QString::fromLocal8Bit(argv[i]);
    vm::platform::testing::FixedScreen screen({1280, 1024});
    vm::platform::testing::ScriptedMessageBoxes boxes;
    vm::platform::testing::ScriptedFileDialogs dialogs;
    {
        frmMain main;
        dialogs.choose(files);
        main.mnuFileOpen_Click();
    }
    for (const vm::platform::testing::ShownBox& box : boxes.shown) {
        const QByteArray text = box.text.toUtf8();
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        std::fputc('\0', stdout);
    }
    return 0;
}
