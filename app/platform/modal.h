#pragma once
#include "service.h"

class QDialog;
class QWidget;

namespace vm::platform {

// Shows a dialog modal and returns when it has closed. The callers read the
// dialog's own members afterwards (its cancel flag and results), so nothing
// is returned.
class ModalShow : public Replaceable<ModalShow> {
public:
    virtual ~ModalShow() = default;
    virtual void showModal(QDialog& dialog, QWidget* owner) = 0;
    static ModalShow& platformDefault();
};

class QtModalShow : public ModalShow {
public:
    void showModal(QDialog& dialog, QWidget* owner) override;
};

inline void showModal(QDialog& dialog, QWidget* owner) {
    ModalShow::current().showModal(dialog, owner);
}

}  // namespace vm::platform
