#include "window_controls.h"

#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QStorageInfo>
#include <QTreeView>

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

QTreeView* folderTree(QWidget* parent, const char* name, QRect geometry, QFileSystemModel*& model) {
    model = new QFileSystemModel(parent);
    model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    model->setRootPath(QStringLiteral("/"));
    auto* tree = control(new QTreeView(parent), name, geometry);
    tree->setModel(model);
    for (int c = 1; c < model->columnCount(); ++c) tree->hideColumn(c);
    tree->header()->hide();
    return tree;
}

QStringList volumeRoots() {
    QStringList roots{QDir::rootPath()};
    const QString home = QDir::homePath();
    if (!roots.contains(home)) roots << home;
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes())
        if (v.isValid() && v.isReady() && !roots.contains(v.rootPath())) roots << v.rootPath();
    return roots;
}

}  // namespace vm::batch
