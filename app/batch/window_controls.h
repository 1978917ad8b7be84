#pragma once
// Building blocks of the batch and conversion windows: named controls at a
// fixed place, the drive and folder lists, and the volumes a drive list
// offers on this platform.
#include <QElapsedTimer>
#include <QListWidget>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTreeView>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "folder_watch.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTimer;

namespace vm::batch {

class FolderTreeModel;

template <class W>
W* control(W* w, const char* name, QRect geometry, const char* tip = nullptr) {
    w->setObjectName(QLatin1String(name));
    w->setGeometry(geometry);
    if (tip) w->setToolTip(QString::fromUtf8(tip));
    return w;
}

// An editable combo never adds typed texts to its items.
QComboBox* combo(QWidget* parent, const char* name, QRect geometry, const QStringList& items, const char* tip,
                 bool editable = true);
QLabel* label(QWidget* parent, const QString& text, QRect geometry);
// The drive list's entries: the root, the home folder and the mounted volumes.
QStringList volumeRoots();

// A tree of folders in which Return opens or closes the current folder, as
// a double click does, instead of passing on to the window's default button.
class FolderTree : public QTreeView {
public:
    using QTreeView::QTreeView;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class FolderFileList;

// A list of file names that measures each name once, as it comes. A list
// lays all its items out anew after every change, and measured every name
// again (its text shaped) each time: at every turn of a busy folder.
class FileNameList : public QListWidget {
public:
    using QListWidget::QListWidget;

    // Puts name at row, or the names in place of all items.
    void insertName(int row, const QString& name);
    void setNames(const QStringList& names);

protected:
    void changeEvent(QEvent* event) override;  // another font or style: measured again

private:
    void measure(QListWidgetItem* item);
};

// A drive list above a tree of folders, and the folder chosen in them. A
// plain value: the window keeps it as a member and connects it once it is
// in place. The tree reads its folders, and watches them for changes, only
// while its window is open: a closed window leaves the folders alone.
class FolderChooser {
public:
    FolderChooser() = default;
    FolderChooser(QWidget* parent, const char* driveName, QRect driveGeometry, const char* treeName,
                  QRect treeGeometry);
    FolderChooser(FolderChooser&&) noexcept;
    FolderChooser& operator=(FolderChooser&&) noexcept;
    ~FolderChooser();

    QComboBox* drive = nullptr;
    QTreeView* tree = nullptr;

    const QString& path() const { return path_; }
    // Whether the path still leads to the folder chosen, once what the
    // folder's follower saw until now is taken in: a folder moved away, an
    // unmounted volume's empty mount point or a link turned elsewhere is
    // not it; one made anew in its place is, even a moment ago.
    bool leadsToChosen();
    // Takes the folder and shows it in the tree; false (and nothing changed)
    // when it is none.
    bool choose(const QString& path);
    // Shows no folder chosen in the tree (the one chosen has gone); path()
    // still names it.
    void showNone();
    void setShown(bool shown);
    // Hands the folder the user picks in the drive list or moves to in the
    // tree (mouse or keys) to onPicked; and keeps a folder chosen otherwise
    // in view while the model reads and sorts the folders around it, until
    // the user scrolls the tree or moves in it. When the chosen folder goes,
    // the tree's move to a neighbour is no pick: no folder is shown chosen.
    // From here on the folders are read afresh each time the window opens,
    // and let go when it closes.
    void connectPicks(QObject* context, std::function<void(const QString&)> onPicked);
    // Follows the chosen folder as the list of its files sees it: gone, no
    // folder is shown chosen; back, it is picked again (onPicked). After
    // connectPicks.
    void followFolderOf(FolderFileList& list);
    // Follows the chosen folder itself in the same way while the window is
    // open. After connectPicks.
    void followChosenFolder();

private:
    void openFolders();
    void closeFolders();
    void showChosen(bool movedTo);
    void showChosenOrNone();
    void clearTree();
    void followChosen();
    void chosenGoneOrBack();
    void followed(bool there, const std::optional<FolderPlace>& place);
    void listVolumes();

    FolderTreeModel* model_ = nullptr;  // while the window is open
    QString path_;
    std::optional<FolderPlace> place_;    // where the chosen folder lies, as chosen or as last followed
    std::unique_ptr<FolderWatch> watch_;  // while the window is open, where it follows its folder
    FolderFileList* followedBy_ = nullptr;  // the list that follows the folder, where one does
    bool chosenThere_ = false;  // as the folder's follower last saw it
    bool followChosen_ = false;
    bool movedInTree_ = false;  // the folder at hand is the one the user moved to in the tree
    bool rowsGoing_ = false;    // the model takes folders out of the tree
    bool movedByRemoval_ = false;
    QObject* context_ = nullptr;
    std::function<void(const QString&)> onPicked_;
    std::unique_ptr<QObject> windowWatch_;  // opens and closes the folders with the window
};

// A window's list of the files of one folder: read afresh whenever it is
// pointed at a folder and, while the window is open, following the files
// that come or go in that folder (FolderWatch, beside the window's thread)
// and the folder's going and return (moved, unmounted or made anew); a
// closed window watches nothing. It belongs to the list.
class FolderFileList : public QObject {
public:
    // extensions: those of the files the list shows (filesWithExtensions).
    FolderFileList(FileNameList* list, std::function<QStringList()> extensions);
    ~FolderFileList() override;

    // Lists the folder. A list shown again for the folder it shows keeps
    // the selection of the names still there; any other starts unselected.
    void show(const QString& folder);
    // The next list starts unselected, whichever folder it shows.
    void forget() { selectionFolder_.clear(); }
    // Tells followed, while the window is open and after the list follows
    // it, whether the folder listed is there and where it lies, each time
    // the follower looked at it: it went, came back, or a folder made anew
    // at its place is it come back.
    using Followed =
        std::function<void(const QString& folder, bool there, const std::optional<FolderPlace>& place)>;
    void onFolderFollowed(Followed followed) { followed_ = std::move(followed); }
    // Takes in what the follower saw until now.
    void catchUp();

    // A busy folder's changes reach the list at most this often, the first
    // of a burst at once: the list lays itself out once per turn, not once
    // per file.
    static constexpr int kFollowDelayMs = 250;

private:
    void watch(bool on);
    void changesWaiting();
    void takeChanges();

    FileNameList* list_;
    std::function<QStringList()> extensions_;
    Followed followed_;
    QString folder_;
    std::optional<FolderPlace> place_;  // where the folder lies, as listed or as last followed
    bool folderThere_ = false;
    QString selectionFolder_;  // the folder whose selection the list holds
    bool windowOpen_ = false;
    std::unique_ptr<FolderWatch> watch_;
    QElapsedTimer sinceTaken_;
    QTimer* changes_ = nullptr;  // the next turn of a busy folder's changes
    std::unique_ptr<QObject> windowWatch_;
};

// Start's checks of the source and the destination folder: false, after a
// box naming it, when the path no longer leads to the folder chosen.
bool sourceFolderThere(QWidget* owner, FolderChooser& folder);
bool destinationFolderThere(QWidget* owner, FolderChooser& folder);

// A folder remembered from an earlier run that can be offered again: it
// still exists and is not a drive root.
bool isRestorableFolder(const QString& path);

// Start and Cancel while idle, Stop in their place while a run works.
void showRunButtons(QPushButton* start, QPushButton* cancel, QPushButton* stop, bool running);

}  // namespace vm::batch
