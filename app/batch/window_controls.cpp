#include "window_controls.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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

#include "folder_tree.h"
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
    const std::optional<FolderPlace> place = folderPlace(path);
    if (!place) return false;
    path_ = QDir::cleanPath(path);
    place_ = place;
    chosenThere_ = true;
    if (model_) {
        showChosen(movedTo);
        followChosen();
    }
    return true;
}

bool FolderChooser::leadsToChosen() {
    if (watch_) {
        watch_->catchUp();
        chosenGoneOrBack();
    }
    if (followedBy_) followedBy_->catchUp();
    return chosenThere_ && place_ && folderPlace(path_) == place_;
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

void FolderChooser::showChosenOrNone() {
    if (!model_) return;
    if (chosenThere_ && !path_.isEmpty())
        showChosen(true);
    else
        clearTree();
}

void FolderChooser::showNone() {
    chosenThere_ = false;
    clearTree();
}

void FolderChooser::clearTree() {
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

void FolderChooser::followChosenFolder() {
    watch_ = std::make_unique<FolderWatch>([this] { chosenGoneOrBack(); });
    followChosen();
}

void FolderChooser::followChosen() {
    if (watch_ && model_ && !path_.isEmpty()) watch_->follow(path_, place_, {}, {});
}

void FolderChooser::chosenGoneOrBack() {
    const FolderChanges changes = watch_->take();
    if (changes.there) followed(*changes.there, changes.place);
}

void FolderChooser::followFolderOf(FolderFileList& list) {
    followedBy_ = &list;
    list.onFolderFollowed([this](const QString& folder, bool there, const std::optional<FolderPlace>& place) {
        if (folder == path_) followed(there, place);  // not a folder the list was pointed at otherwise
    });
}

// The follower's word on the chosen folder. Where it lies counts even where
// it stayed there: a folder made anew at its place at once is it come back,
// and the one Start checks the path against from then on.
void FolderChooser::followed(bool there, const std::optional<FolderPlace>& place) {
    if (there && place) place_ = place;
    if (there == chosenThere_) return;
    chosenThere_ = there;
    if (there)
        onPicked_(path_);
    else
        showNone();
}

void FolderChooser::openFolders() {
    if (model_) return;
    model_ = new FolderTreeModel(tree);
    // A folder the model takes out moves the tree's current row to a
    // neighbour; known before the tree hears of it (connected first), that
    // move is not taken for the user's.
    QObject::connect(model_, &QAbstractItemModel::rowsAboutToBeRemoved, context_,
                     [this] { rowsGoing_ = true; });
    QObject::connect(model_, &QAbstractItemModel::rowsRemoved, context_, [this] {
        rowsGoing_ = false;
        if (std::exchange(movedByRemoval_, false)) clearTree();
    });
    // The model may take the chosen folder out and put it in again when it
    // goes and comes back at once (made anew, moved back): while it is
    // there, it is shown chosen again.
    QObject::connect(model_, &QAbstractItemModel::rowsInserted, context_,
                     [this](const QModelIndex& parent, int first, int last) {
                         if (!chosenThere_ || tree->currentIndex().isValid()) return;
                         for (int row = first; row <= last; ++row)
                             if (model_->filePath(model_->index(row, 0, parent)) == path_) showChosen(false);
                     });
    tree->setModel(model_);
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
                         if (picked == path_ && chosenThere_) return;
                         movedInTree_ = true;
                         onPicked_(picked);
                         movedInTree_ = false;
                         // A row whose folder has gone (the tree has not read
                         // its parent again yet) is not taken: the tree shows
                         // the folder chosen, once the click has done its part.
                         if (path_ != picked || !chosenThere_)
                             QTimer::singleShot(0, context_, [this] { showChosenOrNone(); });
                     });
    // The model reads folders in the background, each time moving the rows
    // below the folders read.
    QObject::connect(model_, &FolderTreeModel::directoryLoaded, context_, [this] {
        if (followChosen_) tree->scrollTo(model_->index(path_), QAbstractItemView::PositionAtCenter);
    });
    // A volume plugged in is offered in the drive list too.
    QObject::connect(model_, &FolderTreeModel::volumesChanged, context_, [this] { listVolumes(); });
    listVolumes();
    if (!path_.isEmpty()) showChosen(false);
    followChosen();
}

void FolderChooser::listVolumes() {
    const QStringList roots = volumeRoots();
    QStringList listed;
    for (int i = 0; i < drive->count(); ++i) listed << drive->itemText(i);
    if (roots == listed) return;
    const QString current = drive->currentText();
    const QSignalBlocker quiet(drive);
    drive->clear();
    drive->addItems(roots);
    drive->setCurrentIndex(std::max(0, int(roots.indexOf(current))));
}

void FolderChooser::closeFolders() {
    if (!model_) return;
    if (watch_) watch_->stop();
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

QStringList namesIn(const QListWidget* list) {
    QStringList names;
    names.reserve(list->count());
    for (int i = 0; i < list->count(); ++i) names << list->item(i)->text();
    return names;
}

}  // namespace

FolderFileList::FolderFileList(FileNameList* list, std::function<QStringList()> extensions)
    : QObject(list), list_(list), extensions_(std::move(extensions)) {
    watch_ = std::make_unique<FolderWatch>([this] { changesWaiting(); });
    changes_ = new QTimer(this);
    changes_->setSingleShot(true);
    connect(changes_, &QTimer::timeout, this, &FolderFileList::takeChanges);
    windowWatch_ = std::make_unique<OpenAndClose>(list->window(), [this](bool opened) { watch(opened); });
    watch(list->window()->isVisible());
}

FolderFileList::~FolderFileList() = default;

void FolderFileList::show(const QString& folder) {
    changes_->stop();
    const bool sameFolder = folder == selectionFolder_;
    folder_ = folder;
    selectionFolder_ = folder;
    place_ = folderPlace(folder);
    folderThere_ = place_.has_value();
    const QStringList names = filesWithExtensions(folder, extensions_());
    fillFileList(list_, names, sameFolder);
    if (windowOpen_ && !folder_.isEmpty()) watch_->follow(folder_, place_, extensions_(), names);
}

void FolderFileList::watch(bool on) {
    windowOpen_ = on;
    changes_->stop();
    if (!on) {
        watch_->stop();
        return;
    }
    // What changed while the window was closed comes as the first changes.
    if (!folder_.isEmpty()) watch_->follow(folder_, place_, extensions_(), namesIn(list_));
}

// The first changes after a quiet while are taken at once, the others once
// per turn of the delay.
void FolderFileList::changesWaiting() {
    const qint64 since = sinceTaken_.isValid() ? sinceTaken_.elapsed() : kFollowDelayMs;
    if (since >= kFollowDelayMs)
        takeChanges();
    else if (!changes_->isActive())
        changes_->start(int(kFollowDelayMs - since));
}

// The names that came or went go into the list or out of it where they
// stand in its order; the others keep their place and selection.
void FolderFileList::takeChanges() {
    sinceTaken_.start();
    const FolderChanges changes = watch_->take();
    {
        const QSignalBlocker quiet(list_);
        for (auto c = changes.names.constBegin(); c != changes.names.constEnd(); ++c) {
            int low = 0, high = list_->count();
            while (low < high) {
                const int mid = (low + high) / 2;
                if (fileNameBefore(list_->item(mid)->text(), c.key()))
                    low = mid + 1;
                else
                    high = mid;
            }
            const bool listed = low < list_->count() && list_->item(low)->text() == c.key();
            if (c.value() && !listed)
                list_->insertName(low, c.key());
            else if (!c.value() && listed)
                delete list_->takeItem(low);
        }
    }
    if (!changes.there) return;
    folderThere_ = *changes.there;
    if (folderThere_ && changes.place) place_ = changes.place;
    if (followed_) followed_(folder_, folderThere_, changes.place);
}

void FolderFileList::catchUp() {
    if (!windowOpen_ || folder_.isEmpty()) return;
    watch_->catchUp();
    takeChanges();
}

namespace {

bool chosenFolderThere(QWidget* owner, FolderChooser& folder, const QString& which) {
    if (folder.leadsToChosen()) return true;
    informationBox(owner, QStringLiteral("Der gewählte %1 ist nicht mehr vorhanden:").arg(which) + kCrLf +
                              QDir::toNativeSeparators(folder.path()) + kCrLf + kCrLf +
                              QStringLiteral("Es wurde nichts verarbeitet. Bitte wählen Sie einen Ordner."));
    return false;
}

}  // namespace

bool sourceFolderThere(QWidget* owner, FolderChooser& folder) {
    return chosenFolderThere(owner, folder, QStringLiteral("Quellordner"));
}

bool destinationFolderThere(QWidget* owner, FolderChooser& folder) {
    return chosenFolderThere(owner, folder, QStringLiteral("Zielordner"));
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
