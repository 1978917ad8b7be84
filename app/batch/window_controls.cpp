#include "window_controls.h"

#include <QComboBox>
#include <QDir>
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
#include <QTreeView>
#include <utility>

#include "frame/helpers.h"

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

void FolderChooser::openFolders() {
    if (model_) return;
    model_ = new QFileSystemModel(tree);
    model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    model_->setRootPath(QStringLiteral("/"));
    tree->setModel(model_);
    for (int c = 1; c < model_->columnCount(); ++c) tree->hideColumn(c);
    // The tree's current folder, whether reached by mouse or by keys; the
    // folder the window chose itself is already taken.
    QObject::connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, context_,
                     [this](const QModelIndex& index) {
                         if (!index.isValid() || !model_) return;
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
}

namespace {

// Puts a folder's file names in the list. A list re-read for the folder it
// shows keeps the selection of the names still there; any other starts
// unselected.
void refillFileList(QListWidget* list, const QStringList& names, bool sameFolder) {
    QSet<QString> selected;
    if (sameFolder)
        for (const QListWidgetItem* item : list->selectedItems()) selected.insert(item->text());
    const QSignalBlocker quiet(list);
    list->clear();
    list->addItems(names);
    for (int i = 0; i < list->count() && !selected.isEmpty(); ++i)
        if (selected.contains(list->item(i)->text())) list->item(i)->setSelected(true);
}

}  // namespace

FolderFileList::FolderFileList(QListWidget* list, std::function<QStringList(const QString&)> names)
    : QObject(list), list_(list), names_(std::move(names)) {
    windowWatch_ = std::make_unique<OpenAndClose>(list->window(), [this](bool opened) { watch(opened); });
    watch(list->window()->isVisible());
}

FolderFileList::~FolderFileList() = default;

void FolderFileList::show(const QString& folder) {
    const bool sameFolder = folder == selectionFolder_;
    if (watcher_ && folder != folder_) {
        if (!folder_.isEmpty()) watcher_->removePath(folder_);
        if (!folder.isEmpty()) watcher_->addPath(folder);
    }
    folder_ = folder;
    selectionFolder_ = folder;
    refillFileList(list_, names_(folder), sameFolder);
}

void FolderFileList::watch(bool on) {
    if (!on) {
        watcher_.reset();
        return;
    }
    if (watcher_) return;
    watcher_ = std::make_unique<QFileSystemWatcher>();
    if (!folder_.isEmpty()) watcher_->addPath(folder_);
    QObject::connect(watcher_.get(), &QFileSystemWatcher::directoryChanged, this,
                     [this](const QString& folder) {
                         if (folder == folder_) show(folder_);
                     });
}

QStringList filesWithExtensions(const QString& folder, const QStringList& extensions) {
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
    names.removeIf([&](const QString& name) { return !Module2::HasAnyExtension(name, extensions); });
    return names;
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
