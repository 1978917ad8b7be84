/*
 * Computes the figures the histogram windows show: a scale peak that passes over bins holding 2%
 * or more of the pixels, the mean and median of a 256-bin luminance histogram, the locale text of
 * a measured value, and the stop-scale captions with their twip positions. luminanceFigures takes
 * its peak from clippedPeak. stopScale picks the step k, and the caller passes that k to
 * stopLabelPositions along with the same stop range. The functions keep no state between calls.
 */
#include "histogram_figures.h"

#include <QLocale>
#include <cmath>

#include "frame/helpers.h"
#include "platform/screen.h"

namespace vm::tools {

int32_t clippedPeak(const int32_t* counts, int bins, int64_t pixels) {
    // Starting at 1 keeps the result usable as a divisor when every bin is empty or clipped;
    // drawLuminanceBars divides by it.
    int32_t peak = 1;
    // Zero or negative pixel counts are treated as 1, so nothing is divided by zero; any non-zero
    // bin then counts as clipped and the peak stays 1.
    const float n = static_cast<float>(pixels > 0 ? pixels : 1);
    for (int i = 0; i < bins; ++i)
        if (counts[i] > peak && static_cast<float>(counts[i]) / n < kClippedShare) peak = counts[i];
    return peak;
}

LuminanceFigures luminanceFigures(const int32_t* counts, int64_t pixels) {
    LuminanceFigures f;
    int64_t sum = 0;  // 64 bits: a bright 24-megapixel image passes 2^31
    for (int i = 0; i < 256; ++i) sum += int64_t(i) * counts[i];
    f.peak = clippedPeak(counts, 256, pixels);
    int32_t j = 0;
    int64_t total = 0;
    const double half = double(pixels) / 2.0;
    // The do-while always adds bin 0 first. Example: counts 3 and 5 in bins 0 and 1 with 8 pixels
    // give a half of 4; after bin 0 the total is 3, after bin 1 it is 8, so median = 2. Zero
    // pixels give a median of 1.
    do {
        total += counts[j];
        ++j;
    } while (j < 256 && double(total) < half);
    f.median = j;
    // With no pixels the mean is 0 instead of a division by zero.
    f.mean = pixels > 0 ? Module2::RoundEven(double(sum) / double(pixels)) : 0;
    return f;
}

QString FormateVal(float lumVal) {
    const QLocale locale;
    const double v = lumVal;
    // Example: 1234.6 is shown as "1,235" in an English locale.
    if (lumVal >= 1000.0f) return locale.toString(static_cast<qlonglong>(std::round(v)));
    if (lumVal >= 10.0f) {
        QLocale plain = locale;
        // Values just under 1000 can round to 1000, e.g. 999.6; the plain locale prints that as
        // "1000", without a separator.
        plain.setNumberOptions(QLocale::OmitGroupSeparator);
        return plain.toString(static_cast<qlonglong>(std::round(v)));
    }
    if (lumVal >= 0.1f) return locale.toString(v, 'f', 2);
    if (lumVal >= 0.001f) return locale.toString(v, 'f', 5);
    if (lumVal > 0.0f) {
        // Example: 0.000123 gives floor(log10) = -4 and mantissa 1.23, so the text is "1.23E-04".
        int exponent = static_cast<int>(std::floor(std::log10(v)));
        double mantissa = v / std::pow(10.0, exponent);
        // Example: 0.0009996 gives mantissa 9.996, which would print as "10.00"; it becomes 0.9996
        // with exponent -3, so the text is "1.00E-03".
        if (std::round(mantissa * 100.0) >= 1000.0) {  // 9.995 rounds up to the next power
            mantissa /= 10.0;
            ++exponent;
        }
        return locale.toString(mantissa, 'f', 2) + QStringLiteral("E") + (exponent < 0 ? u'-' : u'+') +
               QStringLiteral("%1").arg(std::abs(exponent), 2, 10, QLatin1Char('0'));
    }
    // Zero, negative values and NaN all reach here, because every comparison above fails for them.
    return QStringLiteral("0");
}

StopScale stopScale(float stops) {
    StopScale s;
    // Below 8 stops a label every stop, from 8 up to below 16 every 2, from 16 every 3.
    s.k = stops < 8.0f ? 1 : (stops < 16.0f ? 2 : 3);
    if (s.k == 2) {
        // In these written-out captions the negative labels have a space after the minus sign; the
        // loop below writes them with QString::number, which has no space.
        s.captions = {QStringLiteral("- 8"), QStringLiteral("- 6"), QStringLiteral("- 4"),
                      QStringLiteral("- 2"), QStringLiteral("0"),   QStringLiteral("+ 2"),
                      QStringLiteral("+ 4"), QStringLiteral("+ 6"), QStringLiteral("+ 8")};
        return s;
    }
    for (int i = 0; i < 9; ++i) {
        // Example for k = 3: i = 0 gives "-12", i = 4 gives "0" and i = 8 gives "+ 12".
        const int value = (i - 4) * s.k;
        s.captions[i] = value > 0 ? QStringLiteral("+ %1").arg(value) : QString::number(value);
    }
    return s;
}

std::array<int32_t, 9> stopLabelPositions(float stops, int k, int widthPx, int leftTwips) {
    // Labels too near the left end would cover the "Log2 (relativ)" caption.
    constexpr int32_t kCaptionRoom = 1100;
    const double t = vm::platform::kTwipsPerPixel;
    // Example: a picture 6000 twips wide with leftTwips 500 gives centre 3500 and right 6500.
    const int32_t centre = Module2::RoundEven(t * widthPx) / 2 + leftTwips;
    const int32_t right = Module2::RoundEven(t * widthPx + leftTwips);
    // Zero or negative ranges become 1 so that the step division below has a divisor.
    float s = stops <= 0.0f ? 1.0f : stops;
    // A range under half a stop still gets a scale of one stop per step.
    const int32_t wholeStops = std::max(1, Module2::RoundEven(s));
    // One step spans k stops of a picture that spans wholeStops stops. Example: 6000 twips, k 2,
    // 10 stops gives a step of 1200 twips.
    const int32_t step = Module2::RoundEven(t * widthPx * k / wholeStops);
    std::array<int32_t, 9> x{};
    for (int i = 0; i < 9; ++i) {
        const int32_t position = (i - 4) * step + centre;
        // Continuing the example: i = 2 lands at 1100, which is within 500 + 1100, so it is
        // hidden; i = 3 to 6 fall at 2300 to 5900 and are shown; i = 7 lands at 7100, past 6500,
        // so it is hidden.
        x[i] = (position <= leftTwips + kCaptionRoom || position >= right) ? -1 : position;
    }
    return x;
}

}  // namespace vm::tools
