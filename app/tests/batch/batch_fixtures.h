#pragma once
// Folders of brackets the batch tests make: JPEG and TIFF sets of a known
// scene with exposure times in their EXIF data, and odd files that a set
// must refuse; and what the batch windows' tests share.
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QString>
#include <QTest>
#include <QTreeView>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../bracket_test_files.h"
#include "../fixture_files.h"
#include "Velumetric25Lib.h"
#include "batch/folder_tree.h"
#include "batch/frmBatch.h"
#include "failure_notes.h"
#include "hang_guard.h"
#include "platform/testing/scripted.h"
#include "private_mounts.h"
#include "temporary_folder.h"

namespace batchtest {

// The colour chart RAW file of the test data, found from any working folder.
inline QString colourChart() {
    return QStringLiteral(VM_TEST_DATA_DIR "/raw/colorchart.dng");
}

// The line end of the windows' logs.
inline const QString kCrLf = QStringLiteral("\r\n");

// A folder tree's current folder lies within its view, once the model has
// read the folders above it (the top folder holding topCount of them, the
// current folder's own folder siblingCount) and has sorted them, which it
// does a moment after reading: the rows then stand in the order of their
// names.
inline bool currentFolderInView(QTreeView* tree, const QString& top, int topCount, int siblingCount) {
    auto* model = static_cast<vm::batch::FolderTreeModel*>(tree->model());
    const QModelIndex current = tree->currentIndex();
    const auto readAndSorted = [model](const QModelIndex& folder, int count) {
        if (model->rowCount(folder) != count) return false;
        for (int row = 1; row < count; ++row)
            if (model->index(row - 1, 0, folder).data().toString() >
                model->index(row, 0, folder).data().toString())
                return false;
        return true;
    };
    if (!QTest::qWaitFor(
            [&] {
                return readAndSorted(model->index(top), topCount) &&
                       readAndSorted(current.parent(), siblingCount);
            },
            vmtest::kSignMs))
        return false;
    return tree->viewport()->rect().contains(tree->visualRect(tree->currentIndex()));
}

// Whether anything in this process watches the folder for changes: an
// inotify watch on it, as the folder models set for each folder they read
// (the kernel lists each watch with the folder's inode and device).
inline bool watchedByThisProcess(const QString& folder) {
    struct stat st {};
    if (stat(QFile::encodeName(folder).constData(), &st) != 0) return false;
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, "ino:%llx sdev:%llx", static_cast<unsigned long long>(st.st_ino),
                  static_cast<unsigned long long>((major(st.st_dev) << 20) | minor(st.st_dev)));
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        if (std::filesystem::read_symlink(fd.path(), error).string() != "anon_inode:inotify") continue;
        std::ifstream info("/proc/self/fdinfo/" + fd.path().filename().string());
        for (std::string line; std::getline(info, line);)
            if (line.rfind("inotify ", 0) == 0 && line.find(wanted) != std::string::npos) return true;
    }
    return false;
}

// The batch windows' test program's mount table of its own, entered at the
// first call: why it has none, empty when it has. Root's alone: other rows
// check what the user may not write (tests/private_mounts.h).
inline const std::string& ownMountTable() {
    static const std::string why = vmtest::enterOwnMountTable(vmtest::MountsFor::rootAlone);
    return why;
}

// A small volume in memory, mounted on a folder while it lives (in the
// test's own mount table).
class Volume {
public:
    explicit Volume(const QString& folder) : folder_(QFile::encodeName(folder)) {
        mounted_ = mount("vmtest", folder_.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16m") == 0;
    }
    ~Volume() {
        if (mounted_) umount2(folder_.constData(), MNT_DETACH);
    }
    Volume(const Volume&) = delete;
    Volume& operator=(const Volume&) = delete;
    bool mounted() const { return mounted_; }

private:
    QByteArray folder_;
    bool mounted_ = false;
};

// Message boxes and modal dialogs answered by script while a window runs.
struct ScriptedDesk {
    vm::platform::testing::ScriptedMessageBoxes boxes;
    vm::platform::testing::ScriptedModal modal;
};

// A run's log, whose failure lines ("##") come with a check that fails
// later: a result that could not be written says why only there.
inline QString noteLogFailures(const QString& log) {
    for (const QString& line : log.split(kCrLf))
        if (line.startsWith(QLatin1String("##")))
            vmtest::noteProgramMessage(("the log line \"" + line + "\"").toStdString());
    return log;
}

// A batch window opened on a folder, as the main window shows it; where the
// build names the strip merge program, with that one.
struct OpenBatch {
    explicit OpenBatch(const QString& folder) {
#ifdef VM_MERGE_PROGRAM
        batch.stripMergeProgramPath = QStringLiteral(VM_MERGE_PROGRAM);
#endif
        batch.show();
        batch.setSourcePath(folder);
    }
    // Start, and the log of the run.
    QString run() {
        batch.btnOK_Click();
        return noteLogFailures(batch.progressLog().text());
    }
    frmBatch batch;
};

// The names a window's file list shows, in its order.
inline QStringList listedNames(const QListWidget* list) {
    QStringList names;
    for (int i = 0; i < list->count(); ++i) names << list->item(i)->text();
    return names;
}

inline QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// Whether a folder holds hidden files (a writer's temporary files).
inline bool hiddenFilesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden).size() != filesIn(folder).size();
}

// A result name that no writer may write, whoever runs the test: a link to
// a device is refused before anything is written. The device is a node the
// test made in a folder of its own (of the full device's number, which
// would take no byte either), never one of the system's: a save that went
// wrong replaces or fills only it. Empty where no node can be made (that
// needs the right to make devices): the tests that need it are skipped.
inline QString ownDevice() {
    static const vmtest::TemporaryFolder holder;
    static const QString node = [] {
        const QString path = holder.filePath(QStringLiteral("full"));
        return ::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0600, makedev(1, 7)) == 0 ? path
                                                                                                : QString();
    }();
    return node;
}
inline bool linkToDevice(const QString& path) {
    QFile device(ownDevice());
    if (!device.fileName().isEmpty() && device.link(path)) return true;
    vmtest::failTest(
        ("cannot link " + path + " to a device: " +
         (device.fileName().isEmpty() ? QStringLiteral("none could be made") : device.errorString()))
            .toStdString(),
        __FILE__, __LINE__);
    return false;
}

// Everything in a folder: hidden files, pipes, sockets, devices and links too.
inline QStringList everythingIn(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// A file of the given name whose content no reader takes.
inline void writeGarbage(const QString& path) {
    vmtest::writeFixture(path, QByteArray(300, 'x'));
}

// n sets of three JPEGs named IMG_0001.jpg ... in folder.
inline void writeJpegSets(const QString& folder, int sets, int w = 64, int h = 48) {
    vmtest::makeFolder(folder);
    int number = 1;
    for (int s = 0; s < sets; ++s) {
        QList<brackettest::BracketFile> files;
        for (int d : {64, 16, 4})
            files.push_back({QStringLiteral("IMG_%1.jpg").arg(number++, 4, 10, QLatin1Char('0')), d});
        brackettest::writeBracket(folder, files, w, h);
    }
}

// Interleaved 8- or 16-bit samples of w x h pixels as a TIFF, exposure 1/d s
// in its EXIF data (no EXIF when d is 0).
inline void writeTiffPixels(const QString& path, const std::vector<uint8_t>& pixels, int w, int h, int bits,
                            int channels, int d) {
    const int32_t info[VM_INFO_SLOTS] = {w, h, channels, bits, 72, 72, 0};
    const std::array<int32_t, VM_EXIF_SLOTS> exif =
        d > 0 ? brackettest::exposureExif(d) : std::array<int32_t, VM_EXIF_SLOTS>{};
    const int32_t settings[16] = {};
    if (buf2tif(pixels.data(), info, w * channels * (bits / 8), nullptr, exif.data(), 0, settings,
                path.toLocal8Bit().constData()) <= 0)
        vmtest::failedToWrite(path, errno);
}

// One TIFF of the scene: 8 or 16 bits, 1 or 3 channels, exposure 1/d s
// (no EXIF when d is 0).
inline void writeTiff(const QString& path, int w, int h, int bits, int channels, int d) {
    const int bytes = bits / 8;
    std::vector<uint8_t> pixels(size_t(w) * h * channels * bytes);
    const double t = d > 0 ? 1.0 / d : 1.0 / 16;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                const uint8_t v = brackettest::cameraValue(brackettest::sceneRadiance(x, y, c, w), t);
                const size_t i = (size_t(y) * w + x) * channels + c;
                if (bits == 8) {
                    pixels[i] = v;
                } else {
                    const uint16_t v16 = uint16_t(v * 257);
                    std::memcpy(&pixels[i * 2], &v16, 2);
                }
            }
    writeTiffPixels(path, pixels, w, h, bits, channels, d);
}

// A 32-bit floating-point TIFF of a grey ramp.
inline void writeFloatTiff(const QString& path, int w, int h) {
    std::vector<uint8_t> rgbe(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int p = 0; p < 4; ++p)
            for (int x = 0; x < w; ++x)
                rgbe[(size_t(y) * 4 + p) * w + x] = p < 3 ? uint8_t(128 + x % 100) : 136;
    if (fp_save(path.toLocal8Bit().constData(), w, h, rgbe.data()) <= 0)
        vmtest::failedToWrite(path, errno);
}

}  // namespace batchtest
