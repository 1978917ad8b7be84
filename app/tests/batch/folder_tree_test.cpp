// The folder trees and the chosen folders of the batch and the conversion
// window as the disks change under them: a volume mounted, unmounted and
// mounted again below a shown folder or over an open one, a chosen folder
// that goes and comes back (a file in its place, its volume mounted again,
// made anew at once) or that another folder hides (a bind mount over a
// folder above it), and the folder follower's looks raced by the disk and
// the window (held between what it saw and its use, held_follower.h). The
// program runs in a mount table of its own (tests/private_mounts.h),
// entered before anything starts a thread.
#include <sys/mount.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QRadioButton>
#include <QTreeView>
#include <QtTest>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>

#include "../fixture_files.h"
#include "batch_fixtures.h"
#include "either_window.h"
#include "frame/settings_store.h"
#include "hang_guard.h"
#include "held_follower.h"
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

// Photographs that the window's Start turns into results: a bracket for the
// batch window, a RAW file for the conversion window.
void makePhotographs(const QString& window, const QString& folder) {
    if (window == "batch") {
        batchtest::writeJpegSets(folder, 1);
        return;
    }
    QVERIFY(vmtest::makeFolder(folder));
    QVERIFY(vmtest::copyFixture(batchtest::colourChart(), folder + "/IMG_0001.dng"));
}

// Opens a shown folder's row in the tree, once the tree shows it.
void openRow(QTreeView* tree, const QString& folder) {
    VM_WAIT_FOR(shownRow(tree, folder).isValid(), vmtest::kSignMs,
                qPrintable("the tree did not show " + folder));
    tree->expand(shownRow(tree, folder));
}

// A table row for each window and each of its trees.
void addWindowAndTreeRows() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("source");  // the source tree, or the destination's
    for (const char* window : {"batch", "conversion"})
        for (bool source : {true, false})
            QTest::addRow("%s, %s", window, source ? "source" : "destination") << window << source;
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
    void aVolumeMountedUnderAShownFolderShowsItsFolders_data() { addWindowAndTreeRows(); }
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

    // A volume mounted over a folder that is open in the tree, beside an
    // open folder whose name sorts between the two (as bytes, "card 2",
    // "card-old", "card.1" and "card (2)" come between "card" and
    // "card/DCIM"): the tree shows the new volume's folders, not the ones
    // of the volume it hides.
    void aVolumeMountedOverAnOpenFolderReplacesItsFolders_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("source");
        QTest::addColumn<QString>("beside");
        for (const char* beside : {"card 2", "card-old", "card.1", "card (2)"})
            for (const char* window : {"batch", "conversion"})
                for (bool source : {true, false})
                    QTest::addRow("%s, %s, beside %s", window, source ? "source" : "destination", beside)
                        << window << source << beside;
    }
    void aVolumeMountedOverAnOpenFolderReplacesItsFolders() {
        QFETCH(QString, window);
        QFETCH(bool, source);
        QFETCH(QString, beside);
        SKIP_WITHOUT_PRIVATE_MOUNTS();
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        const QString disks = dir.filePath("d"), card = disks + "/card", besideCard = disks + "/" + beside;
        QVERIFY(vmtest::makeFolder(card) && vmtest::makeFolder(besideCard + "/X"));
        batchtest::Volume first(card);
        QVERIFY(first.mounted());
        QVERIFY(vmtest::makeFolder(card + "/DCIM/200BBB"));
        const QString second = dir.filePath("Zweite");
        QVERIFY(vmtest::makeFolder(second + "/DCIM/500CCC"));
        makeFiles(dir.filePath("Quelle"), {"IMG_0001.tif"});
        QVERIFY(vmtest::makeFolder(dir.filePath("Ziel")));
        batchtest::EitherWindow w(window, dir.filePath("Quelle"));
        w.chooseDestination(dir.filePath("Ziel"));
        QTreeView* tree = w.tree(source);
        for (const QString& folder : {disks, card, card + "/DCIM", besideCard}) openRow(tree, folder);
        VM_WAIT_FOR(shownBelow(tree, card + "/DCIM") == QStringList{"200BBB"} &&
                        shownBelow(tree, besideCard) == QStringList{"X"},
                    vmtest::kSignMs, "the tree did not show the open folders");

        BindMount over(second, card);
        QVERIFY(over.mounted());
        VM_WAIT_FOR(shownBelow(tree, card + "/DCIM") == QStringList{"500CCC"}, vmtest::kSignMs,
                    "the tree kept the folders of the volume that was mounted over");
        QCOMPARE(shownBelow(tree, besideCard), QStringList{"X"});
    }

    // An open folder moved away and another made in its place with folders
    // of the same names: the tree shows what the new folder holds, not what
    // the one that moved away holds.
    void aFolderMadeAnewInPlaceOfAnOpenOneShowsItsFolders() {
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        const QString card = dir.filePath("card");
        QVERIFY(vmtest::makeFolder(card + "/DCIM/200BBB"));
        makeFiles(dir.filePath("Quelle"), {"IMG_0001.tif"});
        batchtest::EitherWindow w("batch", dir.filePath("Quelle"));
        QTreeView* tree = w.tree(true);
        for (const QString& folder : {card, card + "/DCIM"}) openRow(tree, folder);
        VM_WAIT_FOR(shownBelow(tree, card + "/DCIM") == QStringList{"200BBB"}, vmtest::kSignMs,
                    "the tree did not show the open folders");

        QVERIFY(QDir().rename(card, dir.filePath("card.alt")));
        QVERIFY(vmtest::makeFolder(card + "/DCIM/500CCC"));
        VM_WAIT_FOR(shownBelow(tree, card + "/DCIM") == QStringList{"500CCC"}, vmtest::kSignMs,
                    "the tree kept the folders of the folder that moved away");
    }

    // A folder whose first read finds no folders in it shows no arrow to
    // open it; one with a folder shows it.
    void aFolderReadShowsWhetherItHoldsFolders_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("folders");
        QTest::newRow("empty") << "leer" << QStringList() << QStringList();
        QTest::newRow("files only") << "Dateien" << QStringList{"IMG_0001.tif", "IMG_0002.tif"}
                                    << QStringList();
        QTest::newRow("a folder") << "Ordner" << QStringList{"IMG_0001.tif"} << QStringList{"Unter"};
    }
    void aFolderReadShowsWhetherItHoldsFolders() {
        QFETCH(QString, name);
        QFETCH(QStringList, files);
        QFETCH(QStringList, folders);
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        const QString folder = dir.filePath(name);
        makeFiles(folder, files);
        for (const QString& below : folders) QVERIFY(vmtest::makeFolder(folder + "/" + below));
        makeFiles(dir.filePath("Quelle"), {"IMG_0009.tif"});
        batchtest::EitherWindow w("batch", dir.filePath("Quelle"));
        QTreeView* tree = w.tree(true);
        openRow(tree, folder);
        VM_WAIT_FOR(tree->model()->hasChildren(shownRow(tree, folder)) == !folders.isEmpty() &&
                        shownBelow(tree, folder) == folders,
                    vmtest::kSignMs, "the tree did not show what the folder holds once it read it");
    }

    // The chosen source or destination made anew at once, while the
    // folder's follower watches it or before its first look at it: removed
    // and made again (a script that empties the folder between runs), or a
    // new folder renamed over the emptied one (in one step, so that no look
    // of the follower can come between, and the new folder cannot have the
    // old one's inode). The window shows it chosen, and Start processes it.
    void aFolderMadeAnewAtOnceIsTheOneStartProcesses_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("source");  // the folder made anew: the source, or the destination
        QTest::addColumn<QString>("how");  // "removed and made anew", "renamed over"
        QTest::addColumn<bool>("beforeFirstLook");
        const struct {
            const char* how;
            bool beforeFirstLook;
        } whens[] = {{"removed and made anew", false}, {"renamed over", false}, {"renamed over", true}};
        for (const char* window : {"batch", "conversion"})
            for (bool source : {true, false})
                for (const auto& when : whens)
                    QTest::addRow("%s, %s, %s, %s", window, source ? "source" : "destination", when.how,
                                  when.beforeFirstLook ? "before the follower's first look" : "watched")
                        << window << source << when.how << when.beforeFirstLook;
    }
    void aFolderMadeAnewAtOnceIsTheOneStartProcesses() {
        QFETCH(QString, window);
        QFETCH(bool, source);
        QFETCH(QString, how);
        QFETCH(bool, beforeFirstLook);
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        const QString photographs = dir.filePath("Fotos"), destination = dir.filePath("Ziel");
        const QString chosen = source ? photographs : destination;
        makePhotographs(window, photographs);
        QVERIFY(vmtest::makeFolder(destination));
        batchtest::EitherWindow w(window, dir.path());
        std::optional<batchtest::HeldFollower> held;
        if (beforeFirstLook) held.emplace(vm::batch::FollowerStep::firstLook, chosen);
        w.chooseSource(photographs);
        w.chooseDestination(destination);
        if (held)
            VM_WAIT_FOR(held->reached(), vmtest::kSignMs,
                        "the follower did not come to its first look at the folder chosen");
        else
            VM_WAIT_FOR(batchtest::watchedByThisProcess(chosen), vmtest::kSignMs,
                        "the follower did not watch the folder chosen");

        const QString fresh = how == "renamed over" ? dir.filePath("Neu") : chosen;
        if (how == "renamed over") {
            for (const QString& name : batchtest::filesIn(chosen))
                QVERIFY(QFile::remove(chosen + "/" + name));
            QVERIFY(vmtest::makeFolder(fresh));
        } else {
            QVERIFY(QDir(chosen).removeRecursively());
        }
        if (source)
            makePhotographs(window, fresh);
        else
            QVERIFY(vmtest::makeFolder(fresh));
        if (how == "renamed over")
            QVERIFY2(
                std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(chosen).constData()) == 0,
                std::strerror(errno));
        if (held) held->release();
        VM_WAIT_FOR(shownChosen(w.tree(source), chosen), vmtest::kSignMs,
                    "the window did not show the folder made anew chosen");
        w.start();
        QVERIFY2(desk.boxes.shown.isEmpty(), qPrintable(desk.boxes.shown.value(0).text));
        QVERIFY2(!batchtest::filesIn(destination).isEmpty(), qPrintable(w.progressLog()));
        QVERIFY(shownChosen(w.tree(source), chosen));
    }

    // A folder chosen by its path while a read of the folder above it, begun
    // before, waits: the read does not take its row out, and the next one
    // shows it among the others.
    void aReadBegunBeforeAFolderWasChosenKeepsIt_data() { addWindowAndTreeRows(); }
    void aReadBegunBeforeAFolderWasChosenKeepsIt() {
        QFETCH(QString, window);
        QFETCH(bool, source);
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        const QString parent = dir.filePath("Reise"), late = parent + "/C";
        QVERIFY(vmtest::makeFolder(parent + "/A") && vmtest::makeFolder(dir.filePath("Quelle")));
        batchtest::EitherWindow w(window, source ? parent + "/A" : dir.filePath("Quelle"));
        if (!source) w.chooseDestination(parent + "/A");
        QTreeView* tree = w.tree(source);
        VM_WAIT_FOR(shownBelow(tree, parent) == QStringList{"A"}, vmtest::kSignMs,
                    "the tree did not show the folder's folders");
        bool lateRowTakenOut = false;
        QObject spying;  // goes first, with its connection
        QObject::connect(tree->model(), &QAbstractItemModel::rowsAboutToBeRemoved, &spying,
                         [&](const QModelIndex& above, int first, int last) {
                             for (int row = first; row <= last; ++row)
                                 if (tree->model()->index(row, 0, above) == shownRow(tree, late))
                                     lateRowTakenOut = true;
                         });

        batchtest::HeldFollower held(vm::batch::FollowerStep::folderRead, parent);
        QVERIFY(vmtest::makeFolder(parent + "/B"));
        VM_WAIT_FOR(held.reached(), vmtest::kSignMs, "the tree did not read the changed folder again");
        QVERIFY(vmtest::makeFolder(late));
        if (source)
            w.chooseSource(late);
        else
            w.chooseDestination(late);
        QVERIFY(shownChosen(tree, late));
        held.release();
        VM_WAIT_FOR(shownBelow(tree, parent).contains("B"), vmtest::kSignMs,
                    "the tree did not show the read begun before the folder was chosen");
        QVERIFY2(!lateRowTakenOut, "a read begun before the folder was chosen took its row out");
        QVERIFY(shownChosen(tree, late));
        VM_WAIT_FOR(shownBelow(tree, parent) == (QStringList{"A", "B", "C"}), vmtest::kSignMs,
                    "the tree did not read the folder chosen by its path with the others");
    }

    // A click on a row whose folder has gone, before the tree has read the
    // folder above it again: the folder chosen stays chosen, and the tree
    // shows it so, not the row clicked.
    void aRowWhoseFolderHasGoneIsNotChosen_data() { addWindowAndTreeRows(); }
    void aRowWhoseFolderHasGoneIsNotChosen() {
        QFETCH(QString, window);
        QFETCH(bool, source);
        ScriptedDesk desk;
        vmtest::TemporaryFolder dir;
        const QString parent = dir.filePath("Reise"), chosen = parent + "/A", gone = parent + "/B";
        QVERIFY(vmtest::makeFolder(chosen) && vmtest::makeFolder(gone) &&
                vmtest::makeFolder(dir.filePath("Quelle")));
        batchtest::EitherWindow w(window, source ? chosen : dir.filePath("Quelle"));
        if (!source) w.chooseDestination(chosen);
        QTreeView* tree = w.tree(source);
        VM_WAIT_FOR(shownBelow(tree, parent) == (QStringList{"A", "B"}), vmtest::kSignMs,
                    "the tree did not show the folder's folders");

        batchtest::HeldFollower held(vm::batch::FollowerStep::folderRead, parent);
        QVERIFY(QDir(gone).removeRecursively());
        VM_WAIT_FOR(held.reached(), vmtest::kSignMs, "the tree did not read the changed folder again");
        const QModelIndex row = shownRow(tree, gone);
        QVERIFY(row.isValid());
        tree->scrollTo(row);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(row).center());
        QCOMPARE(w.path(source), chosen);
        VM_WAIT_FOR(shownChosen(tree, chosen), vmtest::kSignMs,
                    "the tree showed a row chosen whose folder had gone");
        held.release();
        VM_WAIT_FOR(shownBelow(tree, parent) == QStringList{"A"}, vmtest::kSignMs,
                    "the tree did not take the gone folder out");
        QVERIFY(shownChosen(tree, chosen));
        QCOMPARE(w.path(source), chosen);
    }
};

QTEST_MAIN(FolderTreeTest)
#include "folder_tree_test.moc"
