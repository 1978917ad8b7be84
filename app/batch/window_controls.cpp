#include "window_controls.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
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

FolderChooser::FolderChooser(QWidget* parent, const char* driveName, QRect driveGeometry,
                             const char* treeName, QRect treeGeometry) {
    drive = combo(parent, driveName, driveGeometry, volumeRoots(), nullptr, false);
    model_ = new QFileSystemModel(parent);
    model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    model_->setRootPath(QStringLiteral("/"));
    tree = control(new FolderTree(parent), treeName, treeGeometry);
    tree->setModel(model_);
    for (int c = 1; c < model_->columnCount(); ++c) tree->hideColumn(c);
    tree->header()->hide();
}

bool FolderChooser::choose(const QString& path) {
    if (!QFileInfo(path).isDir()) return false;
    path_ = QDir::cleanPath(path);
    const QModelIndex index = model_->index(path_);
    // A folder the user moved to in the tree stays where it is on screen;
    // one chosen otherwise is shown in the middle, and kept there while the
    // model fills in around it.
    const bool movedTo = tree->currentIndex() == index;
    tree->setCurrentIndex(index);
    followChosen_ = !movedTo;
    tree->scrollTo(index, movedTo ? QAbstractItemView::EnsureVisible : QAbstractItemView::PositionAtCenter);
    return true;
}

void FolderChooser::setShown(bool shown) {
    for (QWidget* w : {static_cast<QWidget*>(drive), static_cast<QWidget*>(tree)}) {
        w->setEnabled(shown);
        w->setVisible(shown);
    }
}

void FolderChooser::connectPicks(QObject* context, std::function<void(const QString&)> onPicked) {
    QComboBox* list = drive;
    QFileSystemModel* model = model_;
    QObject::connect(drive, &QComboBox::activated, context,
                     [list, onPicked] { onPicked(list->currentText()); });
    // The tree's current folder, whether reached by mouse or by keys; the
    // folder the window chose itself is already taken.
    QObject::connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, context,
                     [this, model, onPicked](const QModelIndex& index) {
                         if (!index.isValid()) return;
                         const QString picked = model->filePath(index);
                         if (picked != path_) onPicked(picked);
                     });
    // The model reads folders in the background and sorts them a moment
    // later, each time moving the rows above the chosen folder.
    const auto follow = [this] {
        if (followChosen_) tree->scrollTo(model_->index(path_), QAbstractItemView::PositionAtCenter);
    };
    QObject::connect(model_, &QFileSystemModel::directoryLoaded, context, follow);
    QObject::connect(model_, &QAbstractItemModel::layoutChanged, context, follow);
    // A tree the user scrolls stays where the user put it.
    QObject::connect(tree->verticalScrollBar(), &QAbstractSlider::actionTriggered, context,
                     [this] { followChosen_ = false; });
}

QStringList filesWithExtensions(const QString& folder, const QStringList& extensions) {
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
    names.removeIf([&](const QString& name) { return !Module2::HasAnyExtension(name, extensions); });
    return names;
}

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
