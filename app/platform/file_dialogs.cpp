#include "file_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QPointer>

namespace vm::platform {

FileDialogs& FileDialogs::platformDefault() {
    static QtFileDialogs dialogs;
    return dialogs;
}

namespace {

FileDialogResult run(QWidget* owner, const FileDialogRequest& request, bool saving) {
    QFileDialog dialog(owner, request.title);
    dialog.setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(saving
                           ? QFileDialog::AnyFile
                           : (request.multiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile));
    if (!request.folder.isEmpty()) dialog.setDirectory(request.folder);
    if (!request.filters.isEmpty()) {
        dialog.setNameFilters(request.filters);
        const int index = request.filterIndex - 1;
        if (index >= 0 && index < request.filters.size()) dialog.selectNameFilter(request.filters.at(index));
    }
    if (!request.defaultSuffix.isEmpty()) dialog.setDefaultSuffix(request.defaultSuffix);
    if (!request.fileName.isEmpty()) dialog.selectFile(request.fileName);
    QPointer<QWidget> panel = request.panel;
    if (panel || request.selectionChanged) {
        // Only Qt's own dialog can carry a panel and report the selection.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()); grid && panel)
            grid->addWidget(panel, grid->rowCount(), 0, 1, grid->columnCount());
        if (request.selectionChanged)
            QObject::connect(&dialog, &QFileDialog::currentChanged, &dialog, request.selectionChanged);
    }

    FileDialogResult result;
    const int outcome = dialog.exec();
    if (panel) {
        panel->hide();
        panel->setParent(nullptr);  // the panel outlives the dialog
    }
    if (outcome != QDialog::Accepted) return result;
    result.accepted = true;
    for (const QString& path : dialog.selectedFiles()) result.paths << QDir::toNativeSeparators(path);
    const int chosen = request.filters.indexOf(dialog.selectedNameFilter());
    result.filterIndex = chosen >= 0 ? chosen + 1 : request.filterIndex;
    return result;
}

}  // namespace

FileDialogResult QtFileDialogs::open(QWidget* owner, const FileDialogRequest& request) {
    return run(owner, request, false);
}

FileDialogResult QtFileDialogs::save(QWidget* owner, const FileDialogRequest& request) {
    return run(owner, request, true);
}

}  // namespace vm::platform
