#pragma once
// The program-wide settings every subsystem reads, filled once at start-up
// from the settings store, and the start-up itself.
#include <QString>
#include <QStringList>
#include <cstdint>

#include "build_info.h"

namespace Module1 {

inline const QString kProductName = QStringLiteral("Velumetric Pro");
inline constexpr int kVersionMajor = BuildInfo::kVersionMajor;
inline constexpr int kVersionMinor = BuildInfo::kVersionMinor;
inline constexpr int kVersionPatch = BuildInfo::kVersionPatch;
// "major.minor.patch", as the caption and the About box show it.
inline QString VersionText() {
    return QStringLiteral("%1.%2.%3").arg(kVersionMajor).arg(kVersionMinor).arg(kVersionPatch);
}

// The values before the store is read are the defaults.
inline int16_t JpegQualitySetting = 100;
inline int16_t AddSharpeningFlag = 0;
inline int16_t TifAsRawFlag = 1;
inline QString HelpDisplayMode = QStringLiteral("All");
inline QString LastOpenFolder;
inline QString LastUsedFolder;
inline bool CommandLineHasFiles = false;
inline QStringList CommandLineFiles;

// One path per program argument; a pair of enclosing double quotes (left
// by a launcher that quoted the path) is removed.
void ReadCommandLine(const QStringList& arguments);
// Steps 3 to 8 of start-up: the settings from the store.
void LoadProgramSettings();

// Sets the JPEG quality of the session and stores it. Quality 0 would read
// back as "missing" at the next start, so the stored range is 1..100.
void StoreJpegQuality(int quality);

// The whole start-up: command line, settings, main window. Returns the
// process exit code once the main window is gone.
int SubMain(int& argc, char** argv);

// The box of a start at which no thread can start: what ran short (the
// memory the program may take, or the user's processes), asked of the
// system when called.
QString CannotStartText();

// Qt's own German texts (standard buttons, file dialogs), so that they
// match the program's language. Returns false when Qt's translation file
// is not installed; the texts then stay English.
bool InstallQtTranslations();

// The program's own icon for every window (the main window, its child
// windows and dialogs), and the desktop entry the desktop shows it under.
void InstallWindowIcon();

// The last tone-mapping settings file of a method ("LocalDetail" or
// "GlobalTone"), kept per user because the program writes it:
// ${XDG_DATA_HOME:-$HOME/.local/share}/Quillmarsh/Velumetric/<name>.xmp
QString LastToneSettingsFile(const QString& methodName);

int32_t MaxLong(const int32_t& a, const int32_t& b);
QString TrimAtNul(const QString& s);

}  // namespace Module1
