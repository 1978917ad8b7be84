// The stored settings a test starts from, written as the program writes
// them. A value the settings file does not hold afterwards (a full disk:
// the store says so on standard error only, once) fails the test there,
// naming the file and the reason, in place of a wrong value later on.
#pragma once

#include <QFile>
#include <QString>
#include <cstdint>

#include "frame/settings_store.h"
#include "frame/write_failures.h"
#include "test_failure.h"

namespace vmtest {

namespace detail {

// Whether the settings file holds a value of the kind under the name in
// the section (the product key's values before the first section: "").
inline bool storedAs(const QString& section, const QString& name, const QString& kind) {
    QFile file(RegistrySetting::SettingsFilePath());
    if (!file.open(QIODevice::ReadOnly)) return false;
    QString in;
    for (const RegistrySetting::SettingsLine& line : RegistrySetting::parseSettingsText(file.readAll())) {
        if (line.isSection)
            in = line.section;
        else if (line.isValue && in.compare(section.trimmed(), Qt::CaseInsensitive) == 0 &&
                 line.name.compare(name, Qt::CaseInsensitive) == 0)
            return line.kind == kind;
    }
    return false;
}

inline bool storedOrFailed(bool stored) {
    if (stored) return true;
    const QString path = RegistrySetting::SettingsFilePath();
    failTest(("cannot write the settings file " + path + ": " + vm::writeFailureCause(path, 0)).toStdString(),
             __FILE__, __LINE__);
    return false;
}

}  // namespace detail

inline bool storeSetting(const QString& section, const QString& name, int32_t value) {
    RegistrySetting::WriteRegLong(section, name, value);
    return detail::storedOrFailed(detail::storedAs(section, name, QStringLiteral("dword")) &&
                                  RegistrySetting::ReadRegLong(section, name) == value);
}

inline bool storeSetting(const QString& section, const QString& name, const QString& text) {
    RegistrySetting::WriteRegString(section, name, text);
    return detail::storedOrFailed(detail::storedAs(section, name, QStringLiteral("sz")) &&
                                  RegistrySetting::ReadRegString(section, name) == text);
}

// A text literal is a text, not a number.
inline bool storeSetting(const QString& section, const QString& name, const char* text) {
    return storeSetting(section, name, QString::fromUtf8(text));
}

}  // namespace vmtest
