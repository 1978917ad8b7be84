#pragma once
// In place of the user at the platform's real open and save dialogs,
// without running them modal: the dialog is set up as the program asks for it and shown, and
// once its list shows the folder, the names are typed key by key into its
// name box (several in quotes, as the user types them), an entry of the
// list is clicked when asked, and the dialog is confirmed.
#include <QApplication>
#include <QCompleter>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <memory>

#include "hang_guard.h"
#include "platform/file_dialogs.h"

class TypingFileDialogs : public vm::platform::FileDialogs {
public:
    // filterRow: the row of the dialog's type list the user picks first
    // (1-based; 0 keeps the one the program chose). picked: the entry of
    // the list the user clicks once the names are typed (none when empty).
    explicit TypingFileDialogs(QString typed, int filterRow = 0, QString picked = {})
        : typed_(std::move(typed)), filterRow_(filterRow), picked_(std::move(picked)), installed_(*this) {}

    QStringList listed;     // the names the list offered under the filter in use, sorted
    bool accepted = false;  // the dialog took the names
    QStringList refusals;   // the texts of the dialog's own boxes
    QString folderAtEnd;    // the folder the dialog showed when it was left

    vm::platform::FileDialogResult open(QWidget* owner,
                                        const vm::platform::FileDialogRequest& request) override {
        return run(owner, request, false);
    }

protected:
    // The save dialog: the name typed takes the place of the one proposed.
    vm::platform::FileDialogResult askSave(QWidget* owner,
                                           const vm::platform::FileDialogRequest& request) override {
        return run(owner, request, true);
    }

private:
    vm::platform::FileDialogResult run(QWidget* owner, const vm::platform::FileDialogRequest& request,
                                       bool saving) {
        const std::unique_ptr<QFileDialog> dialog = vm::platform::platformDialog(owner, request, saving);
        auto* model = dialog->findChild<QFileSystemModel*>();
        auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!model || !list || !edit) return {};
        // The folder is read on a thread of the model's: its end is reported
        // through this thread's events, which have not run yet.
        QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
        dialog->show();
        if (filterRow_ > 0) dialog->selectNameFilter(dialog->nameFilters().value(filterRow_ - 1));
        const QString folder = dialog->directory().absolutePath();
        const auto folderLoaded = [&] {
            for (const QList<QVariant>& signal : loaded)
                if (signal.value(0).toString() == folder) return true;
            return false;
        };
        if (!QTest::qWaitFor(folderLoaded, vmtest::kHangGuardMs)) return {};
        listed.clear();
        // A file its filter does not take is hidden or shown greyed, as the platform has it.
        for (int r = 0; r < list->model()->rowCount(list->rootIndex()); ++r) {
            const QModelIndex row = list->model()->index(r, 0, list->rootIndex());
            if (row.flags() & Qt::ItemIsEnabled) listed << row.data().toString();
        }
        listed.sort();
        dialog->activateWindow();
        if (!QTest::qWaitForWindowActive(dialog.get(), vmtest::kHangGuardMs)) return {};
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, typed_);
        // The names the list completes drop down below the box; the user's
        // next key or click closes them.
        if (QCompleter* completer = edit->completer(); completer && completer->popup())
            completer->popup()->hide();
        if (!picked_.isEmpty()) {
            const QModelIndexList rows = list->model()->match(list->model()->index(0, 0, list->rootIndex()),
                                                              Qt::DisplayRole, picked_, 1, Qt::MatchExactly);
            if (rows.isEmpty()) return {};
            list->scrollTo(rows.first());
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(rows.first()).center());
        }
        // A name the dialog refuses is told in a box of its own, modal: it
        // is read and closed as soon as it shows.
        QTimer boxWatch;
        QObject::connect(&boxWatch, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                refusals << box->text();
                box->reject();
            }
        });
        boxWatch.start(0);
        static_cast<QDialog*>(dialog.get())->accept();  // as the dialog's OK does
        boxWatch.stop();
        accepted = dialog->result() == QDialog::Accepted;
        folderAtEnd = dialog->directory().absolutePath();
        dialog->hide();
        if (request.panel) request.panel->setParent(nullptr);  // the panel outlives the dialog
        return accepted ? vm::platform::confirmedChoice(*dialog, request) : vm::platform::FileDialogResult{};
    }

    QString typed_;
    int filterRow_;
    QString picked_;
    vm::platform::Installed<vm::platform::FileDialogs> installed_;
};
