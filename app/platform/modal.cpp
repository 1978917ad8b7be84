/*
 * Runs a dialog application-modal through exec, first moving it under owner when one is given.
 */
#include "modal.h"

#include <QDialog>

namespace vm::platform {

ModalShow& ModalShow::platformDefault() {
    static QtModalShow show;
    return show;
}

void QtModalShow::showModal(QDialog& dialog, QWidget* owner) {
    // The Dialog flag keeps it a separate window once parented.
    if (owner && dialog.parentWidget() != owner) dialog.setParent(owner, dialog.windowFlags() | Qt::Dialog);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.exec();
}

}  // namespace vm::platform
