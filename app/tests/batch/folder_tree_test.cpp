// The folder trees of the batch and the conversion window as the disks
// change under them: a volume mounted, unmounted and mounted again below a
// shown folder, and a chosen folder that goes and comes back (a file in its
// place, its volume mounted again) or that another folder hides (a bind
// mount over a folder above it). The program runs in a mount table of its
// own (tests/private_mounts.h), entered before anything starts a thread.
#include <sys/mount.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QRadioButton>
#include <QTreeView>
#include <QtTest>
#include <functional>
#include <optional>

#include "../fixture_files.h"
#include "batch_fixtures.h"
#include "either_window.h"
#include "frame/settings_store.h"
#include "hang_guard.h"
#include "private_mounts.h"
#include "temporary_folder.h"

using batchtest::kCrLf;
using batchtest::ScriptedDesk;

namespace {

__attribute__((constructor(102))) void enterMountTableOfOwn() {
    vmtest::ownMountTable();
}

#define SKIP_WITHOUT_PRIVATE_MOUNTS()                                                 \
    do {                                                                              \
        if (!vmtest::ownMountTable().empty()) QSKIP(vmtest::ownMountTable().c_str()); \
    } while (false)

// A folder of another folder shown in its place, while it lives.
class BindMount {
public:
    BindMount(const QString& from, const QString& over) : over_(QFile::encodeName(over)) {
        mounted_ = mount(QFile::encodeName(from).constData(), over_.constData(), nullptr, MS_BIND, nullptr) == 0;
    }
    ~BindMount() {
        if (mounted_) umount2(over_.constData(), MNT_DETACH);
    }
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;
    bool mounted() const { return mounted_; }

private:
    QByteArray over_;
    bool mounted_ = false;
};

// The row a tree shows for path, found by the names it shows from the top
// down; invalid where one of them is not shown.
QModelIndex shownRow(const QTreeView* tree, const QString& path) {
    const QAbstractItemModel* model = tree->model();
    QStringList names = QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    names.prepend(QStringLiteral("/"));
    QModelIndex at;
    for (const QString& name : names) {
        QModelIndex found;
        for (int row = 0; row < model->rowCount(at) && !found.isValid(); ++row)
            if (model->index(row, 0, at).data().toString() == name) found = model->index(row, 0, at);
        if (!found.isValid()) return {};
        at = found;
    }
    return at;
}

// The names a tree shows below the row of folder.
QStringList shownBelow(const QTreeView* tree, const QString& folder) {
    const QModelIndex at = shownRow(tree, folder);
    QStringList names;
    if (!at.isValid()) return names;
    for (int row = 0; row < tree->model()->rowCount(at); ++row)
        names << tree->model()->index(row, 0, at).data().toString();
    return names;
}

// Whether the tree shows path chosen: its current row, selected.
bool shownChosen(const QTreeView* tree, const QString& path) {
    const QModelIndex row = shownRow(tree, path);
    return row.isValid() && tree->currentIndex() == row && tree->selectionModel()->isSelected(row);
}

bool shownNone(const QTreeView* tree) {
    return !tree->currentIndex().isValid() && !tree->selectionModel()->hasSelection();
}

void makeFiles(const QString& folder, const QStringList& names) {
    QVERIFY(vmtest::makeFolder(folder));
    for (const QString& name : names) QVERIFY(vmtest::writeFixture(folder + "/" + name, {}));
}

}  // namespace

class FolderTreeTest : public QObject {
    Q_OBJECT
private slots:
    void init() { QFile::remove(RegistrySetting::SettingsFilePath()); }

    // A volume mounted on a folder that the tree shows (a memory card put
    // in), unmounted and mounted again while the window is open: the tree
    // shows the folders of what is mounted there each time, without the
    // user closing the folder or the window, and the user can choose them.
    void aVolumeMountedUnderAShownFolderShowsItsFolders_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("source");  // the source tree, or the destination's
        for (const char* window : {"batch", "conversion"})
            for (bool source : {true, false})
                QTest::addRow("%s, %s", window, source ? "source" : "destination") << window << source;
    }
    void aVolumeMountedUnderAShownFolderShowsItsFolders() {
        QFETCH(QString, window);
        QFETCH(bool, source);
        SKIP_WITHOUT_PRIVATE_MOUNTS();
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        const QString mountPoint = dir.filePath("Karte"), below = mountPoint + "/leer";
        makeFiles(dir.filePath("Quelle"), {"IMG_0001.tif"});
        QVERIFY(vmtest::makeFolder(dir.filePath("Ziel")) && vmtest::makeFolder(below));
        batchtest::EitherWindow w(window, dir.filePath("Quelle"));
        w.chooseDestination(dir.filePath("Ziel"));
        QTreeView* tree = w.tree(source);
        // The user opens the folder, which shows what lies on the disk below.
        VM_WAIT_FOR(shownRow(tree, mountPoint).isValid(), vmtest::kSignMs,
                    "the tree did not show the mount point");
        tree->expand(shownRow(tree, mountPoint));
        VM_WAIT_FOR(shownBelow(tree, mountPoint) == QStringList{"leer"}, vmtest::kSignMs,
                    "the tree did not show the folder below the mount point");

        // Mounted, unmounted, mounted again: each time the user chooses the
        // folder the tree shows there.
        std::optional<batchtest::Volume> volume;
        const struct {
            bool mounted;
            const char* folder;
            const char* fault;
        } steps[] = {{true, "DCIM", "the tree did not show the folder of the mounted volume"},
                     {false, "leer", "the tree did not show the disk's folder once the volume was unmounted"},
                     {true, "Fotos", "the tree did not show the folder of the volume mounted again"}};
        for (const auto& step : steps) {
            const QString folder = mountPoint + "/" + step.folder;
            if (step.mounted) {
                volume.emplace(mountPoint);
                QVERIFY(volume->mounted());
                QVERIFY(vmtest::makeFolder(folder));
            } else {
                volume.reset();
            }
            VM_WAIT_FOR(shownBelow(tree, mountPoint) == QStringList{step.folder}, vmtest::kSignMs, step.fault);
            tree->setCurrentIndex(shownRow(tree, folder));
            QCOMPARE(w.path(source), folder);
            QVERIFY(shownChosen(tree, folder));
        }
        // A folder below it too.
        QVERIFY(vmtest::makeFolder(mountPoint + "/Fotos/2024"));
        tree->expand(shownRow(tree, mountPoint + "/Fotos"));
        VM_WAIT_FOR(shownBelow(tree, mountPoint + "/Fotos") == QStringList{"2024"}, vmtest::kSignMs,
                    "the tree did not show the folder within the volume's folder");
        tree->setCurrentIndex(shownRow(tree, mountPoint + "/Fotos/2024"));
        QCOMPARE(w.path(source), mountPoint + "/Fotos/2024");
    }

    // A chosen source or destination that goes and comes back is shown
    // chosen again (and the source's files listed again), however it came
    // back: a file stood in its place a while, or its volume was unmounted
    // and mounted again. A folder that another folder stands over (a bind
    // mount over the one above it) is gone while it does, even where the
    // other folder has one of the same name: the window shows none chosen,
    // lists nothing and Start names the folder and processes nothing.
    void aChosenFolderThatComesBackIsShownChosen_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("source");
        QTest::addColumn<QString>("how");  // "file in its place", "volume mounted again", "bind mount over its parent"
        for (const char* window : {"batch", "conversion"})
            for (bool source : {true, false})
                for (const char* how : {"file in its place", "volume mounted again", "bind mount over its parent"})
                    QTest::addRow("%s, %s, %s", window, source ? "source" : "destination", how)
                        << window << source << how;
    }
    void aChosenFolderThatComesBackIsShownChosen() {
        QFETCH(QString, window);
        QFETCH(bool, source);
        QFETCH(QString, how);
        if (how != "file in its place") SKIP_WITHOUT_PRIVATE_MOUNTS();
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        const QString parent = dir.filePath(how == "volume mounted again" ? "Karte" : "Reise");
        const QString chosen = parent + "/A", other = dir.filePath("Andere");
        const QString otherSource = dir.filePath("Quelle"), otherDestination = dir.filePath("Ziel");
        QVERIFY(vmtest::makeFolder(parent));
        std::optional<batchtest::Volume> volume;
        if (how == "volume mounted again") {
            volume.emplace(parent);
            QVERIFY(volume->mounted());
        }
        const QStringList files{"IMG_0001.tif", "IMG_0002.tif"};
        makeFiles(chosen, source ? files : QStringList());
        makeFiles(otherSource, {"IMG_0009.tif"});
        QVERIFY(vmtest::makeFolder(otherDestination));
        makeFiles(other + "/A", {"FREMD_0001.tif"});
        const QStringList otherBefore = batchtest::everythingIn(other + "/A");
        batchtest::EitherWindow w(window, source ? chosen : otherSource);
        w.chooseDestination(source ? otherDestination : chosen);
        QTreeView* tree = w.tree(source);
        VM_WAIT_FOR(shownChosen(tree, chosen), vmtest::kSignMs, "the tree did not show the folder chosen");
        if (source) QCOMPARE(batchtest::listedNames(w.list()), files);

        std::optional<BindMount> bind;
        if (how == "file in its place") {
            QVERIFY(QDir(chosen).removeRecursively());
            batchtest::writeGarbage(chosen);
        } else if (how == "volume mounted again") {
            volume.reset();
        } else {
            bind.emplace(other, parent);
            QVERIFY(bind->mounted());
        }
        VM_WAIT_FOR(shownNone(tree) && (!source || w.list()->count() == 0), vmtest::kSignMs,
                    "the window did not show the folder gone");
        QCOMPARE(w.path(source), chosen);
        if (how == "bind mount over its parent") {
            w.start();
            QCOMPARE(desk.boxes.shown.size(), 1);
            QVERIFY2(desk.boxes.shown[0].text.startsWith(
                         QString("Der gewählte %1 ist nicht mehr vorhanden:").arg(source ? "Quellordner" : "Zielordner") +
                         kCrLf + QDir::toNativeSeparators(chosen) + kCrLf),
                     qPrintable(desk.boxes.shown[0].text));
            QVERIFY(w.progressLog().isEmpty());
            QCOMPARE(batchtest::everythingIn(other + "/A"), otherBefore);
        }

        QStringList back = files;
        if (how == "file in its place") {
            QVERIFY(QFile::remove(chosen));
            back = QStringList{"IMG_0003.tif"};
            makeFiles(chosen, source ? back : QStringList());
        } else if (how == "volume mounted again") {
            volume.emplace(parent);
            QVERIFY(volume->mounted());
            back = QStringList{"IMG_0004.tif"};
            makeFiles(chosen, source ? back : QStringList());
        } else {
            bind.reset();
        }
        VM_WAIT_FOR(shownChosen(tree, chosen), vmtest::kSignMs,
                    "the tree did not show the folder that came back chosen");
        QCOMPARE(w.path(source), chosen);
        if (source)
            VM_WAIT_FOR(batchtest::listedNames(w.list()) == back, vmtest::kSignMs,
                        "the list did not show the files of the folder that came back");
    }
};

QTEST_MAIN(FolderTreeTest)
#include "folder_tree_test.moc"
