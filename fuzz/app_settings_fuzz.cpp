// The application's settings file parser: any bytes become lines, and the
// reads over them give an answer.
#include <QByteArray>

#include "frame/settings_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QList<RegistrySetting::SettingsLine> lines =
        RegistrySetting::parseSettingsText(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    qsizetype values = 0;
    for (const RegistrySetting::SettingsLine& line : lines) values += line.isValue ? 1 : 0;
    return values < 0;
}
