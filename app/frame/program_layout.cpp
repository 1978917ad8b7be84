/*
 * Finds the read-only data folder and the helper programs from the running program's folder,
 * trying the installed layout before the build tree's. Both lookups go through beside(), which
 * resolves a relative folder against the program's folder.
 */
#include "program_layout.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "build_info.h"

namespace ProgramLayout {

namespace {

// The build tree's folders, relative to the application's folder <build>/app.
constexpr char kBuildTreeDataFolder[] = "../data";
constexpr char kBuildTreeProgramFolder[] = "../outside/programs";

QString beside(const QString& programDir, const char* relative) {
    // cleanPath folds the "..": "/b/app" with "../data" gives "/b/data".
    return QDir::cleanPath(QDir(programDir).absoluteFilePath(QLatin1String(relative)));
}

}  // namespace

QString DataFolderFor(const QString& programDir) {
    // The installed folder is tried first, so a build tree that also holds an installed layout
    // uses that.
    for (const char* relative : {BuildInfo::kInstalledDataFolder, kBuildTreeDataFolder}) {
        const QString folder = beside(programDir, relative);
        if (QFileInfo(folder).isDir()) return folder;
    }
    return QString::fromUtf8(BuildInfo::kBuildDataFolder);
}

QString DataFolder() {
    return DataFolderFor(QCoreApplication::applicationDirPath());
}

QString HelperProgramFor(const QString& programDir, const QString& name) {
    for (const char* relative : {".", kBuildTreeProgramFolder}) {
        const QFileInfo program(QDir(beside(programDir, relative)).filePath(name));
        // A file that exists but is not executable is passed over, as if absent.
        if (program.isFile() && program.isExecutable()) return program.absoluteFilePath();
    }
    return name;
}

QString HelperProgram(const QString& name) {
    return HelperProgramFor(QCoreApplication::applicationDirPath(), name);
}

}  // namespace ProgramLayout
