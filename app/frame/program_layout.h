#pragma once
// Where a program finds its read-only files and the programs it starts,
// relative to its own folder, in both layouts it runs from:
//   installed:   <prefix>/bin/VelumetricProDE, <prefix>/bin/velumetric_tonemap,
//                <prefix>/share/velumetric/
//   build tree:  <build>/app/VelumetricProDE, <build>/outside/programs/velumetric_tonemap,
//                <build>/data/
#include <QString>

namespace ProgramLayout {

// The folder of the read-only files (help pages, tutorial, manual, colour
// profiles) of a program that runs from programDir: the installed data
// folder, else the build tree's data folder beside the program's folder,
// else the build tree's data folder by its absolute path (for the tests
// and tools that run from other folders of the build tree).
QString DataFolderFor(const QString& programDir);
// The same for the running program.
QString DataFolder();

// A program the application starts (velumetric_tonemap, VelumetricCL) for
// one that runs from programDir: beside it when installed, in the build
// tree's programs folder when run from there, else the bare name, which
// the system looks up on the PATH.
QString HelperProgramFor(const QString& programDir, const QString& name);
// The same for the running program.
QString HelperProgram(const QString& name);

}  // namespace ProgramLayout
