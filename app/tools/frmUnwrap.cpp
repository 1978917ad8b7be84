/*
 * Shows the dialog that remaps a mirror-ball image held in ptrImage, replacing it with the result.
 * Form_Load resets the flags and selects bilinear. btnOK_Click checks that the members describe an
 * 8-bit, 16-bit or HDR image, runs the matching tool_images function and stores the result. Annul
 * tells the caller whether ptrImage was replaced: it is set on cancel, on failure, and when the
 * window is closed before OK finished.
 */
#include "frmUnwrap.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <exception>
#include <stdexcept>

#include "Velumetric25Lib.h"
#include "frame/helpers.h"
#include "frame/notice_boxes.h"
#include "platform/busy.h"
#include "tool_images.h"

frmUnwrap::frmUnwrap(QWidget* parent) : ModalForm(QStringLiteral("frmUnwrap"), parent) {
    setWindowTitle(QStringLiteral("Unwrap Mirror Ball"));
    auto* frame = new QGroupBox(this);
    frame->setObjectName(QStringLiteral("Frame1"));
    frame->setGeometry(12, 8, 260, 120);
    auto* title = new QLabel(QStringLiteral("Interpolationsmethode:"), frame);
    title->setObjectName(QStringLiteral("Label5"));
    title->setGeometry(10, 6, 240, 20);
    // Each option sits 28 pixels below the previous one inside the group box.
    auto option = [frame](const QString& name, const QString& caption, const QString& tip, int row) {
        auto* b = new QRadioButton(caption, frame);
        b->setObjectName(name);
        b->setToolTip(tip);
        b->setGeometry(16, 30 + 28 * row, 230, 24);
        return b;
    };
    opt0NN = option(QStringLiteral("opt0NN"), QStringLiteral("Nächster Nachbar"),
                    QStringLiteral("Recommended option for digital cameras"), 0);
    opt1Bilinear = option(QStringLiteral("opt1Bilinear"), QStringLiteral("Bilinear"),
                          QStringLiteral("Interpolates between the four nearest pixels"), 1);
    opt2Bicubic = option(QStringLiteral("opt2Bicubic"), QStringLiteral("Bicubic"),
                         QStringLiteral("Interpolates between the sixteen nearest pixels"), 2);
    // A button group keeps the three options exclusive.
    auto* group = new QButtonGroup(this);
    for (QRadioButton* b : {opt0NN, opt1Bilinear, opt2Bicubic}) group->addButton(b);
    auto* note = new QLabel(QStringLiteral("Anmerkung: Es ist wichtig das Bild an den Rändern des Balls zu "
                                           "beschneiden, bevor das Werkzeug angewandt wirdt"),
                            this);
    note->setObjectName(QStringLiteral("Label1"));
    note->setWordWrap(true);
    note->setGeometry(12, 136, 370, 40);
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setGeometry(286, 16, 96, 26);
    btnCancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(286, 48, 96, 26);
    resize(394, 186);
    connect(btnOK, &QPushButton::clicked, this, &frmUnwrap::btnOK_Click);
    connect(btnCancel, &QPushButton::clicked, this, &frmUnwrap::btnCancel_Click);
}

void frmUnwrap::Form_Load() {
    Annul = false;
    finished_ = false;
    opt1Bilinear->setChecked(true);
}

void frmUnwrap::btnOK_Click() {
    // Maps the radio buttons to 0 for nearest neighbour, 2 for bicubic, and 1 otherwise, which is
    // bilinear, the option Form_Load selects.
    const int32_t interpolation = opt0NN->isChecked() ? 0 : (opt2Bicubic->isChecked() ? 2 : 1);
    try {
        // Lives until the try block ends, including when it throws.
        vm::platform::BusyCursor busy;
        const int32_t W = iMax, H = jMax;
        // Set before any check, for a row of 2 * W pixels, so rowStrideNew has changed even when
        // the unwrap then fails.
        rowStrideNew = Module2::PaddedStride(spp, 2 * W);
        const bool hdr = bps > 31;
        if (W <= 0 || H <= 0 || (!hdr && bps != 8 && bps != 16))
            throw std::invalid_argument("no image to unwrap");
        // HDR input must hold W * H * 4 bytes, and other input (bps / 8) bytes per sample over H
        // rows of rowStride samples. For example, a 16-bit image with H = 100 and rowStride = 300
        // needs 60000 bytes.
        const size_t sourceBytes =
            hdr ? size_t(W) * size_t(H) * 4 : size_t(bps / 8) * size_t(H) * size_t(rowStride);
        // For 8/16-bit input the stride must cover W * spp samples; the 64-bit product avoids
        // int32 overflow.
        if (ptrImage.size() < sourceBytes || (!hdr && int64_t(rowStride) < int64_t(W) * spp))
            throw std::invalid_argument("the image does not match its description");
        std::vector<uint8_t> panorama =
            hdr ? vm::tools::unwrappedHdr(interpolation, W, H, ptrImage)
                : vm::tools::unwrappedLdr(interpolation, {W, H, rowStride, spp, bps}, rowStrideNew, ptrImage);
        // ptrImage is replaced only after the unwrap returned, so on any exception the caller
        // still holds the original image.
        ptrImage = std::move(panorama);
    } catch (const std::exception&) {
        errorBox(this, QStringLiteral("Error found when remapping to equirectangular."), kErrorTitle);
        // Annul tells the caller to discard the result before the window unloads.
        Annul = true;
        Unload();
        return;
    }
    // Once finished_ is set, Form_CloseBox leaves Annul false.
    finished_ = true;
    Unload();
}

void frmUnwrap::btnCancel_Click() {
    Annul = true;
    Unload();
}

// A close through the window's box counts as a cancel unless OK already finished.
void frmUnwrap::Form_CloseBox() {
    if (!finished_) Annul = true;
}
