#pragma once
// Tone-mapping settings files (XMP packets the engine reads and writes): one
// method's ToneSettings per file, the last-settings file of each method, and
// the messages a failed read gives. Shared by the tone-mapping dialog, the
// large-file path and the main window's settings export.
#include <QString>
#include <cstdint>

#include "tone_parameters.h"

namespace vm::tonemap {

struct SettingsRead {
    int32_t result = -1;  // parse_xmp's result without the gamma flag; negative: failed
    ToneSettings settings{};
    bool gammaPresent = false;
    bool ok() const { return result >= 0; }
};

// Reads path with parse_xmp for method into fresh zeros.
SettingsRead readToneSettings(const QString& path, int32_t method);
// Writes settings with write_xmp; the library's result (negative: failed).
int32_t writeToneSettings(const QString& path, int32_t method, const ToneSettings& settings);
// Writes settings to a file the user is to find: empty when written,
// otherwise the message its failure shows ("Error found on saving
// settings.", the file and why, as a failed save of a picture says it).
QString saveToneSettings(const QString& path, int32_t method, const ToneSettings& settings);

// "LocalDetail" or "GlobalTone"; empty for any other method.
QString methodBaseName(int32_t method);
// "Local Detail" or "Global Tone".
QString methodCaption(int32_t method);
// The method's last-settings file; empty for any other method.
QString lastSettingsPath(int32_t method);

// The message box a failed read shows (text empty: none). A file of the
// other method is reported for a file the user chose, not for the
// dialog's own last-settings file (lastSettings).
struct SettingsReadMessage {
    QString text;
    bool information = false;  // information icon; otherwise the error style
};
SettingsReadMessage settingsReadMessage(int32_t result, int32_t method, bool lastSettings);

// The method the settings export uses: ToneMapping\Method, 2 = Global Tone,
// anything else Local Detail; and its recording when the dialog confirms.
int32_t lastUsedMethod();
void recordLastUsedMethod(int32_t method);

}  // namespace vm::tonemap
