#include "window_controls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFileSystemWatcher>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QSignalBlocker>
#include <QStorageInfo>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <utility>

#include "frame/helpers.h"
#include "frame/notice_boxes.h"

namespace vm::batch {

QComboBox* combo(QWidget* parent, const char* name, QRect geometry, const QStringList& items, const char* tip,
                 bool editable) {
    auto* c = control(new QComboBox(parent), name, geometry, tip);
    c->setEditable(editable);
    if (editable) c->setInsertPolicy(QComboBox::NoInsert);
    c->addItems(items);
    return c;
}

QLabel* label(QWidget* parent, const QString& text, QRect geometry) {
    auto* l = new QLabel(text, parent);
    l->setGeometry(geometry);
    return l;
}

QStringList volumeRoots() {
    QStringList roots{QDir::rootPath()};
    const QString home = QDir::homePath();
    if (!roots.contains(home)) roots << home;
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes())
        if (v.isValid() && v.isReady() && !roots.contains(v.rootPath())) roots << v.rootPath();
    return roots;
}

void FolderTree::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter || (event->modifiers() & ~Qt::KeypadModifier) || !currentIndex().isValid()) {
        QTreeView::keyPressEvent(event);
        return;
    }
    setExpanded(currentIndex(), !isExpanded(currentIndex()));
    event->accept();
}

namespace {

// Reports a window's opening and closing, not the desktop's minimising and
// restoring it.
class OpenAndClose : public QObject {
public:
    OpenAndClose(QWidget* window, std::function<void(bool opened)> changed) : changed_(std::move(changed)) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        const bool shown = event->type() == QEvent::Show, hidden = event->type() == QEvent::Hide;
        if ((shown || hidden) && !event->spontaneous()) changed_(shown);
        return false;
    }

private:
    std::function<void(bool)> changed_;
};

}  // namespace

FolderChooser::FolderChooser(QWidget* parent, const char* driveName, QRect driveGeometry,
                             const char* treeName, QRect treeGeometry) {
    drive = combo(parent, driveName, driveGeometry, volumeRoots(), nullptr, false);
    tree = control(new FolderTree(parent), treeName, treeGeometry);
    tree->header()->hide();
}

FolderChooser::FolderChooser(FolderChooser&&) noexcept = default;
FolderChooser& FolderChooser::operator=(FolderChooser&&) noexcept = default;
FolderChooser::~FolderChooser() = default;

bool FolderChooser::choose(const QString& path) {
    const bool movedTo = std::exchange(movedInTree_, false);
    if (!QFileInfo(path).isDir()) return false;
    path_ = QDir::cleanPath(path);
    if (model_) showChosen(movedTo);
    return true;
}

void FolderChooser::showChosen(bool movedTo) {
    const QModelIndex index = model_->index(path_);
    // A folder the user moved to in the tree stays where it is on screen;
    // one chosen otherwise is shown in the middle, and kept there while the
    // model fills in around it.
    tree->setCurrentIndex(index);
    followChosen_ = !movedTo;
    tree->scrollTo(index, movedTo ? QAbstractItemView::EnsureVisible : QAbstractItemView::PositionAtCenter);
}

void FolderChooser::showNone() {
    followChosen_ = false;
    if (model_) tree->selectionModel()->clear();
}

void FolderChooser::setShown(bool shown) {
    for (QWidget* w : {static_cast<QWidget*>(drive), static_cast<QWidget*>(tree)}) {
        w->setEnabled(shown);
        w->setVisible(shown);
    }
}

void FolderChooser::connectPicks(QObject* context, std::function<void(const QString&)> onPicked) {
    context_ = context;
    onPicked_ = std::move(onPicked);
    QComboBox* list = drive;
    QObject::connect(drive, &QComboBox::activated, context, [this, list] { onPicked_(list->currentText()); });
    // A tree the user scrolls stays where the user put it.
    QObject::connect(tree->verticalScrollBar(), &QAbstractSlider::actionTriggered, context,
                     [this] { followChosen_ = false; });
    // A folder model watches every folder it has read, and reads it again
    // at each change; folders that other programs change all the time kept
    // a closed window busy.
    windowWatch_ = std::make_unique<OpenAndClose>(tree->window(), [this](bool opened) {
        if (opened)
            openFolders();
        else
            closeFolders();
    });
    if (tree->window()->isVisible()) openFolders();
}

void FolderChooser::followFolderOf(FolderFileList& list) {
    list.onFolderGoneOrBack([this](const QString& folder, bool there) {
        if (folder != path_) return;  // a folder the list was pointed at otherwise
        if (there)
            onPicked_(folder);
        else
            showNone();
    });
}

namespace {

// The tree shows folders only, yet its model reads every file of the
// folders it shows, again at each change, and by default looks each one's
// kind up in the MIME database on the window's thread: a folder into which
// photographs arrive kept the window busy. Folders get the platform's
// folder icon; nothing is looked up.
class FolderIcons : public QFileIconProvider {
public:
    QIcon icon(const QFileInfo& info) const override { return info.isDir() ? folder_ : QIcon(); }
    QString type(const QFileInfo& info) const override {
        return info.isDir() ? QStringLiteral("Folder") : QStringLiteral("File");
    }

private:
    QIcon folder_ = QFileIconProvider::icon(QFileIconProvider::Folder);
};

}  // namespace

void FolderChooser::openFolders() {
    if (model_) return;
    static FolderIcons icons;
    model_ = new QFileSystemModel(tree);
    model_->setIconProvider(&icons);
    model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    // A folder the model takes out moves the tree's current row to a
    // neighbour; known before the tree hears of it (connected first), that
    // move is not taken for the user's.
    QObject::connect(model_, &QAbstractItemModel::rowsAboutToBeRemoved, context_,
                     [this] { rowsGoing_ = true; });
    QObject::connect(model_, &QAbstractItemModel::rowsRemoved, context_, [this] {
        rowsGoing_ = false;
        if (std::exchange(movedByRemoval_, false)) showNone();
    });
    model_->setRootPath(QStringLiteral("/"));
    tree->setModel(model_);
    for (int c = 1; c < model_->columnCount(); ++c) tree->hideColumn(c);
    // The tree's current folder, whether reached by mouse or by keys; the
    // folder the window chose itself is already taken.
    QObject::connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, context_,
                     [this](const QModelIndex& index) {
                         if (!index.isValid() || !model_) return;
                         if (rowsGoing_) {
                             movedByRemoval_ = true;
                             return;
                         }
                         const QString picked = model_->filePath(index);
                         if (picked == path_) return;
                         movedInTree_ = true;
                         onPicked_(picked);
                         movedInTree_ = false;
                     });
    // The model reads folders in the background and sorts them a moment
    // later, each time moving the rows above the chosen folder.
    const auto follow = [this] {
        if (followChosen_) tree->scrollTo(model_->index(path_), QAbstractItemView::PositionAtCenter);
    };
    QObject::connect(model_, &QFileSystemModel::directoryLoaded, context_, follow);
    QObject::connect(model_, &QAbstractItemModel::layoutChanged, context_, follow);
    if (!path_.isEmpty()) showChosen(false);
}

void FolderChooser::closeFolders() {
    if (!model_) return;
    QItemSelectionModel* selection = tree->selectionModel();
    tree->setModel(nullptr);
    delete selection;
    delete model_;
    model_ = nullptr;
    rowsGoing_ = movedByRemoval_ = false;
}

void FileNameList::insertName(int row, const QString& name) {
    auto* item = new QListWidgetItem(name);
    insertItem(row, item);
    measure(item);
}

void FileNameList::setNames(const QStringList& names) {
    clear();
    addItems(names);
    for (int i = 0; i < count(); ++i) measure(item(i));
}

void FileNameList::changeEvent(QEvent* event) {
    QListWidget::changeEvent(event);
    if (event->type() != QEvent::FontChange && event->type() != QEvent::StyleChange) return;
    for (int i = 0; i < count(); ++i) {
        item(i)->setData(Qt::SizeHintRole, QVariant());
        measure(item(i));
    }
}

// As the list measures an item when it lays it out.
void FileNameList::measure(QListWidgetItem* item) {
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QModelIndex index = indexFromItem(item);
    item->setSizeHint(itemDelegateForIndex(index)->sizeHint(option, index));
}

namespace {

// Puts a folder's file names in the list, the list's items kept where they
// stay: a list that follows its folder keeps its place, its selection and
// the items already there, and only what came or went is added or taken
// out. A list of another folder starts afresh, unselected.
void fillFileList(FileNameList* list, const QStringList& names, bool sameFolder) {
    const QSignalBlocker quiet(list);
    if (!sameFolder) {
        list->setNames(names);
        return;
    }
    const QSet<QString> now(names.begin(), names.end());
    for (int i = list->count() - 1; i >= 0; --i)
        if (!now.contains(list->item(i)->text())) delete list->takeItem(i);
    // Both are in the folder's order, so the items that stay are in the
    // order of names.
    int row = 0;
    for (const QString& name : names) {
        if (row < list->count() && list->item(row)->text() == name) {
            ++row;
            continue;
        }
        list->insertName(row++, name);
    }
}

// The nearest folder above folder that is there.
QString nearestFolderAbove(const QString& folder) {
    QString path = QFileInfo(folder).path();
    while (!QFileInfo(path).isDir()) {
        const QString above = QFileInfo(path).path();
        if (above == path) break;
        path = above;
    }
    return path;
}

}  // namespace

FolderFileList::FolderFileList(FileNameList* list, std::function<QStringList()> extensions)
    : QObject(list), list_(list), extensions_(std::move(extensions)) {
    changes_ = new QTimer(this);
    changes_->setSingleShot(true);
    changes_->setInterval(kFollowDelayMs);
    connect(changes_, &QTimer::timeout, this, &FolderFileList::follow);
    windowWatch_ = std::make_unique<OpenAndClose>(list->window(), [this](bool opened) { watch(opened); });
    watch(list->window()->isVisible());
}

FolderFileList::~FolderFileList() = default;

void FolderFileList::show(const QString& folder) {
    read(folder, false);
}

void FolderFileList::read(const QString& folder, bool following) {
    changes_->stop();  // read now
    const bool sameFolder = folder == selectionFolder_;
    folder_ = folder;
    selectionFolder_ = folder;
    folderThere_ = !folder.isEmpty() && QFileInfo(folder).isDir();
    watchFolderAndAbove();
    // Following its folder, the list takes the files it shows as readable
    // still: only the new ones are asked.
    QSet<QString> listed;
    if (following && sameFolder)
        for (int i = 0; i < list_->count(); ++i) listed.insert(list_->item(i)->text());
    fillFileList(list_, filesWithExtensions(folder, extensions_(), listed), sameFolder);
}

void FolderFileList::watch(bool on) {
    if (!on) {
        changes_->stop();
        watcher_.reset();
        return;
    }
    if (watcher_) return;
    watcher_ = std::make_unique<QFileSystemWatcher>();
    // Every change of a burst lands here; the folder is read once it has passed.
    QObject::connect(watcher_.get(), &QFileSystemWatcher::directoryChanged, this,
                     [this](const QString& path) {
                         if (path != folder_) aboveChanged_ = true;
                         if (!changes_->isActive()) changes_->start();
                     });
    watchFolderAndAbove();
    // What changed while the window was closed is read once it is open.
    if (!folder_.isEmpty()) changes_->start();
}

// A folder moved away says nothing to its own watch, nor does one moved
// back or made anew under its name (its watch stays with the one that
// went): the folder above it tells of each.
void FolderFileList::watchFolderAndAbove() {
    if (!watcher_) return;
    const QStringList watched = watcher_->directories();
    QStringList wanted;
    if (!folder_.isEmpty()) {
        if (folderThere_) wanted << folder_;
        wanted << nearestFolderAbove(folder_);
    }
    for (const QString& path : watched)
        if (!wanted.contains(path) || (path == folder_ && aboveChanged_)) watcher_->removePath(path);
    aboveChanged_ = false;
    const QStringList still = watcher_->directories();
    for (const QString& path : wanted)
        if (!still.contains(path)) watcher_->addPath(path);
}

void FolderFileList::follow() {
    if (folder_.isEmpty()) return;
    const bool wasThere = folderThere_;
    read(folder_, true);
    if (folderThere_ != wasThere && goneOrBack_) goneOrBack_(folder_, folderThere_);
}

namespace {

// A file as QDir::Files lists it: a plain file, or a link to anything but a
// folder that is there (the batch then says why it cannot read a device).
bool listedAsFile(int inFolder, const dirent& entry) {
    unsigned char type = entry.d_type;
    struct stat file {};
    if (type == DT_UNKNOWN) {
        if (fstatat(inFolder, entry.d_name, &file, AT_SYMLINK_NOFOLLOW) != 0) return false;
        type = S_ISLNK(file.st_mode) ? DT_LNK : S_ISREG(file.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_REG) return true;
    return type == DT_LNK && fstatat(inFolder, entry.d_name, &file, 0) == 0 && !S_ISDIR(file.st_mode);
}

}  // namespace

// Read again and again while files arrive, so every file is looked at in
// the folder itself (a path from the root costs a walk down to it for each
// file): only the names with an extension asked for, as QDir lists files,
// readable ones that are not hidden, links to files included.
QStringList filesWithExtensions(const QString& folder, const QStringList& extensions,
                                const QSet<QString>& readable) {
    QStringList names;
    if (folder.isEmpty() || extensions.isEmpty()) return names;
    DIR* dir = opendir(QFile::encodeName(folder).constData());
    if (!dir) return names;
    const int inFolder = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const QString name = QFile::decodeName(entry->d_name);
        if (!Module2::HasAnyExtension(name, extensions)) continue;
        if (readable.contains(name)) {
            names << name;
            continue;
        }
        if (listedAsFile(inFolder, *entry) && faccessat(inFolder, entry->d_name, R_OK, 0) == 0) names << name;
    }
    closedir(dir);
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

bool sourceFolderThere(QWidget* owner, const QString& folder) {
    if (QFileInfo(folder).isDir()) return true;
    informationBox(owner, QStringLiteral("Der gewählte Quellordner ist nicht mehr vorhanden:") + kCrLf +
                              QDir::toNativeSeparators(folder) + kCrLf + kCrLf +
                              QStringLiteral("Es wurde nichts verarbeitet. Bitte wählen Sie einen Ordner."));
    return false;
}

bool isRestorableFolder(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isDir() && !QDir(path).isRoot();
}

void showRunButtons(QPushButton* start, QPushButton* cancel, QPushButton* stop, bool running) {
    stop->setEnabled(running);
    stop->setVisible(running);
    for (QPushButton* idle : {start, cancel}) {
        idle->setEnabled(!running);
        idle->setVisible(!running);
    }
}

}  // namespace vm::batch
