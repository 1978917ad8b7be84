#pragma once
// Building blocks of the batch and conversion windows: named controls at a
// fixed place, the drive and folder lists, and the volumes a drive list
// offers on this platform.
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QFileSystemModel;
class QLabel;
class QTreeView;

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
// A folder tree showing folders only, rooted at the file system's root.
QTreeView* folderTree(QWidget* parent, const char* name, QRect geometry, QFileSystemModel*& model);
// The drive list's entries: the root, the home folder and the mounted volumes.
QStringList volumeRoots();

}  // namespace vm::batch
