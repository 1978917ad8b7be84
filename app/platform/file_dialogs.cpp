#include "file_dialogs.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTreeView>
#include <algorithm>

#include "file_types.h"
#include "message_box.h"
#include "screen.h"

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

// The names in an open dialog's name box: several in quotes ("a" "b"), as
// the dialog writes the files picked in its list, or one as it stands.
QStringList namesTyped(const QString& text) {
    if (!text.contains(u'"')) return text.isEmpty() ? QStringList() : QStringList{text};
    QStringList names;
    const QStringList parts = text.split(u'"');
    for (qsizetype i = 1; i < parts.size(); i += 2) names << parts[i];
    return names;
}

// Where the dialog looks for a name typed in it: a name with a folder of
// its own is taken there (the home folder for "~"), any other in the
// dialog's folder.
QString typedPath(const QDir& folder, const QString& name) {
    if (name == u'~' || name.startsWith(QLatin1String("~/")))
        return QDir::cleanPath(QDir::homePath() + name.mid(1));
    return QDir::cleanPath(folder.absoluteFilePath(name));
}

// Qt's dialog selects in its list the typed names it can find, and then
// returns only those: names its filter hides ("a.jpeg" under "*.jpg", or a
// kind no filter lists), hidden files and missing ones were lost without a
// word. A selection made only of typed names is Qt's echo of the typing, so
// every typed name counts, each checked for existence as Qt does; a pick in
// the list of anything not typed (a folder to enter) stays a pick. Names
// are compared as the paths they stand for: a typed name may carry its
// folder, the list shows names without one.
class RequestDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

protected:
    void accept() override {
        if (fileMode() == ExistingFile || fileMode() == ExistingFiles) takeTypedNames();
        else if (acceptMode() == AcceptSave && enterTypedFolder()) return;
        QFileDialog::accept();
    }

private:
    // A folder's name typed into the save dialog is entered, as a folder
    // picked in its list is. Qt looks for a bare name in the program's
    // working folder, finds no folder there and adds the type's extension:
    // "Unterordner" saved "Unterordner.jpg", "Unterordner/" a hidden
    // "Unterordner/.jpg".
    bool enterTypedFolder() {
        auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!edit || edit->text().isEmpty() || edit->text().contains(u'"')) return false;
        const QFileInfo typed(typedPath(directory(), edit->text()));
        if (!typed.isDir()) return false;
        setDirectory(typed.absoluteFilePath());
        edit->clear();
        return true;
    }

    void takeTypedNames() {
        const auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        const auto* list = findChild<QListView*>(QStringLiteral("listView"));
        if (!edit || !list || !list->selectionModel()) return;
        const QDir folder = directory();
        QSet<QString> typed;
        for (const QString& name : namesTyped(edit->text())) typed.insert(typedPath(folder, name));
        const QModelIndexList picked = list->selectionModel()->selectedRows();
        const bool allTyped = std::all_of(picked.begin(), picked.end(), [&](const QModelIndex& row) {
            return typed.contains(QDir::cleanPath(row.data(QFileSystemModel::FilePathRole).toString()));
        });
        if (allTyped) list->selectionModel()->clearSelection();
    }
};

// The dialog's list in the words of the German interface: dates and sizes
// as the German locale writes them (the folder model writes them in the
// system's locale, English month names included).
class GermanFileColumns : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        const auto* folders = static_cast<const QFileSystemModel*>(sourceModel());
        const QModelIndex source = mapToSource(index);
        if (role != Qt::DisplayRole || !folders) return QIdentityProxyModel::data(index, role);
        if (index.column() == kSizeColumn && !folders->isDir(source))  // a folder shows no size
            return german_.formattedDataSize(folders->size(source));
        if (index.column() == kDateColumn)
            return german_.toString(folders->lastModified(source), QLocale::ShortFormat);
        return QIdentityProxyModel::data(index, role);
    }

private:
    static constexpr int kSizeColumn = 1;
    static constexpr int kDateColumn = 3;
    const QLocale german_{QLocale::German, QLocale::Germany};
};

// Where a dialog's size is kept: beside the state Qt keeps of its dialogs
// (their folder, their columns), so that it comes back with them at the
// next start of the program.
constexpr char kQtDialogState[] = "QtProject";
constexpr char kDialogSizeKey[] = "FileDialog/dialogSize";

QSize lastDialogSize() {
    return QSettings(QSettings::UserScope, QLatin1String(kQtDialogState)).value(kDialogSizeKey).toSize();
}

void keepDialogSize(const QSize& size) {
    QSettings(QSettings::UserScope, QLatin1String(kQtDialogState)).setValue(kDialogSizeKey, size);
}

// The size a dialog opens at: the one the user last gave a dialog, else one
// that shows the detail list's columns whole; on the screen either way.
QSize openingSize() {
    constexpr QSize kShowsEveryColumn(960, 600);
    constexpr QSize kDesktopMargins(64, 120);  // the desktop's panels and the dialog's frame
    const QSize screen = Screen::current().sizePixels() - kDesktopMargins;
    const QSize last = lastDialogSize();
    return (last.isEmpty() ? kShowsEveryColumn : last).boundedTo(screen);
}

// Keeps the detail list's columns other than the name as wide as their
// texts; the name takes the room they leave. The list fills in as the
// folder model reads a folder (its files' names, types and sizes come in
// batches), and a folder read once is not read again when the list shows
// it anew (typed into the name box, entered again): the columns widen with
// every row as it comes, and fit the whole list again whenever another
// folder is shown or the model has read one.
class ColumnFit : public QObject {
public:
    ColumnFit(QTreeView* tree, QFileSystemModel* folders) : QObject(tree), tree_(tree) {
        QHeaderView* header = tree->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        const QAbstractItemModel* shown = tree->model();
        connect(shown, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex& parent, int first, int last) { widen(parent, first, last); });
        connect(shown, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                    widen(topLeft.parent(), topLeft.row(), bottomRight.row());
                });
        connect(shown, &QAbstractItemModel::modelReset, this, &ColumnFit::fitLater);
        connect(folders, &QFileSystemModel::directoryLoaded, this, &ColumnFit::fit);
        // The model takes the new root before the list shows it.
        connect(folders, &QFileSystemModel::rootPathChanged, this, &ColumnFit::fitLater);
    }

private:
    // Widens the columns to the texts of rows first to last, where they are the folder shown.
    void widen(const QModelIndex& parent, int first, int last) {
        if (parent != tree_->rootIndex()) return;
        const QAbstractItemModel* shown = tree_->model();
        for (int column = 1; column < tree_->header()->count(); ++column) {
            int width = tree_->columnWidth(column);
            for (int row = first; row <= last; ++row)
                width = std::max(width, tree_->sizeHintForIndex(shown->index(row, column, parent)).width());
            if (width > tree_->columnWidth(column)) tree_->setColumnWidth(column, width);
        }
    }
    // Every column other than the name as wide as its widest text in the folder shown.
    void fit() {
        for (int column = 1; column < tree_->header()->count(); ++column)
            tree_->resizeColumnToContents(column);
    }
    void fitLater() { QMetaObject::invokeMethod(this, &ColumnFit::fit, Qt::QueuedConnection); }

    QTreeView* tree_;
};

void fitColumns(QFileDialog& dialog) {
    auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* folders = dialog.findChild<QFileSystemModel*>();
    if (tree && folders) new ColumnFit(tree, folders);
}

// The place of the filter in use among the dialog's filters; -1 for none.
// Qt's own dialog names the filter in use by the label its type list shows,
// without the patterns: the list's place tells the filter.
int filterInUse(const QFileDialog& dialog) {
    if (const auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
        return types->currentIndex() < dialog.nameFilters().size() ? types->currentIndex() : -1;
    return int(dialog.nameFilters().indexOf(dialog.selectedNameFilter()));
}

}  // namespace

std::unique_ptr<QFileDialog> platformDialog(QWidget* owner, const FileDialogRequest& request, bool saving) {
    auto made = std::make_unique<RequestDialog>(owner, request.title);
    QFileDialog& dialog = *made;
    dialog.setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(saving
                           ? QFileDialog::AnyFile
                           : (request.multiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile));
    static GermanFileTypes types;  // for every dialog: the folder model's thread may ask it to the end
    dialog.setIconProvider(&types);
    dialog.setProxyModel(new GermanFileColumns(&dialog));
    // Only Qt's own dialog can carry a panel and report the selection.
    if (request.panel || request.selectionChanged) dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (!request.folder.isEmpty()) dialog.setDirectory(request.folder);
    if (!request.filters.isEmpty()) {
        // The type list names each entry by its label ("JPEG  <JPG>", which
        // names its extensions itself): with its patterns, "Alle
        // Bildformate" is wider than any dialog and was cut mid-list.
        dialog.setOption(QFileDialog::HideNameFilterDetails);
        dialog.setNameFilters(request.filters);
        // The dialog keeps its filters with their blanks simplified.
        const int index = request.filterIndex - 1;
        if (index >= 0 && index < request.filters.size())
            dialog.selectNameFilter(dialog.nameFilters().at(index));
    }
    if (!request.defaultSuffix.isEmpty()) dialog.setDefaultSuffix(request.defaultSuffix);
    if (saving) {
        // A name typed without extension gets the one of the format chosen.
        QFileDialog* d = &dialog;
        auto followFilter = [d] {
            const int index = filterInUse(*d);
            const QString suffix = index < 0 ? QString() : filterSuffix(d->nameFilters().at(index));
            if (!suffix.isEmpty()) d->setDefaultSuffix(suffix);
        };
        if (!request.filters.isEmpty()) followFilter();
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, followFilter);
    }
    if (!request.fileName.isEmpty()) dialog.selectFile(request.fileName);
    if (request.panel)
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
            grid->addWidget(request.panel, grid->rowCount(), 0, 1, grid->columnCount());
    if (request.selectionChanged)
        QObject::connect(&dialog, &QFileDialog::currentChanged, &dialog, request.selectionChanged);
    fitColumns(dialog);
    dialog.resize(openingSize());
    // The size the user leaves a dialog at is the next one's.
    QObject::connect(&dialog, &QDialog::finished, &dialog, [d = &dialog] { keepDialogSize(d->size()); });
    return made;
}

FileDialogResult confirmedChoice(const QFileDialog& dialog, const FileDialogRequest& request) {
    FileDialogResult result;
    result.accepted = true;
    for (const QString& path : dialog.selectedFiles()) result.paths << QDir::toNativeSeparators(path);
    const int chosen = request.filters.isEmpty() ? -1 : filterInUse(dialog);
    result.filterIndex = chosen >= 0 ? chosen + 1 : request.filterIndex;
    return result;
}

namespace {

FileDialogResult run(QWidget* owner, const FileDialogRequest& request, bool saving) {
    const std::unique_ptr<QFileDialog> dialog = platformDialog(owner, request, saving);
    QPointer<QWidget> panel = request.panel;
    const int outcome = dialog->exec();
    if (panel) {
        panel->hide();
        panel->setParent(nullptr);  // the panel outlives the dialog
    }
    if (outcome != QDialog::Accepted) return {};
    return confirmedChoice(*dialog, request);
}

}  // namespace

FileDialogResult QtFileDialogs::open(QWidget* owner, const FileDialogRequest& request) {
    return run(owner, request, false);
}

FileDialogResult QtFileDialogs::askSave(QWidget* owner, const FileDialogRequest& request) {
    return run(owner, request, true);
}

}  // namespace vm::platform
