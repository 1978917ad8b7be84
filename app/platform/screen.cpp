/*
 * Provides the default Screen: one static QtScreen that reports the primary screen's size, or 1024
 * by 768 when there is no primary screen.
 */
#include "screen.h"

#include <QGuiApplication>
#include <QScreen>

namespace vm::platform {

Screen& Screen::platformDefault() {
    static QtScreen screen;
    return screen;
}

QSize QtScreen::sizePixels() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize(1024, 768);
}

}  // namespace vm::platform
