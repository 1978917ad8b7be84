#pragma once
// The windows of the merge tests: a bracket of three photographs open in
// image windows, and a merge window that records what the merge told it.
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <QtTest>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Velumetric25Lib.h"
#include "documents/Form1.h"
#include "hdr/merge_driver.h"

namespace mergetest {

// Fails the test function that follows when a merge's preparation tells of
// bands or work that did not end within its bound (a band never counted
// out): the merge no longer waits for them then, so only the message shows
// the fault. Call it in init().
inline void failOnUnendedPreparationWork() {
    QTest::failOnWarning(QRegularExpression(QStringLiteral("^Merge preparation: ")));
}

class RecordingWindow : public vm::hdr::MergeWindow {
public:
    void showForMerge() override { ++shown; }
    void setStatus(const QString& text) override { statuses << text; }
    void setCaption(const QString& caption) override { captions << caption; }
    void closeAfterFailure() override { ++closed; }
    QWidget* boxOwner() override { return nullptr; }
    int shown = 0;
    int closed = 0;
    QStringList statuses;
    QStringList captions;
};

// The stack the kernel reads of openBracket(w, h, bps, ...) (see there),
// made once per program for each size and depth: at camera size it takes
// seconds to compute, and several tests merge the same bracket.
inline const std::vector<uint8_t>& bracketStack(int w, int h, int bps) {
    static std::map<std::array<int, 3>, std::vector<uint8_t>> made;
    std::vector<uint8_t>& stack = made[{w, h, bps}];
    if (!stack.empty()) return stack;
    const size_t n = size_t(w) * 3 * h;  // samples a photograph
    stack.resize(3 * n * size_t(bps / 8));
    const int top = bps == 16 ? 65535 : 255;
    // Exposure k scales the scene by 4^(k - 1); its gamma is taken once per
    // sample and scaled for each exposure, clipped to white.
    const double gain[3] = {std::pow(0.25, 1 / 2.2), 1.0, std::pow(4.0, 1 / 2.2)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                const double scene =
                    0.01 + 0.9 * x / w * (0.4 + 0.6 * y / h) + 0.02 * ((x * 7 + y * 3 + c) % 5);
                const double shown = std::pow(scene, 1 / 2.2);
                for (int k = 0; k < 3; ++k) {
                    const int sample = int(top * std::min(1.0, shown * gain[k]));
                    const size_t at = size_t(k) * n + (size_t(y) * w + x) * 3 + (2 - c);
                    if (bps == 16)
                        reinterpret_cast<uint16_t*>(stack.data())[at] = uint16_t(sample);
                    else
                        stack[at] = uint8_t(sample);
                }
            }
    return stack;
}

// Three open windows of a bracket with a smooth scene and some texture, at
// -2, 0 and +2 EV, rows padded to `stride` samples; with the stack the
// kernel reads (red-green-blue, unpadded, as from files), bracketStack's.
struct OpenBracket {
    std::vector<std::unique_ptr<Form1>> windows;
    const std::vector<uint8_t>* stack = nullptr;
};

// The pixels of openBracket's windows, made once per program for each
// geometry: the windows copy them.
inline const std::array<std::vector<uint8_t>, 3>& bracketPixels(int w, int h, int bps, int stride) {
    static std::map<std::array<int, 4>, std::array<std::vector<uint8_t>, 3>> made;
    std::array<std::vector<uint8_t>, 3>& pixels = made[{w, h, bps, stride}];
    if (!pixels[0].empty()) return pixels;
    const std::vector<uint8_t>& stack = bracketStack(w, h, bps);
    const size_t n = size_t(w) * 3 * h;
    // The stack's photograph k into a window's rows, in blue-green-red.
    auto fill = [&](auto* window, const auto* from, int k) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    window[size_t(y) * stride + size_t(x) * 3 + c] =
                        from[size_t(k) * n + (size_t(y) * w + x) * 3 + (2 - c)];
    };
    for (int k = 0; k < 3; ++k) {
        pixels[k].assign(size_t(stride) * h * size_t(bps / 8), 0xEE);  // padding the merge must skip
        if (bps == 16)
            fill(reinterpret_cast<uint16_t*>(pixels[k].data()),
                 reinterpret_cast<const uint16_t*>(stack.data()), k);
        else
            fill(pixels[k].data(), stack.data(), k);
    }
    return pixels;
}

inline OpenBracket openBracket(int w, int h, int bps, int stride) {
    OpenBracket b;
    b.stack = &bracketStack(w, h, bps);
    const std::array<std::vector<uint8_t>, 3>& pixels = bracketPixels(w, h, bps, stride);
    for (int k = 0; k < 3; ++k) {
        auto f = std::make_unique<Form1>();
        f->iMax = w;
        f->jMax = h;
        f->spp = 3;
        f->bps = int16_t(bps);
        f->rowStride = stride;
        f->setWindowTitle(QStringLiteral("shot_%1.tif").arg(k + 1));
        f->SrcImage = pixels[k];
        b.windows.push_back(std::move(f));
    }
    return b;
}

// The exposure rows of a bracket at -2, 0 and +2 EV.
inline std::vector<float> bracketRows() {
    std::vector<float> rows(3 * VM_ROW_SLOTS, 0.0f);
    for (int k = 0; k < 3; ++k) rows[size_t(k) * VM_ROW_SLOTS + 4] = float(2000 * (k - 1));
    return rows;
}

// The merge inputs of the three open windows of openBracket(w, h, bps, ...),
// as the bracket loader describes them.
inline vm::hdr::MergeInputs windowsInputs(int w, int h, int bps = 8) {
    vm::hdr::MergeInputs in;
    in.iMax = w;
    in.jMax = h;
    in.Kmax = 3;
    in.spp = 3;
    in.bps = int16_t(bps);
    in.loadFromFile = 0;
    in.pInputExif = bracketRows();
    return in;
}

}  // namespace mergetest
