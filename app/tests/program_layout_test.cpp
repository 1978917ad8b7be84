/*
 * Checks where ProgramLayout finds the data folder and the helper program, starting from a program
 * folder inside a scratch tree. Each case builds its folders and files, then compares
 * DataFolderFor and HelperProgramFor against the expected paths. Where a case gives nullptr, the
 * expected paths fall back to the build tree's data folder and the bare program name.
 */
#include "frame/program_layout.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <vector>

#include "build_info.h"
#include "fixture_files.h"
#include "temporary_folder.h"

namespace {

// Every path in a case is relative to its scratch folder.
struct Case {
    const char* name;
    std::vector<const char*> folders;      // made empty
    std::vector<const char*> executables;  // made executable
    std::vector<const char*> plainFiles;   // made without the execute bit
    const char* programDir;
    const char* dataFolder;  // nullptr: the build tree's by its absolute path
    const char* program;     // relative to the scratch folder; nullptr: the bare name
};

// Each file's parent folder is made first, so "p/bin/VelumetricCL" needs no entry in folders.
void make(const QDir& root, const Case& c) {
    for (const char* folder : c.folders) ASSERT_TRUE(root.mkpath(folder)) << folder;
    auto file = [&](const char* path, bool executable) {
        ASSERT_TRUE(root.mkpath(QFileInfo(root.filePath(path)).path()));
        ASSERT_TRUE(vmtest::writeFixture(root.filePath(path), "#!/bin/sh\n"));
        // Only owner bits are set, so a plain file has no execute bit for anyone and is passed
        // over as the case expects.
        QFile::Permissions p = QFile::ReadOwner | QFile::WriteOwner;
        if (executable) p |= QFile::ExeOwner;
        ASSERT_TRUE(QFile::setPermissions(root.filePath(path), p));
    };
    for (const char* path : c.executables) file(path, true);
    for (const char* path : c.plainFiles) file(path, false);
}

TEST(ProgramLayout, DataAndProgramsAreFoundRelativeToTheProgram) {
    const Case cases[] = {
        {"installed",
         {"p/share/velumetric"},
         {"p/bin/VelumetricCL"},
         {},
         "p/bin",
         "p/share/velumetric",
         "p/bin/VelumetricCL"},
        {"build tree",
         {"b/app", "b/data"},
         {"b/outside/programs/VelumetricCL"},
         {},
         "b/app",
         "b/data",
         "b/outside/programs/VelumetricCL"},
        {"the installed files win over a build tree's beside them",
         {"p/share/velumetric", "p/data"},
         {"p/bin/VelumetricCL", "p/outside/programs/VelumetricCL"},
         {},
         "p/bin",
         "p/share/velumetric",
         "p/bin/VelumetricCL"},
        {"neither: the build tree by its path and the program on the PATH",
         {"t/app/tests"},
         {},
         {},
         "t/app/tests",
         nullptr,
         nullptr},
        {"a program without the execute bit is passed over",
         {"p/share/velumetric"},
         {},
         {"p/bin/VelumetricCL"},
         "p/bin",
         "p/share/velumetric",
         nullptr},
        {"a folder of the program's name is passed over",
         {"p/bin/VelumetricCL"},
         {},
         {},
         "p/bin",
         nullptr,
         nullptr},
    };
    for (const Case& c : cases) {
        // A fresh scratch folder per case keeps one case's files from deciding the next.
        vmtest::TemporaryFolder scratch;
        const QDir root(scratch.path());
        make(root, c);
        const QString programDir = root.filePath(c.programDir);
        // Expected data folder: with nullptr, the build tree's absolute path, which lies outside
        // the scratch folder.
        const QString data =
            c.dataFolder ? root.filePath(c.dataFolder) : QString(BuildInfo::kBuildDataFolder);
        // Expected helper: with nullptr, just "VelumetricCL", meaning it is looked up on the PATH.
        const QString program = c.program ? root.filePath(c.program) : QString("VelumetricCL");
        // The case's name follows any failure, so the failing row is known.
        EXPECT_EQ(ProgramLayout::DataFolderFor(programDir).toStdString(), data.toStdString()) << c.name;
        EXPECT_EQ(ProgramLayout::HelperProgramFor(programDir, "VelumetricCL").toStdString(),
                  program.toStdString())
            << c.name;
    }
}

}  // namespace
