#pragma once
// Numbers typed into text boxes, read in the user's locale.
#include <QLocale>
#include <QString>
#include <algorithm>
#include <cmath>
#include <optional>

namespace vm::hdr {

inline std::optional<double> localeNumber(const QString& text) {
    bool ok = false;
    const double v = QLocale().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Nearest integer, halves to the even neighbour, clamped to 32 bits.
inline int32_t roundToInt(double v) {
    return int32_t(std::nearbyint(std::clamp(v, -2147483648.0, 2147483647.0)));
}

}  // namespace vm::hdr
