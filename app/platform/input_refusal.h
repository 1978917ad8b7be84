#pragma once
// The user's input refused while long work or the program's end holds the
// windows: clicks, keys, shortcuts, drops and the window system's close box
// of every window but the main window are swallowed for as long as an
// InputRefusal lives. A modal window opened meanwhile (a message, a file
// dialog) takes them, with everything it opens in turn (the lists it drops
// down, its name completion, the dialogs and questions it shows): the user
// must be able to answer it. A window that was already open when the
// refusal began refuses them like the others, also once a window above it
// has gone: its buttons would start something new.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace vm::platform {

class InputRefusal : public QObject {
public:
    InputRefusal();
    ~InputRefusal() override;
    InputRefusal(const InputRefusal&) = delete;
    InputRefusal& operator=(const InputRefusal&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool inModalOpenedSince(QObject* watched) const;
    // The windows shown since the refusal began.
    QList<QPointer<QWidget>> openedSince_;
};

}  // namespace vm::platform
