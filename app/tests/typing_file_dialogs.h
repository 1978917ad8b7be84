#pragma once
// In place of the user at the platform's real file dialogs.
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <memory>

#include "fixture_files.h"
#include "hang_guard.h"
#include "platform/file_dialogs.h"

// The open and save dialogs, without running them modal: the dialog is set
// up as the program asks for it and shown, and once its list shows the
// folder, the names are typed key by key into its name box (several in
// quotes, as the user types them), an entry of the list is clicked when
// asked, and the dialog is confirmed.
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
        if (!QTest::qWaitFor(folderLoaded, vmtest::kSignMs)) return {};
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

// The user at a file dialog the program shows modal, as it shows it: keys
// and clicks go to the dialog's window and from there where the window
// system sends them (to a list the dialog dropped down while it is open).
namespace atdialog {

// Empty files of every spelling of the photograph types the save dialogs'
// rows must list, beside files of other types they must not.
inline bool writeEveryPhotographSpelling(const QString& folder) {
    for (const char* name : {"a.jpeg", "b.JPEG", "c.Jpeg", "d.jpg", "e.JPG", "f.jpe", "g.tiff", "h.TIFF",
                             "i.Tiff", "j.tif", "k.TIF", "l.bmp", "m.hdr", "n.txt"})
        if (!vmtest::writeFixture(folder + QLatin1Char('/') + QLatin1String(name), {})) return false;
    return true;
}

inline QLineEdit* nameBox(const QFileDialog& dialog) {
    return dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

// Whether the name box's completion list has dropped down.
inline bool completionShown(const QFileDialog& dialog) {
    const QLineEdit* box = nameBox(dialog);
    return box && box->completer() && box->completer()->popup() && box->completer()->popup()->isVisible();
}

inline void press(QFileDialog& dialog, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(dialog.windowHandle(), key, modifiers);
}

// Each letter (ASCII) a key of its own.
inline void type(QFileDialog& dialog, const QString& letters) {
    for (const QChar letter : letters) QTest::keyClick(dialog.windowHandle(), letter.toLatin1());
}

inline void click(QFileDialog& dialog, QDialogButtonBox::StandardButton which) {
    const auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    const QPushButton* button = buttons ? buttons->button(which) : nullptr;
    if (!button) return;
    QTest::mouseClick(dialog.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      button->mapTo(&dialog, button->rect().center()));
}

// Acts at every file dialog shown while it lives, from the dialog's own
// event loop, once the dialog has the keyboard in its name box and lists
// a file whose name begins with `listed` (so that typing it drops the
// completion down). The act returns what did not happen, empty when the
// user got through; a dialog then still open is closed as by Abbrechen
// (past any refusal of the user's input), so that a fault never holds
// the test.
class UserAtFileDialogs : public QObject {
public:
    using Act = std::function<QString(QFileDialog&)>;
    UserAtFileDialogs(QString listed, Act act) : listed_(std::move(listed)), act_(std::move(act)) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~UserAtFileDialogs() override { QCoreApplication::instance()->removeEventFilter(this); }

    int shown = 0;
    QString failure;  // of the last dialog

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* dialog = qobject_cast<QFileDialog*>(watched);
        if (!dialog || event->type() != QEvent::Show) return false;
        ++shown;
        QTimer::singleShot(0, dialog, [this, dialog] { actAt(*dialog); });
        return false;
    }

private:
    void actAt(QFileDialog& dialog) {
        QPointer<QFileDialog> open = &dialog;
        failure = ready(dialog);
        if (failure.isEmpty()) failure = act_(dialog);
        if (failure.isEmpty() && open && open->isVisible())
            failure = QStringLiteral("the dialog stayed open");
        if (open && open->isVisible()) open->reject();
    }

    QString ready(QFileDialog& dialog) const {
        const QLineEdit* box = nameBox(dialog);
        const auto* list = dialog.findChild<QListView*>(QStringLiteral("listView"));
        if (!box || !list) return QStringLiteral("the dialog is not the platform's own");
        if (!QTest::qWaitFor([&] { return box->hasFocus() && dialog.isActiveWindow(); },
                             vmtest::kHangGuardMs))
            return QStringLiteral("the name box never had the keyboard");
        const auto lists = [&] {
            const QAbstractItemModel* rows = list->model();
            for (int r = 0; r < rows->rowCount(list->rootIndex()); ++r)
                if (rows->index(r, 0, list->rootIndex()).data().toString().startsWith(listed_)) return true;
            return false;
        };
        if (!QTest::qWaitFor(lists, vmtest::kHangGuardMs))
            return QStringLiteral("the dialog never listed %1...").arg(listed_);
        return {};
    }

    QString listed_;
    Act act_;
};

}  // namespace atdialog
