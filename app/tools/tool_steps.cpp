#include "tool_steps.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <new>
#include <stdexcept>

#include "frame/large_buffers.h"
#include "platform/background_jobs.h"
#include "platform/busy.h"
#include "platform/row_bands.h"

namespace vm::tools {

namespace {

// Swallows the user's input to every window while it lives, but for a
// modal window opened meanwhile (another job's message), which the user
// must be able to answer.
class InputRefusal : public QObject {
public:
    InputRefusal() : modalBefore_(QApplication::activeModalWidget()) {
        if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
    }
    ~InputRefusal() override {
        if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (inModalOpenedSince(watched)) return QObject::eventFilter(watched, event);
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::NonClientAreaMouseButtonPress:
            case QEvent::NonClientAreaMouseButtonRelease:
            case QEvent::NonClientAreaMouseButtonDblClick:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::ShortcutOverride:
            case QEvent::Shortcut:
            case QEvent::Wheel:
            case QEvent::ContextMenu:
            case QEvent::TouchBegin:
            case QEvent::TabletPress:
            case QEvent::Drop:
                return true;
            case QEvent::Close:
                // The window system's close box: the work holds the window's
                // pixels. The main window's close ends the program, which
                // waits for the step itself.
                if (event->spontaneous() && !isMainWindow(watched)) {
                    event->ignore();
                    return true;
                }
                return false;
            default:
                return QObject::eventFilter(watched, event);
        }
    }

private:
    static bool isMainWindow(QObject* watched) {
        if (qobject_cast<QMainWindow*>(watched)) return true;
        auto* window = qobject_cast<QWindow*>(watched);
        if (!window) return false;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->windowHandle() == window) return qobject_cast<QMainWindow*>(top) != nullptr;
        return false;
    }
    bool inModalOpenedSince(QObject* watched) const {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == modalBefore_) return false;
        if (auto* widget = qobject_cast<QWidget*>(watched)) return widget->window() == modal;
        return watched == modal->windowHandle();
    }
    QPointer<QWidget> modalBefore_;
};

// The busy cursor and the refused input for one step.
struct StepInProgress {
    vm::platform::BusyCursor busy;
    InputRefusal refusal;
};

}  // namespace

void runRowBands(int32_t rows, const std::function<void(int32_t firstRow, int32_t bandRows)>& band) {
    if (rows <= 0) return;
    runBesideWindows([&] { vm::platform::forRowBands(rows, band); });
}

void runBesideWindows(const std::function<void()>& work) {
    // Inside a step already: part of it.
    if (vm::platform::insideJob()) {
        work();
        return;
    }
    StepInProgress step;
    vm::platform::runBesideUi(work);
}

std::vector<uint8_t> filledResult(size_t bytes, const std::function<void(uint8_t* result)>& fill) {
    std::vector<uint8_t> result;
    runBesideWindows([&] {
        vm::sizeImageBuffer(result, bytes);
        fill(result.data());
    });
    return result;
}

void checkKernel(int32_t code) {
    if (code == -4) throw std::bad_alloc();
    if (code < 0) throw std::runtime_error("the kernel refused the image");
}

}  // namespace vm::tools
