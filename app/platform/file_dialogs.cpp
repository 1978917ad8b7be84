#include "file_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QPointer>
#include <QRegularExpression>

#include "message_box.h"

namespace vm::platform {

FileDialogs& FileDialogs::platformDefault() {
    static QtFileDialogs dialogs;
    return dialogs;
}

QString filterSuffix(const QString& filter) {
    static const QRegularExpression pattern(QStringLiteral("\\*\\.([A-Za-z0-9]+)"));
    const qsizetype open = filter.lastIndexOf(u'(');
    const QRegularExpressionMatch match = pattern.match(filter, open < 0 ? 0 : open);
    return match.hasMatch() ? match.captured(1).toLower() : QString();
}

namespace {

// The other common spellings of an extension the dialogs offer.
QString usualSpelling(const QString& suffix) {
    const QString s = suffix.toLower();
    if (s == QLatin1String("jpeg") || s == QLatin1String("jpe")) return QStringLiteral("jpg");
    if (s == QLatin1String("tiff")) return QStringLiteral("tif");
    return s;
}

}  // namespace

FileDialogResult settleSaveChoice(const FileDialogRequest& request, FileDialogResult chosen) {
    if (!chosen.accepted || chosen.paths.isEmpty() || request.filters.isEmpty()) return chosen;
    if (chosen.filterIndex < 1 || chosen.filterIndex > request.filters.size()) chosen.filterIndex = 1;
    QString& path = chosen.paths.first();
    const QString typed = usualSpelling(QFileInfo(path).suffix());
    if (typed.isEmpty() || typed != filterSuffix(request.filters.at(chosen.filterIndex - 1))) {
        qsizetype other = -1;
        for (qsizetype i = 0; i < request.filters.size() && other < 0 && !typed.isEmpty(); ++i)
            if (filterSuffix(request.filters.at(i)) == typed) other = i;
        if (other >= 0) {
            chosen.filterIndex = int(other) + 1;
        } else {
            const QString suffix = filterSuffix(request.filters.at(chosen.filterIndex - 1));
            if (!suffix.isEmpty()) path += u'.' + suffix;
        }
    }
    return chosen;
}

FileDialogResult FileDialogs::save(QWidget* owner, const FileDialogRequest& request) {
    FileDialogRequest again = request;
    for (;;) {
        const FileDialogResult asked = askSave(owner, again);
        const FileDialogResult settled = settleSaveChoice(again, asked);
        if (!settled.accepted || settled.paths == asked.paths || !QFileInfo::exists(settled.paths.first()))
            return settled;
        const QString text = QStringLiteral("Die Datei %1 existiert bereits.\nSoll sie ersetzt werden?")
                                 .arg(QDir::toNativeSeparators(settled.paths.first()));
        if (messageBox(text, again.title, MsgIcon::Warning, MsgButtons::YesNo, owner) == MsgAnswer::Yes)
            return settled;
        again.folder = QFileInfo(asked.paths.first()).path();
        again.fileName = QFileInfo(asked.paths.first()).fileName();
        again.filterIndex = asked.filterIndex;
    }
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
    if (saving) {
        // A name typed without extension gets the one of the format chosen.
        auto followFilter = [&dialog](const QString& filter) {
            if (const QString suffix = filterSuffix(filter); !suffix.isEmpty())
                dialog.setDefaultSuffix(suffix);
        };
        if (!request.filters.isEmpty()) followFilter(dialog.selectedNameFilter());
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, followFilter);
    }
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

FileDialogResult QtFileDialogs::askSave(QWidget* owner, const FileDialogRequest& request) {
    return run(owner, request, true);
}

}  // namespace vm::platform
