/*
 * Declares the message-box service: three enums give the program's own icons, button sets and
 * answers, MessageBoxes is the replaceable interface with a Qt implementation, and messageBox()
 * sends each call to the instance current() returns.
 */
#pragma once
#include <QString>

#include "service.h"

class QWidget;

namespace vm::platform {

enum class MsgIcon { None, Information, Question, Warning, Critical };
enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
// Every button that any MsgButtons set offers has its own answer here.
enum class MsgAnswer { Ok, Cancel, Yes, No, Retry };

// One message box: the exact text, title, icon and buttons the user sees.
class MessageBoxes : public Replaceable<MessageBoxes> {
public:
    virtual ~MessageBoxes() = default;
    virtual MsgAnswer show(QWidget* owner, const QString& text, const QString& title, MsgIcon icon,
                           MsgButtons buttons) = 0;
    static MessageBoxes& platformDefault();
};

class QtMessageBoxes : public MessageBoxes {
public:
    MsgAnswer show(QWidget* owner, const QString& text, const QString& title, MsgIcon icon,
                   MsgButtons buttons) override;
};

// Shorthand for the installed service.
inline MsgAnswer messageBox(const QString& text, const QString& title, MsgIcon icon = MsgIcon::None,
                            MsgButtons buttons = MsgButtons::Ok, QWidget* owner = nullptr) {
    // Owner comes last in messageBox so callers can leave it out with icon and buttons; it is
    // moved to show's first place.
    return MessageBoxes::current().show(owner, text, title, icon, buttons);
}

}  // namespace vm::platform
