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

// Opens the data folder's file with its associated program. A missing
// file is not handed on, and a message over owner says so; so does one when
// the desktop's launcher cannot be started or cannot open the file (it is
// told when the launcher ends; the window goes on meanwhile).
void OpenProgramFile(const QString& relativePath, QWidget* owner);

// The online help page the build names; empty when it names none.
QString OnlineHelpUrl();
// Opens the online help page; nothing when the build names none.
void OpenOnlineHelp(QWidget* owner);

}  // namespace ProgramFiles
