#pragma once
// Small stand-ins for the image windows: they answer Name and the document
// members the main window reads, and can refuse to close.
#include <QCloseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QWidget>
#include <functional>

#include "frame/image_document.h"
#include "mainwindow/frmMain.h"
#include "platform/forms.h"

class TestDocument : public QWidget, public ImageDocument {
public:
    TestDocument(const QString& name, int16_t bits, int16_t kind = 0) {
        setObjectName(name);
        setWindowTitle(name);
        bps = bits;
        isResult = kind;
        spp = 3;
        vm::platform::FormRegistry::instance().load(this);
    }
    ~TestDocument() override { vm::platform::FormRegistry::instance().remove(this); }
    void ZoomImage(float, int32_t, int32_t) override {}
    void cropImage() override {}

    bool refuseClose = false;
    int closeRequests = 0;
    std::function<void()> onClose;  // runs when the window accepts closing

protected:
    void closeEvent(QCloseEvent* event) override {
        ++closeRequests;
        if (refuseClose) {
            event->ignore();
            return;
        }
        event->accept();
        if (onClose) onClose();
    }
};

// A loaded form that is not an image window (start overview, viewer, dialogs).
class TestForm : public QWidget {
public:
    explicit TestForm(const QString& name) {
        setObjectName(name);
        vm::platform::FormRegistry::instance().load(this);
    }
    ~TestForm() override { vm::platform::FormRegistry::instance().remove(this); }
};

// Shows a form as a child window of the main window and makes it active.
template <class W>
W* addChild(frmMain& main, W* form) {
    QMdiSubWindow* frame = main.mdiArea()->addSubWindow(form);
    frame->show();
    main.mdiArea()->setActiveSubWindow(frame);
    return form;
}

// The last child window of the main window, made active, when it is a W.
template <class W>
W* lastWindow(frmMain& main) {
    const QList<QMdiSubWindow*> frames = main.mdiArea()->subWindowList();
    if (frames.isEmpty()) return nullptr;
    auto* window = qobject_cast<W*>(frames.last()->widget());
    if (window) main.mdiArea()->setActiveSubWindow(frames.last());
    return window;
}

inline int windowCount(frmMain& main) {
    return main.mdiArea()->subWindowList().size();
}

// Closes every child window without save questions.
inline void closeAll(frmMain& main) {
    for (QMdiSubWindow* frame : main.mdiArea()->subWindowList()) {
        if (auto* doc = dynamic_cast<ImageDocument*>(frame->widget())) doc->DejaSauve = true;
        frame->close();  // an HDR window takes the viewer with it
        delete frame;
    }
}
