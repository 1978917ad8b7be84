#pragma once
// Building blocks of the batch and conversion windows: named controls at a
// fixed place, the drive and folder lists, and the volumes a drive list
// offers on this platform.
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTreeView>
#include <QWidget>
#include <functional>
#include <memory>

class QComboBox;
class QFileSystemWatcher;
class QFileSystemModel;
class QLabel;
class QListWidget;
class QPushButton;

namespace vm::batch {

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
    // Takes the folder and shows it in the tree; false (and nothing changed)
    // when it is none.
    bool choose(const QString& path);
    void setShown(bool shown);
    // Hands the folder the user picks in the drive list or moves to in the
    // tree (mouse or keys) to onPicked; and keeps a folder chosen otherwise
    // in view while the model reads and sorts the folders around it, until
    // the user scrolls the tree or moves in it. From here on the folders are
    // read afresh each time the window opens, and let go when it closes.
    void connectPicks(QObject* context, std::function<void(const QString&)> onPicked);

private:
    void openFolders();
    void closeFolders();
    void showChosen(bool movedTo);

    QFileSystemModel* model_ = nullptr;  // while the window is open
    QString path_;
    bool followChosen_ = false;
    bool movedInTree_ = false;  // the folder at hand is the one the user moved to in the tree
    QObject* context_ = nullptr;
    std::function<void(const QString&)> onPicked_;
    std::unique_ptr<QObject> windowWatch_;  // opens and closes the folders with the window
};

// A window's list of the files of one folder: read afresh whenever it is
// pointed at a folder and, while the window is open, whenever files come
// or go in that folder, as the folder tree follows its folders; a closed
// window watches nothing. It belongs to the list.
class FolderFileList : public QObject {
public:
    // names: the file names the list shows of a folder, in its order.
    FolderFileList(QListWidget* list, std::function<QStringList(const QString& folder)> names);
    ~FolderFileList() override;

    // Lists the folder. A list shown again for the folder it shows keeps
    // the selection of the names still there; any other starts unselected.
    void show(const QString& folder);
    // The next list starts unselected, whichever folder it shows.
    void forget() { selectionFolder_.clear(); }

private:
    void watch(bool on);

    QListWidget* list_;
    std::function<QStringList(const QString&)> names_;
    QString folder_;
    QString selectionFolder_;                      // the folder whose selection the list holds
    std::unique_ptr<QFileSystemWatcher> watcher_;  // while the window is open
    std::unique_ptr<QObject> windowWatch_;
};

// The names of a folder's readable files that have one of the extensions
// (lower case, no dots; in any case in the folder), sorted by name without
// regard to case.
QStringList filesWithExtensions(const QString& folder, const QStringList& extensions);

// A folder remembered from an earlier run that can be offered again: it
// still exists and is not a drive root.
bool isRestorableFolder(const QString& path);

// Start and Cancel while idle, Stop in their place while a run works.
void showRunButtons(QPushButton* start, QPushButton* cancel, QPushButton* stop, bool running);

}  // namespace vm::batch
