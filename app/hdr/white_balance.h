#pragma once
// The white-balance list of the RAW dialogs, the code each entry stands for
// and how a code is shown.
#include <QComboBox>
#include <QLineEdit>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace vm::hdr {

inline const QStringList kWhiteBalanceEntries = {
    QStringLiteral("Wie Aufnahme"),     QStringLiteral("Auto"),       QStringLiteral("Tageslicht"),
    QStringLiteral("Bewölkt"),          QStringLiteral("Schatten"),   QStringLiteral("Glühbirne"),
    QStringLiteral("Leuchtstoffröhre"), QStringLiteral("Individuell")};
inline constexpr int kCustomWhiteBalance = 7;
// "Individuell" stands for this code for an instant, until a kelvin value is set.
inline constexpr int32_t kCustomMarker = -100;

// The code of a list text; nothing for a text that matches no entry.
inline std::optional<int32_t> whiteBalanceCode(const QString& entry) {
    static constexpr int32_t codes[] = {0, -1, 5500, 6500, 7500, 2850, 3800, kCustomMarker};
    const int i = int(kWhiteBalanceEntries.indexOf(entry));
    if (i < 0) return std::nullopt;
    return codes[i];
}

// The preset entry of a code, or -1 when none shows it (values of 1 and
// more then select "Individuell").
inline int presetEntryOf(int32_t code) {
    switch (code) {
        case 0:
            return 0;
        case -1:
            return 1;
        case 5500:
            return 2;
        case 6500:
            return 3;
        case 7500:
            return 4;
        case 2850:
            return 5;
        case 3800:
            return 6;
        default:
            return -1;
    }
}

// Shows a code in a RAW dialog's list and kelvin box: its preset entry, or
// "Individuell" with the box enabled; values of 1 and more are written into
// the box. True when "Individuell" was selected.
inline bool showWhiteBalance(QComboBox* list, QLineEdit* kelvin, int32_t code) {
    const int preset = presetEntryOf(code);
    const bool custom = preset < 0 && code >= 1;
    // By index, so the edit field and the entry agree: an editable list
    // whose field shows another entry's text takes that entry, and emits it
    // as a choice, when it loses focus.
    if (preset >= 0) {
        list->setCurrentIndex(preset);
    } else if (custom) {
        list->setCurrentIndex(kCustomWhiteBalance);
        kelvin->setEnabled(true);
    }
    if (code >= 1) kelvin->setText(QString::number(code));
    return custom;
}

// Shows a grey point in effect: "Individuell", and "n/a" in the kelvin box.
inline void showGreyPoint(QComboBox* list, QLineEdit* kelvin) {
    list->setCurrentIndex(kCustomWhiteBalance);
    kelvin->setText(QStringLiteral("n/a"));
}

}  // namespace vm::hdr
