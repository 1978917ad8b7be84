/*
 * Translates the program's own icon and button choices into QMessageBox's, runs the box modally
 * with exec, and maps the button pressed back to a MsgAnswer. platformDefault hands out one
 * function-local static QtMessageBoxes, built on its first call.
 */
#include "message_box.h"

#include <QMessageBox>

namespace vm::platform {

MessageBoxes& MessageBoxes::platformDefault() {
    static QtMessageBoxes boxes;
    return boxes;
}

namespace {

QMessageBox::Icon qtIcon(MsgIcon icon) {
    switch (icon) {
        case MsgIcon::Information:
            return QMessageBox::Information;
        case MsgIcon::Question:
            return QMessageBox::Question;
        case MsgIcon::Warning:
            return QMessageBox::Warning;
        case MsgIcon::Critical:
            return QMessageBox::Critical;
        // None leaves the switch and reaches the NoIcon return below.
        case MsgIcon::None:
            break;
    }
    // MsgIcon::None, and any value outside the enum, shows no icon.
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons qtButtons(MsgButtons buttons) {
    switch (buttons) {
        case MsgButtons::OkCancel:
            return QMessageBox::Ok | QMessageBox::Cancel;
        case MsgButtons::YesNo:
            return QMessageBox::Yes | QMessageBox::No;
        case MsgButtons::YesNoCancel:
            return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        case MsgButtons::RetryCancel:
            return QMessageBox::Retry | QMessageBox::Cancel;
        case MsgButtons::Ok:
            break;
    }
    // MsgButtons::Ok, and any value outside the enum, gives a single Ok button.
    return QMessageBox::Ok;
}

}  // namespace

MsgAnswer QtMessageBoxes::show(QWidget* owner, const QString& text, const QString& title, MsgIcon icon,
                               MsgButtons buttons) {
    // A null owner leaves the box without a parent.
    QMessageBox box(qtIcon(icon), title, text, qtButtons(buttons), owner);
    switch (box.exec()) {
        case QMessageBox::Yes:
            return MsgAnswer::Yes;
        case QMessageBox::No:
            return MsgAnswer::No;
        case QMessageBox::Retry:
            return MsgAnswer::Retry;
        case QMessageBox::Ok:
            return MsgAnswer::Ok;
        // Cancel and any result other than the four buttons named above answer Cancel.
        default:
            return MsgAnswer::Cancel;
    }
}

}  // namespace vm::platform
