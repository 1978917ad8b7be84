#include "source_windows.h"

#include "Velumetric25Lib.h"
#include "documents/Form1.h"

namespace vm::align {

QList<Form1*> sourceWindows() {
    QList<Form1*> sources;
    for (Form1* w : Form1::openWindows())
        if (w->isResult == 0) sources << w;
    return sources;
}

QString mismatchText(const Form1& a, const Form1& b) {
    if (a.iMax != b.iMax || a.jMax != b.jMax)
        return QStringLiteral("Alle Quellbilder sollten die selbe Breite und Höhe aufweisen.");
    if (a.bps != b.bps)
        return QStringLiteral(
            "Alle Quellbilder sollten die selbe Farbtiefe aufweisen.\r\n\r\nBitte achten Sie darauf, dass "
            "entweder "
            "alle Bilder über 8 bit pro Farbkanal oder \r\nalle Bilder über 16 bit pro Farbkanal verfügen.");
    // A grey image beside colour ones would be read with the wrong layout.
    if (a.spp != b.spp)
        return QStringLiteral(
            "Alle Quellbilder sollten die selbe Anzahl Farbkanäle aufweisen.\r\n\r\nBitte achten Sie darauf, "
            "dass "
            "entweder alle Bilder farbig oder alle Bilder in Graustufen vorliegen.");
    return {};
}

int32_t meanBrightness(const Form1& window) {
    return moy_image(window.iMax, window.jMax, window.rowStride, window.spp, window.bps,
                     window.SrcImage.data());
}

void storeAligned(Form1& window, std::vector<uint8_t> aligned, int16_t kind) {
    window.PrevSrcImage = std::move(window.SrcImage);
    window.SrcImage = std::move(aligned);
    window.setWindowTitle(window.windowTitle() + kAlignedSuffix);
    window.isResult = kind;
}

}  // namespace vm::align
