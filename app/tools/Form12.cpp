/*
 * Resize dialog. Before opening it, the caller sets activeImage and its description (iMax, jMax,
 * rowStride, spp, bps). Form_Load writes the current size into the two fields. While the check box
 * is ticked, typing in one field rewrites the other so the aspect ratio stays the same. OK checks
 * the new size against the image, then builds ResizedImage and rowStrideNew. Annul tells the
 * caller whether there is a result.
 */
#include "Form12.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <exception>
#include <stdexcept>

#include "frame/helpers.h"
#include "frame/notice_boxes.h"
#include "platform/busy.h"
#include "platform/screen.h"
#include "tool_images.h"
#include "tool_numbers.h"

using vm::platform::twipsToPixels;

Form12::Form12(QWidget* parent) : ModalForm(QStringLiteral("Form12"), parent) {
    setWindowTitle(QStringLiteral("Größe"));
    auto* frame = new QGroupBox(QStringLiteral("Geben Sie die neue Größe ein"), this);
    frame->setObjectName(QStringLiteral("Frame1"));
    frame->setGeometry(8, 8, 260, 96);
    for (int i = 0; i < 2; ++i) {
        auto* label = new QLabel(i == 0 ? QStringLiteral("  Breite") : QStringLiteral("  Höhe"), frame);
        label->setObjectName(QStringLiteral("Label1"));
        label->setGeometry(8, 28 + 32 * i, 80, 24);
        Text1[i] = new QLineEdit(frame);
        Text1[i]->setObjectName(QStringLiteral("Text1%1").arg(i));
        Text1[i]->setGeometry(96, 28 + 32 * i, 120, 24);
        // Each field's index is captured, so Text1_Change knows which field the user edited.
        connect(Text1[i], &QLineEdit::textChanged, this, [this, i] { Text1_Change(i); });
    }
    Check1 = new QCheckBox(QStringLiteral(" Bildseitenverhältnis beibehalten"), this);
    Check1->setObjectName(QStringLiteral("Check1"));
    Check1->setGeometry(12, 112, 256, 24);
    Check1->setChecked(true);
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setGeometry(280, 16, 96, 26);
    btnCancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(280, 48, 96, 26);
    resize(388, 148);
    connect(btnOK, &QPushButton::clicked, this, &Form12::btnOK_Click);
    connect(btnCancel, &QPushButton::clicked, this, &Form12::btnCancel_Click);
}

void Form12::Form_Load() {
    Annul = false;
    finished_ = false;
    Check1->setChecked(true);  // every opening keeps the proportions until the user says otherwise
    // writing_ is set around the two setText calls so textChanged does not run the coupling, which
    // would recompute the height from the width just written.
    writing_ = true;
    Text1[0]->setText(QString::number(iMax));
    Text1[1]->setText(QString::number(jMax));
    writing_ = false;
    // Cleared so no size from an earlier opening is left behind before OK sets new ones.
    iMaxNew = 0;
    jMaxNew = 0;
}

void Form12::Text1_Change(int Index) {
    // No coupling while the dialog writes a field itself, when the box is unchecked, or when the
    // image size is zero, which would make the divisions below divide by zero.
    if (writing_ || !Check1->isChecked() || iMax <= 0 || jMax <= 0) return;
    writing_ = true;
    if (Index == 0) {
        // The typed width times the old height, rounded, then divided by the old width with
        // integer truncation. Example: 4000 x 3000 with 2000 typed gives 6,000,000 / 4000 = 1500.
        const int64_t scaled = Module2::RoundEven(vm::tools::leadingNumber(Text1[0]->text()) * jMax);
        // This write happens while writing_ is set, so it does not trigger the reverse coupling
        // back into field 0.
        Text1[1]->setText(QString::number(scaled / iMax));
    } else {
        const int64_t scaled = Module2::RoundEven(vm::tools::leadingNumber(Text1[1]->text()) * iMax);
        Text1[0]->setText(QString::number(scaled / jMax));
    }
    writing_ = false;
}

void Form12::btnOK_Click() {
    // Both fields are read through leadingNumber and rounded with RoundEven before they are
    // compared with the image size.
    iMaxNew = Module2::RoundEven(vm::tools::leadingNumber(Text1[0]->text()));
    jMaxNew = Module2::RoundEven(vm::tools::leadingNumber(Text1[1]->text()));
    // Nothing (or less) would leave no image: the same refusal as a size
    // beyond the image's, and the dialog stays open.
    if (iMaxNew > iMax || jMaxNew > jMax || iMaxNew < 1 || jMaxNew < 1) {
        informationBox(this, QStringLiteral("You can only resize to a smaller size.") + kCrLf +
                                 QStringLiteral("Please enter values that are within the width and height of "
                                                "your image.") +
                                 kCrLf + kCrLf + QStringLiteral("Current size of your image in pixels: ") +
                                 kCrLf + QStringLiteral("Width :  %1").arg(iMax) + kCrLf +
                                 QStringLiteral("Height:  %1").arg(jMax));
        return;
    }
    try {
        vm::platform::BusyCursor busy;
        // The padded row stride for the new width is computed first; it is passed to resizedLdr
        // and left in rowStrideNew for the caller.
        rowStrideNew = Module2::PaddedStride(spp, iMaxNew);
        // At 32 bits the image is treated as RGBE: 4 bytes a pixel and no row padding in the size
        // check.
        const bool hdr = bps == 32;
        // Example: a 4000 x 3000 HDR image needs 48,000,000 bytes; a 16-bit image with rowStride
        // 12000 and 3000 rows needs 2 x 12000 x 3000 = 72,000,000.
        const size_t sourceBytes =
            hdr ? size_t(iMax) * size_t(jMax) * 4 : size_t(bps / 8) * size_t(rowStride) * size_t(jMax);
        // An unsupported depth, or a buffer shorter than its description, throws into the catch
        // below instead of reaching the resize.
        if ((bps != 8 && bps != 16 && !hdr) || activeImage.size() < sourceBytes)
            throw std::invalid_argument("the image does not match its description");
        ResizedImage = hdr ? vm::tools::resizedHdr(iMax, jMax, iMaxNew, jMaxNew, activeImage)
                           : vm::tools::resizedLdr({iMax, jMax, rowStride, spp, bps}, iMaxNew, jMaxNew,
                                                   rowStrideNew, activeImage);
    } catch (const std::exception&) {
        // Any exception, whether from the check above or from the resize itself, shows the error
        // and closes the dialog as cancelled.
        errorBox(this, QStringLiteral("Error found when resizing."), kErrorTitle);
        Annul = true;
        Unload();
        return;
    }
    // Form_CloseBox tests finished_, so setting it before Unload keeps Annul false when the close
    // follows a successful resize.
    finished_ = true;
    Unload();
}

void Form12::btnCancel_Click() {
    Annul = true;
    Unload();
}

void Form12::Form_CloseBox() {
    // Closing with the window's close box before a successful OK counts as a cancel.
    if (!finished_) Annul = true;
}
