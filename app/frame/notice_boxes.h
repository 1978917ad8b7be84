#pragma once
// One-button message boxes, titled with the product's name unless a window
// names another title.
#include <QString>

#include "frame/program_settings.h"
#include "platform/message_box.h"

// Line break inside a box text.
inline const QString kCrLf = QStringLiteral("\r\n");
// The title some windows give their error boxes.
inline const QString kErrorTitle = QStringLiteral("Velumetric Error");

inline void plainBox(QWidget* owner, const QString& text) {
    vm::platform::messageBox(text, Module1::kProductName, vm::platform::MsgIcon::None,
                             vm::platform::MsgButtons::Ok, owner);
}

inline void informationBox(QWidget* owner, const QString& text) {
    vm::platform::messageBox(text, Module1::kProductName, vm::platform::MsgIcon::Information,
                             vm::platform::MsgButtons::Ok, owner);
}

inline void errorBox(QWidget* owner, const QString& text, const QString& title = Module1::kProductName) {
    vm::platform::messageBox(text, title, vm::platform::MsgIcon::Critical, vm::platform::MsgButtons::Ok,
                             owner);
}
