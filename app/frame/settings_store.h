#pragma once
// The application's persistent settings: named values in sections under the
// product key, kept in the per-user settings file (docs/settings-file.md).
// Nothing is cached: every call reads (and a write rewrites) the file.
// Failures are silent; reads then give the fixed answers below.
#include <QString>
#include <cstdint>

namespace RegistrySetting {

// Stores a number (kind dword) or a text (kind sz), creating the file and
// the section when they are missing. A value that cannot be stored leaves
// the file as it was.
void WriteRegLong(const QString& section, const QString& name, int32_t value);
void WriteRegString(const QString& section, const QString& name, const QString& text);

// The stored number; -1000 when the section does not exist; 0 when the
// value is missing, is not a number or cannot be read.
int32_t ReadRegLong(const QString& section, const QString& name);
// The stored text; empty when the value is missing, is not a text or
// cannot be read.
QString ReadRegString(const QString& section, const QString& name);

// ${XDG_CONFIG_HOME:-$HOME/.config}/Quillmarsh/Velumetric/settings.ini
QString SettingsFilePath();

constexpr int32_t kMissingSection = -1000;

}  // namespace RegistrySetting
