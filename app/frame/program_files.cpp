/*
 * Finds the program's folder of read-only files from the running program's folder and opens a file
 * there, or the online help, through the desktop shell. The installed data folder beside the
 * program wins; otherwise the build's data folder path from BuildInfo is used as given.
 */
#include "program_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "build_info.h"
#include "platform/programs.h"

namespace ProgramFiles {

QString ProgramFolderFor(const QString& programDir) {
    const QString installed =
        QDir::cleanPath(QDir(programDir).absoluteFilePath(QLatin1String(BuildInfo::kInstalledDataFolder)));
    // A missing path, or one that is a file rather than a folder, falls through to the build path,
    // which is not checked.
    if (QFileInfo(installed).isDir()) return installed;
    return QString::fromUtf8(BuildInfo::kBuildDataFolder);
}

QString ProgramFolder() {
    return ProgramFolderFor(QCoreApplication::applicationDirPath());
}

void OpenProgramFile(const QString& relativePath) {
    const QString path = QDir(ProgramFolder()).filePath(relativePath);
    // Handing a missing file to the desktop would only earn a message from
    // some other program.
    if (!QFileInfo(path).isFile()) return;
    vm::platform::DesktopShell::current().openDocument(path);
}

void OpenOnlineHelp() {
    // Surrounding blanks are dropped, so a URL made only of spaces opens nothing.
    const QString url = QString::fromUtf8(BuildInfo::kOnlineHelpUrl).trimmed();
    if (url.isEmpty()) return;
    vm::platform::DesktopShell::current().openWebPage(url);
}

}  // namespace ProgramFiles
