#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "service.h"

class QFileDialog;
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

// The extension a filter offers, without the dot: the first "*.ext" of
// its patterns ("hdr" for ".hdr <Radiance RGBE> (*.hdr)"); empty for none.
QString filterSuffix(const QString& filter);

// A save dialog's answer as the user means it: a name without one of the
// offered extensions gets the extension of the filter in use, and a typed
// extension that only another filter offers chooses that filter (the first
// one offering it), so that the file is always named after its format.
FileDialogResult settleSaveChoice(const FileDialogRequest& request, FileDialogResult chosen);

class FileDialogs : public Replaceable<FileDialogs> {
public:
    virtual ~FileDialogs() = default;
    virtual FileDialogResult open(QWidget* owner, const FileDialogRequest& request) = 0;
    // The save dialog, its answer settled (settleSaveChoice). A settled
    // name of an existing file other than the one the dialog confirmed is
    // asked about first; No shows the dialog again.
    FileDialogResult save(QWidget* owner, const FileDialogRequest& request);
    static FileDialogs& platformDefault();

protected:
    // The dialog itself: the name as the user confirmed it and the filter in use.
    virtual FileDialogResult askSave(QWidget* owner, const FileDialogRequest& request) = 0;
};

// The platform's dialog for a request, set up but not yet shown; an open
// dialog returns every name the user typed, also those its filter hides.
// It opens at the size the user last left a dialog at, in this run or an
// earlier one (else one that shows every column of its detail list whole),
// within the screen, and writes sizes, types and dates in German.
// QtFileDialogs shows it modal and reads the choice of a confirmed one.
std::unique_ptr<QFileDialog> platformDialog(QWidget* owner, const FileDialogRequest& request, bool saving);
FileDialogResult confirmedChoice(const QFileDialog& dialog, const FileDialogRequest& request);

class QtFileDialogs : public FileDialogs {
public:
    FileDialogResult open(QWidget* owner, const FileDialogRequest& request) override;

protected:
    FileDialogResult askSave(QWidget* owner, const FileDialogRequest& request) override;
};

}  // namespace vm::platform
