#pragma once
// The desk the window benchmarks work on and the camera-size photographs
// they open there, once for the whole benchmark program: a 1600 x 1000
// main window on a 1920 x 1200 screen whose monitor has a profile; the
// photographs (24 MP: 6000 x 4000, 96 MP: 12000 x 8000) carry Adobe RGB,
// as a camera's do, and are shown fitted, in a window sized to them, as
// File > Open shows them.
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QMdiSubWindow>
#include <QSize>
#include <cstdint>
#include <map>

#include "bench_application.h"
#include "documents/Form1.h"
#include "frame/fit_box.h"
#include "frame/helpers.h"
#include "image_files_double.h"
#include "mainwindow/frmMain.h"
#include "platform/screen.h"
#include "platform/testing/scripted.h"
#include "test_windows.h"

namespace vmbench {

using vm::platform::DisplayProfile;
using vm::platform::testing::FixedDisplayProfiles;
using vm::platform::testing::FixedScreen;
using vm::platform::testing::ScriptedMessageBoxes;

inline QByteArray pictureProfile() {
    QFile f(QStringLiteral(VM_PROFILE_DIR "/AdobeRGB1998.icc"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Desk {
    FixedScreen screen{QSize(1920, 1200)};
    FixedDisplayProfiles monitor{
        {DisplayProfile{true, QByteArrayLiteral(VM_PROFILE_DIR "/sRGB Profile.icc")}}};
    ScriptedMessageBoxes boxes;
    frmMain main;
    Desk() {
        main.resize(1600, 1000);
        main.show();
        QCoreApplication::processEvents();
    }
};

inline Desk& desk() {
    static Desk* d = [] {
        application();
        return new Desk;
    }();
    return *d;
}

inline QSize cameraSize(int64_t megapixels) {
    return megapixels >= 96 ? QSize(12000, 8000) : QSize(6000, 4000);
}

inline uint8_t sample(int32_t x, int32_t y, int32_t c) {
    return uint8_t((x * 7 + y * 13 + c * 71) ^ (x >> 4));
}

inline void activate(QWidget* window) {
    auto* frame = qobject_cast<QMdiSubWindow*>(window->parentWidget());
    desk().main.mdiArea()->setActiveSubWindow(frame);
}

// A colour photograph as File > Open shows it: fitted, in a window sized to it.
inline Form1* openPhotograph(QSize size) {
    Desk& d = desk();
    RecordingImageFiles files;
    files.fill = [size](uint8_t* buffer, int32_t stride) {
        for (int32_t y = 0; y < size.height(); ++y) {
            uint8_t* row = buffer + size_t(y) * stride;
            for (int32_t x = 0; x < size.width(); ++x)
                for (int32_t c = 0; c < 3; ++c) row[3 * x + c] = sample(x, y, c);
        }
    };
    auto* form = new Form1;
    const QByteArray profile = pictureProfile();
    form->iccProfile.assign(profile.begin(), profile.end());
    form->iccLength = int32_t(profile.size());
    form->ImportFromTiff(QStringLiteral("/bilder/kamera.tif"), size.width(), size.height(), 3, 8);
    addChild(d.main, form);
    const QSize shown = Module2::FittedSize(size.width(), size.height(), Module2::FitBox());
    form->ZoomImage(float(double(size.width()) / shown.width()), size.width(), size.height());
    using vm::platform::twipsToPixels;
    qobject_cast<QMdiSubWindow*>(form->parentWidget())
        ->resize(shown.width() + twipsToPixels(380), shown.height() + twipsToPixels(680));
    form->setWindowTitle(QStringLiteral("kamera.tif | 100% | "));
    form->DejaSauve = true;
    QCoreApplication::processEvents();
    return form;
}

// One photograph of each size, opened once.
inline Form1* photograph(int64_t megapixels) {
    static std::map<int64_t, Form1*> open;  // one of each size for every benchmark of the program
    Form1*& form = open[megapixels];
    if (!form) form = openPhotograph(cameraSize(megapixels));
    activate(form);
    return form;
}

}  // namespace vmbench
