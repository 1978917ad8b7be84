/*
 * Implements the test doubles. Each double records what the program asked for and answers from the
 * queue its test filled, with a fixed answer once that queue is empty. Message boxes also note
 * their text for later failure reports, and an unexpected box fails the running test. Modal
 * dialogs are shown non-modally and driven by a queued or catch-all callback.
 */
#include "scripted.h"

#include "failure_notes.h"
#include "test_failure.h"

namespace vm::platform::testing {

MsgAnswer ScriptedMessageBoxes::show(QWidget*, const QString& text, const QString& title, MsgIcon icon,
                                     MsgButtons buttons) {
    shown.append({text, title, icon, buttons});
    // A check that fails later names the box: a failed save says why only here.
    vmtest::noteProgramMessage(
        ("the message box \"" + title + "\": " + QString(text).replace("\r\n", "\n")).toStdString());
    if (!answers_.empty()) {
        const MsgAnswer a = answers_.front();
        answers_.pop_front();
        return a;
    }
    // Without a queued answer, the box answers with its first button: Yes for both Yes/No kinds,
    // Retry for Retry/Cancel, and Ok otherwise.
    switch (buttons) {
        case MsgButtons::YesNo:
        case MsgButtons::YesNoCancel:
            return MsgAnswer::Yes;
        case MsgButtons::RetryCancel:
            return MsgAnswer::Retry;
        default:
            return MsgAnswer::Ok;
    }
}

MsgAnswer UnexpectedMessageBoxes::show(QWidget*, const QString& text, const QString& title, MsgIcon,
                                       MsgButtons buttons) {
    vmtest::failTest(("a message box no test asked for: " + title + ": " + text).toStdString(), __FILE__,
                     __LINE__);
    // This is the answer a close box gives: Ok for a box whose only button is Ok, No for Yes/No,
    // and Cancel for every other kind.
    switch (buttons) {
        case MsgButtons::Ok:
            return MsgAnswer::Ok;
        case MsgButtons::YesNo:
            return MsgAnswer::No;
        default:
            return MsgAnswer::Cancel;
    }
}

FileDialogResult ScriptedFileDialogs::next() {
    // A default-constructed result stands for a cancelled dialog, so unqueued requests cancel.
    if (results_.empty()) return {};
    FileDialogResult r = results_.front();
    results_.pop_front();
    return r;
}

FileDialogResult ScriptedFileDialogs::open(QWidget*, const FileDialogRequest& request) {
    opened.append(request);
    return next();
}

FileDialogResult ScriptedFileDialogs::askSave(QWidget*, const FileDialogRequest& request) {
    saved.append(request);
    return next();
}

void ScriptedModal::showModal(QDialog& dialog, QWidget*) {
    const QString name = dialog.objectName();
    shownNames << name;
    dialog.show();
    auto it = acts_.find(name);
    // A queued act serves one showing. Later showings of the same name take the next act, or fall
    // back to the catch-all when the queue is empty.
    if (it != acts_.end() && !it->empty()) {
        Act act = std::move(it->front());
        it->pop_front();
        act(dialog);
    } else if (any_) {
        any_(dialog);
    }
    // A dialog that the act left open is closed, as the user would close it with the close box.
    if (dialog.isVisible()) dialog.close();
}

ProgramResult ScriptedPrograms::runAndWait(const QString& program, const QStringList& arguments) {
    calls.append({program, arguments});
    // A run with nothing queued returns a default-constructed ProgramResult.
    if (results_.empty()) return {};
    ProgramResult r = results_.front();
    results_.pop_front();
    return r;
}

}  // namespace vm::platform::testing
