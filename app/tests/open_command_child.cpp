// Datei > Öffnen in a program of its own, for tests that run it under limits
// of their choosing (an address space too small for the file): the files
// named on its command line are chosen in the open dialog of an offscreen
// main window, and the text of every message box shown goes to standard
// output, each ended by a NUL.
//
// It shares one heap among its threads and starts them as the application
// does. With "--headroom MB" before the files, it then limits its own
// address space to what it takes plus MB megabytes, and writes the limit in
// bytes to standard error
// ("limit N"): a test then knows how much the open may take, whatever the
// program itself takes on this machine. After the open, with its windows
// still there, it writes the address space it may still take ("room N",
// bytes), and how far its resident memory's peak rose during the open
// ("grown N", bytes). With "--command-line" the files are opened as the
// command line opens them instead.
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <cstdio>

#include "frame/kept_buffers.h"
#include "mainwindow/frmMain.h"
#include "platform/background_jobs.h"
#include "platform/qt_pool.h"
#include "platform/testing/scripted.h"

namespace {

// The main window with the command line's open at hand.
class Main : public frmMain {
public:
    using frmMain::OpenImageFiles;
};

// The address space the program takes now, in bytes; 0 when unknown.
uint64_t addressSpaceInUse() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.isEmpty() ? 0 : fields[0].toULongLong() * uint64_t(::sysconf(_SC_PAGESIZE));
}

// False when the limit could not be set.
bool limitAddressSpace(uint64_t headroomMb) {
    const uint64_t inUse = addressSpaceInUse();
    if (inUse == 0) return false;
    const rlim_t limit = rlim_t(inUse + (headroomMb << 20));
    const rlimit space = {limit, limit};
    if (::setrlimit(RLIMIT_AS, &space) != 0) return false;
    std::fprintf(stderr, "limit %llu\n", static_cast<unsigned long long>(limit));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    vm::shareOneHeap();  // as the application does first thing
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList files;
    uint64_t headroomMb = 0;
    bool commandLine = false;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--headroom" && i + 1 < argc)
            headroomMb = QByteArray(argv[++i]).toULongLong();
        else if (QByteArray(argv[i]) == "--command-line")
            commandLine = true;
        else
            files << QString::fromLocal8Bit(argv[i]);
    }
    vm::platform::testing::FixedScreen screen({1280, 1024});
    vm::platform::testing::ScriptedMessageBoxes boxes;
    vm::platform::testing::ScriptedFileDialogs dialogs;
    vm::platform::reserveWorkerThreads();
    {
        Main main;
        vm::platform::keepQtPoolThreads();
        if (headroomMb > 0 && !limitAddressSpace(headroomMb)) return 2;
        rusage before{}, after{};
        ::getrusage(RUSAGE_SELF, &before);
        if (commandLine) {
            main.OpenImageFiles(files);
        } else {
            dialogs.choose(files);
            main.mnuFileOpen_Click();
        }
        ::getrusage(RUSAGE_SELF, &after);
        std::fprintf(stderr, "grown %llu\n",
                     static_cast<unsigned long long>(after.ru_maxrss - before.ru_maxrss) * 1024ull);
        rlimit space{};
        if (headroomMb > 0 && ::getrlimit(RLIMIT_AS, &space) == 0) {
            const uint64_t inUse = addressSpaceInUse();
            const uint64_t room = inUse < space.rlim_cur ? space.rlim_cur - inUse : 0;
            std::fprintf(stderr, "room %llu\n", static_cast<unsigned long long>(room));
        }
    }
    for (const vm::platform::testing::ShownBox& box : boxes.shown) {
        const QByteArray text = box.text.toUtf8();
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        std::fputc('\0', stdout);
    }
    return 0;
}
