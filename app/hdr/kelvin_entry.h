#pragma once
// The colour temperature typed into the RAW dialogs: a number, held to the
// range the RAW converter accepts.
#include <QLineEdit>
#include <QString>
#include <cstdint>
#include <optional>

#include "frame/notice_boxes.h"
#include "locale_numbers.h"

namespace vm::hdr {

// The error box for a custom temperature that is not a number.
inline void notNumericBox(QWidget* owner) {
    errorBox(owner, QStringLiteral("Temperature must be numeric.") + kCrLf + kCrLf +
                        QStringLiteral("Please enter a numeric value or select another setting than Custom "
                                       "for the White Balance"));
}

// The kelvin value of a typed number; outside 2000..50000 the error box
// shows, the edit takes the limit and nothing is returned.
inline std::optional<int32_t> checkedKelvin(QWidget* owner, QLineEdit* edit, const QString& text,
                                            double value) {
    const int32_t kelvin = roundToInt(value);
    const auto refuse = [&](const char* reason, const char* limit) {
        errorBox(owner,
                 QString::fromUtf8(reason) + text + QStringLiteral(" replaced by ") + QLatin1String(limit));
        edit->setText(QLatin1String(limit));
        return std::optional<int32_t>{};
    };
    if (kelvin < 2000) return refuse("Temperature can not be lower than 2000. ", "2000");
    if (kelvin > 50000) return refuse("Temperature can not be higher than 50000. ", "50000");
    return kelvin;
}

}  // namespace vm::hdr
