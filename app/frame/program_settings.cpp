/*
 * Fills Module1's program-wide settings from the command line and the settings store, with a few
 * small helpers. LoadProgramSettings first resets each value to its default and then overrides it
 * only where the store gives a usable value, so a missing key leaves the default.
 */
#include "program_settings.h"

#include <QDir>
#include <algorithm>

#include "settings_store.h"

namespace Module1 {

using RegistrySetting::ReadRegLong;
using RegistrySetting::ReadRegString;

void ReadCommandLine(const QStringList& arguments) {
    // Reset first, so a second call replaces the list instead of adding to it.
    CommandLineHasFiles = false;
    CommandLineFiles.clear();
    for (QString path : arguments) {
        // Set for every argument, so it ends true exactly when the argument list is not empty.
        CommandLineHasFiles = true;
        // The size check keeps a lone quote character as it is; "\"a b\"" becomes "a b".
        if (path.size() >= 2 && path.startsWith(u'"') && path.endsWith(u'"'))
            path = path.mid(1, path.size() - 2);
        CommandLineFiles.append(path);
    }
}

void LoadProgramSettings() {
    const RegistrySetting::ReadingOnce once;
    HelpDisplayMode = QStringLiteral("All");
    JpegQualitySetting = 100;

    const int32_t quality = ReadRegLong(QStringLiteral("SavingOptions"), QStringLiteral("JpegQuality"));
    // Zero or negative keeps 100; 250 is cut to 100.
    if (quality > 0) JpegQualitySetting = static_cast<int16_t>(std::min(quality, 100));

    const QString help = ReadRegString(QStringLiteral("Align"), QStringLiteral("HelpDisplay"));
    if (!help.isEmpty()) HelpDisplayMode = help;

    LastOpenFolder = ReadRegString(QStringLiteral("General"), QStringLiteral("LastOpenDir"));
    LastUsedFolder = ReadRegString(QStringLiteral("General"), QStringLiteral("LastUsedDir"));

    AddSharpeningFlag = 0;
    // Any value but "NO", a missing one included, turns sharpening on.
    if (ReadRegString(QStringLiteral("General"), QStringLiteral("AddSharpening")) != QLatin1String("NO"))
        AddSharpeningFlag = 1;

    TifAsRawFlag = 1;
    // Only "NO" turns it off; any other value, or none, keeps TIFF files read as raw.
    if (ReadRegString(QStringLiteral("General"), QStringLiteral("TifAsRaw")) == QLatin1String("NO"))
        TifAsRawFlag = 0;
}

void StoreJpegQuality(int quality) {
    // Out-of-range values are pulled in: 0 is stored as 1, 150 as 100.
    JpegQualitySetting = static_cast<int16_t>(std::clamp(quality, 1, 100));
    RegistrySetting::WriteRegLong(QStringLiteral("SavingOptions"), QStringLiteral("JpegQuality"),
                                  JpegQualitySetting);
}

int32_t MaxLong(const int32_t& a, const int32_t& b) {
    return a > b ? a : b;
}

QString TrimAtNul(const QString& s) {
    const qsizetype nul = s.indexOf(QChar(u'\0'));
    // Everything from the first NUL on is dropped: "ab\0c" gives "ab"; a string without one is
    // returned whole.
    return nul < 0 ? s : s.left(nul);
}

QString LastToneSettingsFile(const QString& methodName) {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, as the XDG base directory rules require.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/Quillmarsh/Velumetric/") + methodName + QStringLiteral(".xmp");
}

}  // namespace Module1
