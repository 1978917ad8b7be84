#pragma once
// Test doubles of the platform services: they record what the program asked
// for and answer from a queue the test filled beforehand.
#include <QDialog>
#include <QList>
#include <QMap>
#include <deque>
#include <functional>

#include "../display_profiles.h"
#include "../file_dialogs.h"
#include "../message_box.h"
#include "../modal.h"
#include "../programs.h"
#include "../screen.h"

namespace vm::platform::testing {

struct ShownBox {
    QString text;
    QString title;
    MsgIcon icon;
    MsgButtons buttons;
};

// Installs itself for its lifetime. Unqueued boxes answer with their first
// button (Ok or Yes).
class ScriptedMessageBoxes : public MessageBoxes {
public:
    ScriptedMessageBoxes() : installed_(*this) {}
    void answer(MsgAnswer a) { answers_.push_back(a); }
    MsgAnswer show(QWidget* owner, const QString& text, const QString& title, MsgIcon icon,
                   MsgButtons buttons) override;
    QList<ShownBox> shown;

private:
    std::deque<MsgAnswer> answers_;
    Installed<MessageBoxes> installed_;
};

// For a whole test program whose tests ask for no box, or script their own:
// a box nothing else answers fails the test under way, naming its title and
// text, and is answered as its close box would (Cancel, No, or its one
// button), in place of a real box that would wait for a user who is not
// there.
class UnexpectedMessageBoxes : public MessageBoxes {
public:
    UnexpectedMessageBoxes() : installed_(*this) {}
    MsgAnswer show(QWidget* owner, const QString& text, const QString& title, MsgIcon icon,
                   MsgButtons buttons) override;

private:
    Installed<MessageBoxes> installed_;
};

// Each request takes the next queued result; an empty queue cancels. A
// queued path is what the user typed, with the filter in use: saving
// settles it as the real dialog's answer is settled.
class ScriptedFileDialogs : public FileDialogs {
public:
    ScriptedFileDialogs() : installed_(*this) {}
    void choose(QStringList paths, int filterIndex = 1) {
        results_.push_back({true, std::move(paths), filterIndex});
    }
    void cancel() { results_.push_back({}); }
    FileDialogResult open(QWidget*, const FileDialogRequest& request) override;
    QList<FileDialogRequest> opened;
    QList<FileDialogRequest> saved;

protected:
    FileDialogResult askSave(QWidget*, const FileDialogRequest& request) override;

private:
    FileDialogResult next();
    std::deque<FileDialogResult> results_;
    Installed<FileDialogs> installed_;
};

// In place of the user: the dialog is shown (not modal), the queued callback
// for its Name (objectName) or the catch-all callback acts on it, and a
// dialog still visible afterwards is closed as by its close box.
class ScriptedModal : public ModalShow {
public:
    using Act = std::function<void(QDialog&)>;
    ScriptedModal() : installed_(*this) {}
    void onShow(const QString& dialogName, Act act) { acts_[dialogName].push_back(std::move(act)); }
    void onAnyShow(Act act) { any_ = std::move(act); }
    void showModal(QDialog& dialog, QWidget* owner) override;
    QStringList shownNames;

private:
    QMap<QString, std::deque<Act>> acts_;
    Act any_;
    Installed<ModalShow> installed_;
};

class ScriptedPrograms : public Programs {
public:
    struct Call {
        QString program;
        QStringList arguments;
    };
    ScriptedPrograms() : installed_(*this) {}
    void result(ProgramResult r) { results_.push_back(std::move(r)); }
    ProgramResult runAndWait(const QString& program, const QStringList& arguments) override;
    QList<Call> calls;

private:
    std::deque<ProgramResult> results_;
    Installed<Programs> installed_;
};

class RecordingShell : public DesktopShell {
public:
    RecordingShell() : installed_(*this) {}
    void openDocument(const QString& path, LaunchFailed failed) override {
        documents << path;
        if (!launcherOpens && failed) failed();
    }
    void openWebPage(const QString& url, LaunchFailed failed) override {
        webPages << url;
        if (!launcherOpens && failed) failed();
    }
    QStringList documents;
    QStringList webPages;
    bool launcherOpens = true;  // false: as on a desktop without a launcher or viewer

private:
    Installed<DesktopShell> installed_;
};

class FixedScreen : public Screen {
public:
    explicit FixedScreen(QSize pixels) : pixels_(pixels), installed_(*this) {}
    QSize sizePixels() const override { return pixels_; }

private:
    QSize pixels_;
    Installed<Screen> installed_;
};

// The displays and their profiles, as the test lists them.
class FixedDisplayProfiles : public DisplayProfiles {
public:
    explicit FixedDisplayProfiles(QList<DisplayProfile> displays = {})
        : list(std::move(displays)), installed_(*this) {}
    QList<DisplayProfile> displays() override { return list; }
    QList<DisplayProfile> list;

private:
    Installed<DisplayProfiles> installed_;
};

}  // namespace vm::platform::testing
