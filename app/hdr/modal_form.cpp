#include "modal_form.h"

#include <QCloseEvent>
#include <QTimer>

#include "platform/forms.h"
#include "platform/screen.h"

namespace vm::hdr {

ModalForm::ModalForm(const QString& name, QWidget* parent) : QDialog(parent) {
    setObjectName(name);
}

ModalForm::~ModalForm() {
    vm::platform::FormRegistry::instance().remove(this);
}

void ModalForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (loaded_) return;
    loaded_ = true;
    vm::platform::FormRegistry::instance().load(this);
    loading_ = true;
    unloadedWhileLoading_ = false;
    Form_Load();
    loading_ = false;
    // A modal show has not started waiting yet; end it once it has.
    if (unloadedWhileLoading_) QTimer::singleShot(0, this, [this] { done(QDialog::Rejected); });
}

void ModalForm::Unload() {
    if (!loaded_) return;
    loaded_ = false;
    vm::platform::FormRegistry::instance().remove(this);
    if (loading_) unloadedWhileLoading_ = true;
    done(QDialog::Rejected);
}

void ModalForm::closeEvent(QCloseEvent* event) {
    if (closeRefused()) {
        event->ignore();
        return;
    }
    if (loaded_) {
        Form_CloseBox();
        Unload();
    }
    event->accept();
}

void ModalForm::reject() {
    close();
}

void ModalForm::setHeightTwips(int twips) {
    resize(width(), vm::platform::twipsToPixels(twips));
}

int ModalForm::heightTwips() const {
    return vm::platform::pixelsToTwips(height());
}

}  // namespace vm::hdr
