#include "modal_form.h"

#include <QCloseEvent>
#include <QPushButton>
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
    // The form lives on between loads, and so would the keyboard at the
    // button that ended the last one: given the keyboard again, that button
    // takes the default, and Return would press Abbrechen where the first
    // opening went on. The activation gives it to the first control instead.
    if (QWidget* last = focusWidget()) last->clearFocus();
    loading_ = true;
    unloadedWhileLoading_ = false;
    Form_Load();
    loading_ = false;
    startWithFirstDefault();
    // A modal show has not started waiting yet; end it once it has.
    if (unloadedWhileLoading_) QTimer::singleShot(0, this, [this] { done(QDialog::Rejected); });
}

// Qt chooses a dialog's default button once, at its first showing: the
// first button in the tab order, which may be any (Vorschau, Durchsuchen),
// and the load handler may since have changed that order. Each load
// chooses again as for a fresh form: the button the form named, else its OK,
// else the first button in the tab order. A button that has the keyboard
// takes Return while it has it, as everywhere.
void ModalForm::startWithFirstDefault() {
    if (!everLoaded_) {
        everLoaded_ = true;
        for (QPushButton* button : findChildren<QPushButton*>())
            if (button->window() == this && button->isDefault()) namedDefault_ = button;
        auto* ok = findChild<QPushButton*>(QStringLiteral("btnOK"));
        if (!namedDefault_ && ok && ok->window() == this) namedDefault_ = ok;
    }
    QPushButton* chosen = namedDefault_;
    QWidget* from = focusWidget() ? focusWidget() : this;
    for (QWidget* w = from->nextInFocusChain(); !chosen && w != from; w = w->nextInFocusChain()) {
        auto* button = qobject_cast<QPushButton*>(w);
        if (button && button->window() == this && button->autoDefault() &&
            button->focusPolicy() != Qt::NoFocus)
            chosen = button;
    }
    if (chosen) chosen->setDefault(true);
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
