#pragma once
// The mouse on an image window's picture, as the user moves it: a Ctrl-drag
// marks a rectangle.
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPoint>
#include <QWidget>

#include "documents/image_window.h"

inline void sendMouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButton button,
                      Qt::MouseButtons held, Qt::KeyboardModifiers modifiers) {
    QMouseEvent event(type, QPointF(at), target->mapToGlobal(QPointF(at)), button, held, modifiers);
    QCoreApplication::sendEvent(target, &event);
}

// A Ctrl-drag on the picture; ctrlAtRelease false lets go of Ctrl first.
inline void ctrlDrag(ImageWindow& window, QPoint from, QPoint to, bool ctrlAtRelease = true) {
    QWidget* picture = window.Picture1;
    sendMouse(picture, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
    if (to != from) {
        const QPoint middle = (from + to) / 2;
        sendMouse(picture, QEvent::MouseMove, middle, Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
        sendMouse(picture, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
    }
    sendMouse(picture, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton,
              ctrlAtRelease ? Qt::ControlModifier : Qt::NoModifier);
}
