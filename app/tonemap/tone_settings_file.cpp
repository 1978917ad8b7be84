/*
 * Wraps the library's parse_xmp and write_xmp for one method's ToneSettings, passing each path in
 * the local 8-bit encoding, and turns the library's result codes into success flags, message-box
 * texts or a save-failure text. It also maps each method to its file base name, caption and
 * last-settings file, and keeps the last used method as a long value named Method in the
 * ToneMapping settings section.
 */
#include "tone_settings_file.h"

#include "Velumetric25Lib3.h"
#include "frame/program_settings.h"
#include "frame/settings_store.h"
#include "frame/write_failures.h"

namespace vm::tonemap {

namespace {
// Negative parse_xmp results that settingsReadMessage treats specially; any other negative result
// gets the generic error text.
constexpr int32_t kUnreadable = -1;
constexpr int32_t kOtherMethod = -5;
constexpr int32_t kNoSettings = -10;
const QString kSection = QStringLiteral("ToneMapping");
}  // namespace

SettingsRead readToneSettings(const QString& path, int32_t method) {
    SettingsRead read;
    const QByteArray local = path.toLocal8Bit();
    // parse_xmp fills read.settings, which starts as all zeros.
    const int32_t r = parse_xmp(local.constData(), method, read.settings.data());
    // On failure, whatever parse_xmp wrote is discarded, so a failed read always returns zeroed
    // settings together with the negative code.
    if (r < 0) {
        read.result = r;
        read.settings = {};
        return read;
    }
    // A successful result carries the gamma flag as an extra bit; it is split off so read.result
    // can be compared with plain codes.
    read.gammaPresent = (r & VM3_XMP_GAMMA_PRESENT) != 0;
    read.result = r & ~VM3_XMP_GAMMA_PRESENT;
    return read;
}

int32_t writeToneSettings(const QString& path, int32_t method, const ToneSettings& settings) {
    const QByteArray local = path.toLocal8Bit();
    return write_xmp(local.constData(), method, settings.data());
}

QString saveToneSettings(const QString& path, int32_t method, const ToneSettings& settings) {
    // keepWriteError runs the write and returns its code together with the error that
    // saveFailureText puts into the message.
    const vm::Written written = vm::keepWriteError([&] { return writeToneSettings(path, method, settings); });
    if (written.code >= 0) return {};
    return vm::saveFailureText(QStringLiteral("Error found on saving settings."), path, written.error);
}

QString methodBaseName(int32_t method) {
    if (method == kLocalDetail) return QStringLiteral("LocalDetail");
    if (method == kGlobalTone) return QStringLiteral("GlobalTone");
    return {};
}

QString methodCaption(int32_t method) {
    return method == kGlobalTone ? QStringLiteral("Global Tone") : QStringLiteral("Local Detail");
}

QString lastSettingsPath(int32_t method) {
    const QString base = methodBaseName(method);
    // A method without a base name gets an empty path instead of a file name built from an empty
    // base.
    return base.isEmpty() ? QString() : Module1::LastToneSettingsFile(base);
}

SettingsReadMessage settingsReadMessage(int32_t result, int32_t method, bool lastSettings) {
    // Success and kUnreadable both give empty text, so no box is shown for them.
    if (result >= 0 || result == kUnreadable) return {};
    if (result == kNoSettings)
        return {QStringLiteral("XMP file does not contain Velumetric Tone Mapping settings."), true};
    // The program's own file of the other method (written there by another
    // window) is no error of the user's: the defaults stay, silently.
    if (result == kOtherMethod)
        return lastSettings
                   ? SettingsReadMessage{}
                   : SettingsReadMessage{
                         QStringLiteral("XMP file is not for settings of ") + methodCaption(method), true};
    // Any other negative code uses the error style, because information is false.
    return {QStringLiteral("Error found when reading XMP file."), false};
}

int32_t lastUsedMethod() {
    // Only a stored value equal to kGlobalTone selects Global Tone; a missing or different value
    // gives Local Detail.
    return RegistrySetting::ReadRegLong(kSection, QStringLiteral("Method")) == kGlobalTone ? kGlobalTone
                                                                                           : kLocalDetail;
}

void recordLastUsedMethod(int32_t method) {
    RegistrySetting::WriteRegLong(kSection, QStringLiteral("Method"), method);
}

}  // namespace vm::tonemap
