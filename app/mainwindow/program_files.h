#pragma once
// The program's help files (help pages, tutorial, manual): their names, and
// opening one with the program the desktop associates with it.
#include <QString>

class QWidget;

namespace ProgramFiles {

// The help files, relative to the program's data folder (ProgramLayout).
inline const QString kHelpPage = QStringLiteral("VelumetricHelp.html");
inline const QString kTutorial = QStringLiteral("Tutorial/index.html");
inline const QString kManual = QStringLiteral("Benutzerhandbuch.pdf");
inline const QString kOverviewHelp = QStringLiteral("help_files/using.htm");
inline const QString kPreferencesHelp = QStringLiteral("help_files/default.htm");

// Opens the data folder's file with its associated program. A file that
// is missing is not opened and nothing is reported; when the desktop has no
// launcher, a message over owner says so.
void OpenProgramFile(const QString& relativePath, QWidget* owner);

// The online help page the build names; empty when it names none.
QString OnlineHelpUrl();
// Opens the online help page; nothing when the build names none.
void OpenOnlineHelp(QWidget* owner);

}  // namespace ProgramFiles
