// The words a run's log gives for a result it could not write and a source
// it could not read: from the writer's error number where that holds, from
// the destination or the file as they are otherwise.
#include "batch/file_failures.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "../fixture_files.h"
#include "../odd_target_words.h"
#include "batch/batch_work.h"
#include "fifo_valve.h"
#include "odd_targets.h"
#include "other_user.h"
#include "read_only_mount.h"
#include "temporary_folder.h"
#include "vm_safe_file.h"

using namespace vm::batch;
using vm::writeFailureCause;

namespace {

void protect(const QString& path) {
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
}

}  // namespace

TEST(WriteFailureCause, FromTheErrorNumberOrTheDestination) {
    vmtest::TemporaryFolder dir;
    const QString d = dir.path() + "/";
    vmtest::writeFixture(d + "protected.jpg", "x");
    protect(d + "protected.jpg");
    vmtest::writeFixture(d + "file", "x");
    ASSERT_TRUE(vmtest::makeFolder(d + "taken.jpg"));
    struct Case {
        const char* what;
        QString path;
        int error;
        QString cause;
    };
    const Case cases[] = {
        {"full disk", d + "a.jpg", ENOSPC, "Datenträger voll"},
        {"quota", d + "a.jpg", EDQUOT, "Speicherkontingent erschöpft"},
        {"read-only disk", d + "a.jpg", EROFS, "Datenträger ist schreibgeschützt"},
        {"protected file", d + "protected.jpg", EACCES, "Datei ist schreibgeschützt"},
        {"protected folder", d + "a.jpg", EACCES, "Zielordner ist schreibgeschützt"},
        {"parent a file", d + "file/a.jpg", ENOTDIR, "Zielpfad ist kein Ordner"},
        {"folder in the way", d + "taken.jpg", EISDIR, "ein Ordner gleichen Namens ist im Weg"},
        // No error number (an outside program), or one that holds no more:
        // the destination as it is now.
        {"missing folder", d + "gone/a.jpg", 0, "Zielordner nicht vorhanden"},
        {"missing folder, stale number", d + "gone/a.jpg", ENOENT, "Zielordner nicht vorhanden"},
        {"parent a file, no number", d + "file/deeper/a.jpg", 0, "Zielpfad ist kein Ordner"},
        {"folder in the way, no number", d + "taken.jpg", 0, "ein Ordner gleichen Namens ist im Weg"},
        {"protected file, no number", d + "protected.jpg", 0, "Datei ist schreibgeschützt"},
    };
    for (const Case& c : cases) EXPECT_EQ(writeFailureCause(c.path, c.error), c.cause) << c.what;

    // Nothing wrong with the destination: the free space lets the user judge.
    for (int error : {0, ENOENT, EINVAL})
        EXPECT_TRUE(writeFailureCause(d + "a.jpg", error).startsWith("Ursache unbekannt, noch "))
            << writeFailureCause(d + "a.jpg", error).toStdString();
    EXPECT_TRUE(writeFailureCause(d + "a.jpg", 0).endsWith(" MB frei auf dem Datenträger"));

    EXPECT_EQ(notWrittenLine(d + "a.jpg", ENOSPC),
              "## Fehler: Datei konnte nicht geschrieben werden: " + d + "a.jpg (Datenträger voll)");
}

// What stands in the file's place when it is no file is the reason,
// whatever number the writer's refusal left, and also without one.
TEST(WriteFailureCause, WhatStandsInTheFilesPlace) {
    vmtest::TemporaryFolder dir;
    for (const vmtest::OddTargetCase& c : vmtest::oddTargetCases()) {
        const QString path = dir.filePath(QString::fromUtf8(c.name).replace(' ', '_') + ".jpg");
        const vmtest::OddTarget odd(QFile::encodeName(path).toStdString(), c);
        if (!odd.made()) {
            std::printf("left out: %s\n", odd.whyNotMade().c_str());
            continue;
        }
        for (const int error : {c.kind == vmtest::OddKind::Folder ? EISDIR : EINVAL, 0})
            EXPECT_EQ(writeFailureCause(path, error), vmtest::inTheWay(c)) << c.name << ", error " << error;
        EXPECT_EQ(vm::saveFailureText("Error found on Save File.", path, EINVAL),
                  "Error found on Save File.\r\n\r\n" + path + ": " + vmtest::inTheWay(c));
    }
}

// On a read-only disk (a read-only bind mount, where the tests may mount)
// the disk is the reason, before the file's own: for a new file, one the
// save would replace, and a write-protected one. The error numbers are
// those a real write leaves there.
TEST(WriteFailureCause, OnAReadOnlyDiskTheDiskIsTheReason) {
    vmtest::TemporaryFolder dir;
    const QString d = dir.path() + "/";
    vmtest::writeFixture(d + "replaced.jpg", "x");
    vmtest::writeFixture(d + "protected.jpg", "x");
    protect(d + "protected.jpg");
    const vmtest::MountedRun run = vmtest::onReadOnlyDisk(QFile::encodeName(dir.path()).toStdString(), [&] {
        QString said;
        for (const char* name : {"new.jpg", "replaced.jpg", "protected.jpg"}) {
            errno = 0;
            const vm::SafeFile file(QFile::encodeName(d + name).constData());
            const int error = file.file() ? 0 : errno;
            said += writeFailureCause(d + name, error) + "\n" +
                    vm::saveFailureText("Error found on Save File.", d + name, error) + "\n";
        }
        return said.toStdString();
    });
    ASSERT_TRUE(run.waited) << run.waited.says("no answer from the check on the read-only disk");
    if (!run.mounted) GTEST_SKIP() << run.text;
    QString expected;
    for (const char* name : {"new.jpg", "replaced.jpg", "protected.jpg"})
        expected += "Datenträger ist schreibgeschützt\nError found on Save File.\r\n\r\n" + d + name +
                    ": Datenträger ist schreibgeschützt\n";
    EXPECT_EQ(QString::fromStdString(run.text), expected);
}

// Permissions stop only other users than root: as root, the check runs
// again as another user in a child of its own.
TEST(WriteFailureCause, ProtectedFolderWithoutErrorNumber) {
    vmtest::TemporaryFolder dir;
    const QString folder = dir.path() + "/Ziel";
    ASSERT_TRUE(vmtest::makeFolder(folder));
    const QFile::Permissions readable = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                                        QFile::ReadOther | QFile::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(folder, readable));
    const auto check = [&] { return writeFailureCause(folder + "/a.jpg", 0).toStdString(); };
    if (!vmtest::writesAnyFolder()) {
        EXPECT_EQ(check(), "Zielordner ist schreibgeschützt");
    } else {
        ASSERT_TRUE(QFile::setPermissions(dir.path(), readable | QFile::WriteOwner));
        const std::string parent = QFile::encodeName(dir.path()).toStdString();
        const pid_t test = ::getpid();
        const vmtest::MountedRun run = vmtest::detail::checkWith(
            [&]() -> std::string {
                if (std::string refused = vmtest::becomeAnotherUser(test); !refused.empty()) return refused;
                if (::access(parent.c_str(), X_OK) != 0)
                    return "another user cannot reach " + parent + " here: " + std::strerror(errno);
                return {};
            },
            check);
        ASSERT_TRUE(run.waited) << run.waited.says("no answer from the check as another user");
        if (!run.mounted) GTEST_SKIP() << run.text;
        EXPECT_EQ(run.text, "Zielordner ist schreibgeschützt");
    }
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(UnreadableCause, MissingEmptyOrDamaged) {
    vmtest::TemporaryFolder dir;
    const QString d = dir.path() + "/";
    vmtest::writeFixture(d + "empty.dng", "");
    vmtest::writeFixture(d + "damaged.dng", QByteArray(300, 'x'));
    const vmtest::FifoValve fifo(QFile::encodeName(d + "fifo.dng").toStdString());
    ASSERT_TRUE(fifo.made());
    EXPECT_EQ(unreadableCause(d + "none.dng", "RAW"), "Datei nicht vorhanden");
    EXPECT_EQ(unreadableCause(d + "fifo.dng", "RAW"), "Datei kann nicht geöffnet werden");
    EXPECT_FALSE(fifo.released()) << "the FIFO's open waited for a writer";
    EXPECT_EQ(unreadableCause(d + "empty.dng", "RAW"), "Datei ist leer");
    EXPECT_EQ(unreadableCause(d + "damaged.dng", "RAW"), "Datei ist beschädigt oder keine gültige RAW-Datei");
    EXPECT_EQ(notReadText(d + "damaged.dng", "JPEG"),
              "Datei konnte nicht gelesen werden: damaged.dng (Datei ist beschädigt oder keine gültige "
              "JPEG-Datei)");
}

TEST(ProgramWriteError, TheErrorLineBeforeTheResult) {
    using vm::platform::ProgramResult;
    EXPECT_EQ(
        programWriteError({true, false, 1, "Schreibe x.jpg\nerror 28 No space left on device\nresult -6\n"}),
        28);
    EXPECT_EQ(programWriteError({true, false, 1, "result -6\n"}), 0);
    EXPECT_EQ(programWriteError({true, false, 1, "errors 5\nresult 3\n"}), 0);
}
