#pragma once
#include <QString>
#include <QStringList>
#include <functional>

#include "service.h"

class QWidget;

namespace vm::platform {

// What an open or save dialog is asked to show. Filters are Qt name filters
// ("JPEG (*.jpg *.jpeg)"); filterIndex is 1-based like the dialogs' callers count.
struct FileDialogRequest {
    QString title;
    QString folder;
    QString fileName;
    QStringList filters;
    int filterIndex = 1;
    QString defaultSuffix;
    bool multiSelect = false;
    // Open dialogs: a panel shown below the file list while the dialog runs
    // (it stays the caller's), and what to do when the file under the
    // cursor changes (its full path).
    QWidget* panel = nullptr;
    std::function<void(const QString& path)> selectionChanged;
};

struct FileDialogResult {
    bool accepted = false;
    QStringList paths;    // full paths, in the order chosen
    int filterIndex = 1;  // the filter in use when the user confirmed
};

class FileDialogs : public Replaceable<FileDialogs> {
public:
    virtual ~FileDialogs() = default;
    virtual FileDialogResult open(QWidget* owner, const FileDialogRequest& request) = 0;
    virtual FileDialogResult save(QWidget* owner, const FileDialogRequest& request) = 0;
    static FileDialogs& platformDefault();
};

class QtFileDialogs : public FileDialogs {
public:
    FileDialogResult open(QWidget* owner, const FileDialogRequest& request) override;
    FileDialogResult save(QWidget* owner, const FileDialogRequest& request) override;
};

}  // namespace vm::platform
