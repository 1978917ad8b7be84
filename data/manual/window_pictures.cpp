// Build-time tool: opens the application's windows on a small generated
// bracket, the way a user reaches them through the menus, and saves a
// picture of each one as PNG for the user manual.
//   window_pictures <folder>
// Every picture the manual shows must come out: a window that does not
// open, or a picture that cannot be taken or saved, ends the program with
// an error naming it, so the manual never goes out with a gap.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QTreeView>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "Velumetric25Lib.h"
#include "Velumetric_jpg.h"
#include "align/frmAlign.h"
#include "align/frmAutoAlign.h"
#include "batch/frmBatch.h"
#include "blend/Form10.h"
#include "blend/Form9.h"
#include "documents/frmHDRI.h"
#include "frame/image_document.h"
#include "frame/program_settings.h"
#include "frame/settings_store.h"
#include "hdr/frmEntryEV.h"
#include "hdr/frmGenerateHDR.h"
#include "hdr/frmLoadLDR.h"
#include "mainwindow/frmMain.h"
#include "platform/forms.h"
#include "platform/message_box.h"
#include "platform/modal.h"
#include "platform/screen.h"
#include "tonemap/frmTM.h"

namespace {

using vm::platform::MsgAnswer;
using vm::platform::MsgButtons;
using vm::platform::MsgIcon;

// The pictures the manual shows, by file name (without ".png").
const std::set<QString> kPictures = {"hauptfenster_start",
                                     "hauptfenster",
                                     "bildfenster",
                                     "frmLoadLDR",
                                     "frmEntryEV",
                                     "frmGenerateHDR",
                                     "hdr_fenster",
                                     "ergebnis_tm",
                                     "frmViewer",
                                     "Form17",
                                     "frmTM",
                                     "frmTM_global",
                                     "frmLargeFile",
                                     "Form2",
                                     "Form5",
                                     "Form6",
                                     "Form9",
                                     "Form10",
                                     "frmAutoAlign",
                                     "frmAlign",
                                     "Form15",
                                     "frmHistogram",
                                     "Form7",
                                     "Form12",
                                     "Form13",
                                     "Form16",
                                     "frmUnwrap",
                                     "frmBatch",
                                     "frmSettingsHDR",
                                     "frmBatchSettings",
                                     "frmNaming",
                                     "frmConvert",
                                     "Form14"};

QString gFolder;
std::set<QString> gTaken;
QStringList gErrors;

void settle(int ms = 20) {
    QElapsedTimer timer;
    timer.start();
    do QApplication::processEvents(QEventLoop::AllEvents, 20);
    while (timer.elapsed() < ms);
}

void take(QWidget* widget, const QString& name) {
    if (!kPictures.count(name)) {
        gErrors << QStringLiteral("%1: not a picture of the manual").arg(name);
        return;
    }
    if (!widget || !widget->isVisible()) {
        gErrors << QStringLiteral("%1: the window is not shown").arg(name);
        return;
    }
    settle();
    const QPixmap picture = widget->grab();
    const QString path = gFolder + QLatin1Char('/') + name + QStringLiteral(".png");
    if (picture.isNull() || picture.width() < 40 || picture.height() < 40)
        gErrors << QStringLiteral("%1: the picture came out empty").arg(name);
    else if (!picture.save(path, "PNG"))
        gErrors << QStringLiteral("%1: cannot write %2").arg(name, path);
    else
        gTaken.insert(name);
}

// A child window of the main window with its frame and title bar.
void takeChild(QWidget* form, const QString& name) {
    QWidget* frame = form ? form->parentWidget() : nullptr;
    take(qobject_cast<QMdiSubWindow*>(frame) ? frame : form, name);
}

QWidget* activeChild(frmMain& main) {
    QMdiSubWindow* frame = main.mdiArea()->activeSubWindow();
    return frame ? frame->widget() : nullptr;
}

QWidget* topLevel(const QString& name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible()) return w;
    return nullptr;
}

// In place of the user at a modal dialog: the step's action for the
// dialog's name takes its picture and answers it; a dialog without one is
// pictured under its own name and closed.
class PictureModal : public vm::platform::ModalShow {
public:
    using Act = std::function<void(QDialog&)>;
    void on(const QString& name, Act act) { acts_[name] = std::move(act); }
    void showModal(QDialog& dialog, QWidget*) override {
        const QString name = dialog.objectName();
        dialog.show();
        settle();
        auto it = acts_.find(name);
        if (it != acts_.end()) {
            Act act = std::move(it->second);
            acts_.erase(it);
            act(dialog);
        } else {
            take(&dialog, name);
        }
        if (dialog.isVisible()) dialog.close();
    }

private:
    std::map<QString, Act> acts_;
    vm::platform::Installed<ModalShow> installed_{*this};
};

// Messages go to the build log and are answered with their first button; an
// error message means a window did not open as the manual shows it.
class LoggedBoxes : public vm::platform::MessageBoxes {
public:
    MsgAnswer show(QWidget*, const QString& text, const QString& title, MsgIcon icon,
                   MsgButtons buttons) override {
        std::fprintf(stderr, "window_pictures: message \"%s\" (%s)\n", qPrintable(text), qPrintable(title));
        if (icon == MsgIcon::Critical) gErrors << QStringLiteral("error message: ") + text;
        return buttons == MsgButtons::YesNo || buttons == MsgButtons::YesNoCancel ? MsgAnswer::Yes
                                                                                  : MsgAnswer::Ok;
    }

private:
    vm::platform::Installed<MessageBoxes> installed_{*this};
};

// A desktop of a common size, whatever the offscreen platform reports.
class DesktopScreen : public vm::platform::Screen {
public:
    QSize sizePixels() const override { return {1600, 1000}; }

private:
    vm::platform::Installed<Screen> installed_{*this};
};

// ---------------------------------------------------------------- the bracket

// Larger than the HDR viewer's picture, which shows only larger images.
constexpr int kWidth = 360, kHeight = 240;

// Scene radiance (r, g, b) at a pixel: sky, sun, a house with a lit window,
// a tree and a meadow; about twelve stops from the shade to the sun.
void scene(int px, int py, double rgb[3]) {
    // Drawn on a 240 x 160 grid.
    const double x = px * 240.0 / kWidth, y = py * 160.0 / kHeight;
    auto set = [&](double r, double g, double b) { rgb[0] = r, rgb[1] = g, rgb[2] = b; };
    const double horizon = 112;
    if (std::hypot(x - 190.0, y - 32.0) < 11) return set(400, 380, 300);
    if (y < horizon) {
        const double t = y / horizon;
        set(0.9 + 1.6 * t, 1.6 + 1.4 * t, 3.2 + 0.6 * t);
    } else {
        const double t = (y - horizon) / (160 - horizon);
        set(0.25 - 0.1 * t, 0.42 - 0.15 * t, 0.12);
    }
    if (std::hypot(x - 168.0, y - 84.0) < 22 || (x >= 165 && x < 172 && y >= 100 && y < 124))
        set(0.03, 0.07, 0.02);
    const bool roof = y >= 48 && y < 72 && std::abs(x - 76) < (y - 48) * 1.6 + 4;
    if (roof) set(0.12, 0.04, 0.03);
    if (x >= 40 && x < 112 && y >= 72 && y < 132) {
        set(0.07, 0.06, 0.05);
        if (x >= 52 && x < 70 && y >= 84 && y < 102) set(6, 4.5, 1.8);
        if (x >= 84 && x < 100 && y >= 96 && y < 132) set(0.02, 0.015, 0.01);
    }
}

double cameraCurve(double exposed) {
    const double v = std::clamp(exposed, 0.0, 1.0);
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

// Three JPEGs two stops apart without exposure data, and a 16-bit TIFF.
QStringList writeBracket(const QString& folder, QString& tiff16) {
    QStringList paths;
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 3);
    const int32_t info[VM_INFO_SLOTS] = {kWidth, kHeight, 3, 8, 72, 72, 0};
    const int32_t noExif[VM_EXIF_SLOTS] = {};
    for (int ev : {-2, 0, 2}) {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                double rgb[3];
                scene(x, y, rgb);
                for (int c = 0; c < 3; ++c)
                    pixels[(size_t(y) * kWidth + x) * 3 + c] =
                        uint8_t(std::lround(255 * cameraCurve(rgb[c] * 0.12 * std::ldexp(1.0, ev))));
            }
        const QString path = folder + QStringLiteral("/Reihe_%1.jpg").arg(ev + 3);
        if (VMwritejpg(path.toLocal8Bit().constData(), 92, info, kWidth * 3, nullptr, noExif,
                       pixels.data()) != 1)
            gErrors << QStringLiteral("cannot write ") + path;
        paths << path;
    }
    std::vector<uint16_t> wide(size_t(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            double rgb[3];
            scene(x, y, rgb);
            for (int c = 0; c < 3; ++c)
                wide[(size_t(y) * kWidth + x) * 3 + c] =
                    uint16_t(std::lround(65535 * std::clamp(rgb[c] * 0.1, 0.0, 1.0)));
        }
    const int32_t info16[VM_INFO_SLOTS] = {kWidth, kHeight, 3, 16, 72, 72, 0};
    tiff16 = folder + QStringLiteral("/Szene_16bit.tif");
    if (buf2tif(wide.data(), info16, kWidth * 3 * 2, nullptr, noExif, 0, nullptr,
                tiff16.toLocal8Bit().constData()) < 0)
        gErrors << QStringLiteral("cannot write ") + tiff16;
    return paths;
}

// ---------------------------------------------------------------- the tour

// The folder tree of a batch window scrolled to its chosen folder.
void showChosenFolder(QDialog& d) {
    settle(80);
    for (QTreeView* tree : d.findChildren<QTreeView*>())
        tree->scrollTo(tree->currentIndex(), QAbstractItemView::PositionAtTop);
    settle();
}

void activate(frmMain& main, const QString& title) {
    for (QMdiSubWindow* frame : main.mdiArea()->subWindowList())
        if (frame->widget()->windowTitle().startsWith(title)) {
            main.mdiArea()->setActiveSubWindow(frame);
            settle();
            return;
        }
    gErrors << QStringLiteral("no window ") + title;
}

void tour(frmMain& main, PictureModal& modal, const QStringList& bracket, const QString& tiff16) {
    main.MDIForm_Load();
    // Just large enough for the overview, then room for the image windows.
    main.resize(720, 340);
    settle(80);
    take(&main, "hauptfenster_start");
    main.resize(1000, 700);
    if (QWidget* overview = topLevel("frmFirstScreen")) overview->close();
    for (QMdiSubWindow* frame : main.mdiArea()->subWindowList())
        if (frame->widget()->objectName() == QLatin1String("frmFirstScreen")) frame->close();

    main.MDIForm_OLEDragDrop(bracket);
    settle(80);
    takeChild(activeChild(main), "bildfenster");

    // Bracket to HDR: the opened photographs, the spacing, the options.
    modal.on("frmLoadLDR", [](QDialog& d) {
        auto& loader = static_cast<frmLoadLDR&>(d);
        loader.opt1FromOpened_Click();
        take(&d, "frmLoadLDR");
        loader.btnOK_Click();
    });
    modal.on("frmEntryEV", [](QDialog& d) {
        take(&d, "frmEntryEV");
        static_cast<frmEntryEV&>(d).btnOK_Click();
    });
    modal.on("frmGenerateHDR", [](QDialog& d) {
        take(&d, "frmGenerateHDR");
        static_cast<frmGenerateHDR&>(d).btnOK_Click();
    });
    main.mnuGenerateHDR_Click();
    settle(120);
    QWidget* hdr = activeChild(main);
    if (!hdr || hdr->objectName() != QLatin1String("frmHDRI"))
        gErrors << QStringLiteral("the merge made no HDR window");
    takeChild(hdr, "hdr_fenster");
    // The viewer may have opened with the new HDR image already.
    if (!topLevel("frmViewer")) main.mnuViewer_Click();
    // As with the mouse over the lit window of the house.
    if (auto* hdrWindow = qobject_cast<frmHDRI*>(hdr))
        emit hdrWindow->CoordChange(kWidth * 0.26f, kHeight * 0.58f);
    settle(80);
    take(topLevel("frmViewer"), "frmViewer");
    main.mnuHistHDR_Click();

    modal.on("frmTM", [](QDialog& d) {
        auto& tm = static_cast<frmTM&>(d);
        settle(120);
        take(&d, "frmTM");
        tm.optMethod_Click(1);
        settle(120);
        take(&d, "frmTM_global");
        tm.btnCancel_Click();
    });
    main.mnuTM_Click();
    main.mnuLargeFile_Click();

    // Exposure blending of the opened photographs.
    activate(main, "Reihe_3");
    main.mnuAverage_Click();
    settle(120);
    takeChild(activeChild(main), "Form2");
    activate(main, "Reihe_3");
    main.mnuFast_Click();
    settle(120);
    takeChild(activeChild(main), "Form5");
    activate(main, "Reihe_3");
    main.mnuUeck_Click();
    settle(120);
    takeChild(activeChild(main), "Form6");
    activate(main, "Reihe_3");
    modal.on("Form9", [](QDialog& d) {
        settle(120);
        take(&d, "Form9");
    });
    main.mnuGauss_Click();
    main.mnuBlending_Click();
    main.mnuAlignAuto_Click();
    main.mnuAlign_Click();

    // The tools, on a photograph of the bracket and on a 16-bit image.
    activate(main, "Reihe_3");
    main.mnuImageProperties_Click();
    main.mnuHistogram_Click();
    main.mnuCompareHisto_Click();
    main.mnuResize_Click();
    main.mnuBrightness_Click();
    main.mnuUnwrap_Click();
    main.MDIForm_OLEDragDrop({tiff16});
    settle(80);
    main.mnuComp16_Click();

    // Batch and conversion, with the dialogs behind their buttons.
    modal.on("frmBatch", [](QDialog& d) {
        auto& batch = static_cast<frmBatch&>(d);
        showChosenFolder(d);
        take(&d, "frmBatch");
        batch.cmdSettingHDR_Click();
        batch.cmdSettingTM1_Click();
        batch.cmdNaming_Click();
        batch.btnCancel_Click();
    });
    main.mnuBatch_Click();
    modal.on("frmConvert", [](QDialog& d) {
        showChosenFolder(d);
        take(&d, "frmConvert");
    });
    main.mnuBatchConvert_Click();
    main.mnuOptions_Click();

    // The HDR image tone-mapped with the standard settings: the end of the first way.
    activate(main, "Reihe_1_3_5");
    QWidget* mapped = activeChild(main);
    modal.on("frmTM", [](QDialog& d) {
        settle(120);
        static_cast<frmTM&>(d).btnOK_Click();
    });
    main.mnuTM_Click();
    settle(120);
    takeChild(mapped, "ergebnis_tm");

    main.mnuWindowTileVertical_Click();
    settle(80);
    take(&main, "hauptfenster");
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc != 2) return std::fprintf(stderr, "usage: window_pictures <folder>\n"), 2;
    gFolder = QString::fromLocal8Bit(argv[1]);
    // Beside the pictures, so the folder trees of the batch windows show
    // nothing of the machine that builds: the photographs, and the settings
    // of a fresh installation.
    QDir scratch(gFolder + QStringLiteral(".work"));
    scratch.removeRecursively();
    if (!scratch.mkpath(QStringLiteral("Beispiele/Belichtungsreihe")) || !QDir().mkpath(gFolder))
        return std::fprintf(stderr, "window_pictures: cannot make %s\n", argv[1]), 1;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(scratch.filePath("config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(scratch.filePath("data")));
    qputenv("HOME", QFile::encodeName(scratch.path()));
    QApplication app(argc, argv);
    QApplication::setApplicationName(Module1::kProductName);
    QApplication::setOrganizationName(QStringLiteral("Quillmarsh"));
    Module1::InstallQtTranslations();
    Module1::LoadProgramSettings();

    DesktopScreen screen;
    LoggedBoxes boxes;
    PictureModal modal;
    QString tiff16;
    const QStringList bracket = writeBracket(scratch.filePath("Beispiele/Belichtungsreihe"), tiff16);
    // Batch and conversion show the bracket's folder.
    for (const char* section : {"Batch", "BatchConversion"})
        RegistrySetting::WriteRegString(QString::fromLatin1(section), QStringLiteral("LastSourceDir"),
                                        scratch.filePath("Beispiele/Belichtungsreihe"));
    {
        frmMain main;
        if (gErrors.isEmpty()) tour(main, modal, bracket, tiff16);
        for (QMdiSubWindow* frame : main.mdiArea()->subWindowList())
            if (auto* doc = dynamic_cast<ImageDocument*>(frame->widget())) doc->DejaSauve = true;
        vm::platform::SharedForms::destroyAll();
    }
    for (const QString& name : kPictures)
        if (!gTaken.count(name)) gErrors << QStringLiteral("%1: no picture taken").arg(name);
    for (const QString& e : gErrors) std::fprintf(stderr, "window_pictures: %s\n", qPrintable(e));
    scratch.removeRecursively();
    return gErrors.isEmpty() ? 0 : 1;
}
