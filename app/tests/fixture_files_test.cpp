// The Qt tests' fixture helpers fail their test with the cause: a
// temporary folder that cannot be made names where and why, and leads
// where nothing can be written, root included; a fixture written whole, or
// refused with the disk's reason, also when the disk fills part way; a
// stored setting a test starts from, or the settings file and the reason.
#include "fixture_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "fixture_checks.h"
#include "frame/settings_store.h"
#include "read_only_mount.h"
#include "stored_settings.h"
#include "temporary_folder.h"

namespace {

TEST(TemporaryFolder, OneThatCannotBeMadeFailsNamingWhereAndWhy) {
    const vmtest::TemporaryFolder own;
    ASSERT_TRUE(vmtest::writeFixture(own.filePath("file"), "x"));
    const struct Case {
        const char* name;
        QString base;
        int error;
    } cases[] = {{"a missing folder", own.filePath("missing"), ENOENT},
                 {"a file", own.filePath("file"), ENOTDIR}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const vmtest::TemporaryBaseAt base(QFile::encodeName(c.base).toStdString());
        const vmtest::ReportedFailures failures;
        const vmtest::TemporaryFolder folder;
        const std::string why = failures.text();
        EXPECT_EQ(
            why, "cannot make a temporary folder in " + c.base.toStdString() + ": " + std::strerror(c.error));
        // The test goes on, and nothing it makes there lands anywhere.
        EXPECT_EQ(folder.path(), QString::fromLatin1(vmtest::kUnmadeFolder));
        EXPECT_FALSE(QDir().mkpath(folder.filePath("sub")));
        const QString file = folder.filePath("fixture");
        EXPECT_FALSE(vmtest::writeFixture(file, "y"));
        EXPECT_EQ(failures.text().substr(why.size()),
                  "cannot write " + file.toStdString() + ": " + std::strerror(ENOTDIR));
    }
}

// On a full disk the bytes go as far as they fit: the reason is the disk's
// for a fixture larger than the room left, as for one with no room at all;
// a copy's as a write's.
TEST(FixtureFiles, AFixtureTheDiskHasNoRoomForNamesTheDisk) {
    const vmtest::TemporaryFolder dir;
    const vmtest::TemporaryFolder elsewhere;
    const QString original = elsewhere.filePath("original.tif");
    ASSERT_TRUE(vmtest::writeFixture(original, QByteArray(1 << 20, 'x')));
    const QString file = dir.filePath("fixture.tif");
    const struct Writer {
        const char* name;
        std::function<bool()> write;
    } writers[] = {{"written", [&] { return vmtest::writeFixture(file, QByteArray(1 << 20, 'x')); }},
                   {"copied", [&] { return vmtest::copyFixture(original, file); }}};
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.name);
        const vmtest::MountedRun run = vmtest::onFullDisk(QFile::encodeName(dir.path()).toStdString(), [&] {
            const vmtest::ReportedFailures failures;
            // The one page of the disk is taken: free it, so that part fits.
            QFile::remove(dir.filePath("full"));
            const bool written = writer.write();
            return (written ? "written; " : "not written; ") + failures.text();
        });
        ASSERT_TRUE(run.waited) << run.waited.says("no answer from the check on the full disk");
        if (!run.mounted) GTEST_SKIP() << run.text;
        EXPECT_EQ(run.text, "not written; cannot write " + file.toStdString() + ": " + std::strerror(ENOSPC));
    }
}

// A setting the settings file cannot take fails the test there, naming the
// file and the reason in the program's words; one it takes is stored.
TEST(StoredSettings, ASettingTheDiskCannotTakeNamesTheFileAndWhy) {
    const vmtest::TemporaryFolder config;
    const QByteArray was = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    const QString folder = config.path() + "/Quillmarsh/Velumetric";
    ASSERT_TRUE(vmtest::makeFolder(folder));
    // Whether each kind of value is stored, and the failures reported.
    auto whatStoringSays = [] {
        const vmtest::ReportedFailures failures;
        const bool number = vmtest::storeSetting("General", "MainWidth", 0);
        const bool text = vmtest::storeSetting(QString(), "Path", "");
        return std::string(number ? "number stored; " : "number not stored; ") +
               (text ? "text stored; " : "text not stored; ") + failures.text();
    };
    const vmtest::MountedRun run =
        vmtest::onFullDisk(QFile::encodeName(folder).toStdString(), whatStoringSays);
    ASSERT_TRUE(run.waited) << run.waited.says("no answer from the check on the full disk");
    const std::string stored = whatStoringSays();
    qputenv("XDG_CONFIG_HOME", was);
    if (!run.mounted) GTEST_SKIP() << run.text;
    const std::string failure =
        "cannot write the settings file " + (folder + "/settings.ini").toStdString() + ": Datenträger voll";
    EXPECT_EQ(run.text, "number not stored; text not stored; " + failure + failure);
    EXPECT_EQ(stored, "number stored; text stored; ");
}

}  // namespace
