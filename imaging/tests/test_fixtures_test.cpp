// The shared test fixtures keep to the test's own folders: a temporary
// folder that cannot be made removes nothing, every odd save target (and
// what a link leads to) lies in the test's temporary folder, and a capture
// of standard error makes no file anywhere. A fixture that cannot be
// written, or a check on a mounted disk that crashes, fails its test.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>

#include "fixture_checks.h"
#include "odd_targets.h"
#include "read_only_mount.h"
#include "test_support.h"

namespace {

std::string linkTarget(int fd) {
    char target[4096];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, size_t(n)) : std::string();
}

}  // namespace

// With its folder not to be made, a TempDir fails the test, naming the
// folder it was to be made in and why; the test goes on, and its files land
// nowhere. It removes nothing: not that folder, nor what is in it or beside
// it. (Falling back on the temporary folder itself, as such a fixture once
// did, removed every file in it.)
TEST(TestFixtures, ATempDirThatCannotBeMadeRemovesNothing) {
    struct Case {
        const char* name;
        std::string base;  // in `own`, made by prepare
        void (*prepare)(const std::string& base);
        int error;
    };
    const vmtest::TempDir own;
    const std::string beside = own.file("beside");
    vmtest::writeFile(beside, {1, 2, 3});
    const Case cases[] = {
        {"a file as the temporary folder", own.file("file"),
         [](const std::string& base) {
             vmtest::writeFile(base, {4, 5});
         },
         ENOTDIR},
        {"a temporary folder that is missing", own.file("missing"), [](const std::string&) {}, ENOENT},
        {"a full or write-protected temporary folder", own.file("protected"),
         [](const std::string& base) {
             ::mkdir(base.c_str(), 0700);
             vmtest::writeFile(base + "/kept", {6});
             ::chmod(base.c_str(), 0500);
         },
         EACCES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare(c.base);
        struct stat before {};
        const bool existed = ::lstat(c.base.c_str(), &before) == 0;
        if (c.error == EACCES && ::access(c.base.c_str(), W_OK) == 0) {
            std::printf("left out: %s, as this user may write into any folder\n", c.name);
            continue;
        }
        std::string why;
        {
            const vmtest::TemporaryBaseAt base(c.base);
            const vmtest::ReportedFailures failures;
            const vmtest::TempDir dir;
            why = failures.text();
            // The test goes on: what it writes there fails, and lands nowhere.
            const std::string file = dir.file("fixture");
            vmtest::writeFile(file, {7});
            EXPECT_EQ(failures.text().substr(why.size()),
                      "cannot write " + file + ": " + std::strerror(ENOTDIR));
        }
        EXPECT_EQ(why, "cannot make a temporary folder in " + c.base + ": " + std::strerror(c.error));
        struct stat after {};
        EXPECT_EQ(::lstat(c.base.c_str(), &after) == 0, existed) << "the folder it was to be made in";
        if (existed) {
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode, before.st_mode);
        }
        if (c.error == ENOTDIR) {
            EXPECT_EQ(vmtest::readFile(c.base), std::vector<uint8_t>({4, 5}));
        }
        if (c.error == EACCES) {
            ::chmod(c.base.c_str(), 0700);
            EXPECT_EQ(vmtest::readFile(c.base + "/kept"), std::vector<uint8_t>({6}));
        }
        EXPECT_EQ(vmtest::readFile(beside), std::vector<uint8_t>({1, 2, 3}));
    }
}

// A fixture that cannot be written fails its test there, naming the file
// and why, in place of a wrong value later on: in a folder that is
// missing, on a read-only disk, and on a full disk, where the bytes are
// refused only when the file is closed.
TEST(TestFixtures, AFileThatCannotBeWrittenNamesItselfAndWhy) {
    const vmtest::TempDir dir;
    const std::string missing = dir.file("missing/fixture.tif");
    const std::string onDisk = dir.file("fixture.tif");
    // Whether the write says it wrote, and the failure it reported.
    auto whatWritingSays = [](const std::string& path) {
        const vmtest::ReportedFailures failures;
        const bool written = vmtest::writeFile(path, std::vector<uint8_t>(100, 7));
        return (written ? "written; " : "not written; ") + failures.text();
    };
    EXPECT_EQ(whatWritingSays(missing), "not written; cannot write " + missing + ": " + std::strerror(ENOENT));
    struct Disk {
        const char* name;
        vmtest::MountedRun (*run)(const std::string&, const std::function<std::string()>&);
        int error;
    };
    const Disk disks[] = {{"a read-only disk", vmtest::onReadOnlyDisk, EROFS},
                          {"a full disk", vmtest::onFullDisk, ENOSPC}};
    size_t leftOut = 0;
    for (const Disk& disk : disks) {
        SCOPED_TRACE(disk.name);
        const vmtest::MountedRun run = disk.run(dir.path(), [&] { return whatWritingSays(onDisk); });
        if (!run.waited) {
            ADD_FAILURE() << run.waited.says("no answer from the check");
            continue;
        }
        if (!run.mounted) {
            std::printf("left out: %s: %s\n", disk.name, run.text.c_str());
            ++leftOut;
            continue;
        }
        EXPECT_EQ(run.text, "not written; cannot write " + onDisk + ": " + std::strerror(disk.error));
    }
    EXPECT_EQ(whatWritingSays(onDisk), "written; ");
    if (leftOut == std::size(disks)) GTEST_SKIP() << "no disk could be mounted here";
}

// A check on a mounted disk runs as the test's own user (code that asks
// who runs it sees the same answer), and one whose child ends by a signal
// fails the test, naming the signal: only a mount that cannot be had here
// skips it.
TEST(TestFixtures, ACheckOnAMountedDiskRunsAsThisUserAndItsCrashFails) {
    const vmtest::TempDir dir;
    const vmtest::MountedRun run = vmtest::onReadOnlyDisk(
        dir.path(), [] { return std::to_string(::geteuid()) + " " + std::to_string(::getegid()); });
    ASSERT_TRUE(run.waited) << run.waited.says("no answer from the check");
    if (!run.mounted) GTEST_SKIP() << run.text;
    EXPECT_EQ(run.text, std::to_string(::geteuid()) + " " + std::to_string(::getegid()));
    const vmtest::MountedRun crashed = vmtest::onReadOnlyDisk(dir.path(), []() -> std::string {
        ::kill(::getpid(), SIGKILL);
        return "went on";
    });
    EXPECT_FALSE(crashed.waited);
    EXPECT_EQ(crashed.waited.failure.rfind("the child ended by signal " + std::to_string(SIGKILL), 0), 0u)
        << crashed.waited.failure;
}

// No save target a test makes is a file of the system: each odd target,
// and what a link among them leads to, lies in the test's temporary folder.
// A save whose refusal broke then replaces or fills only the test's own.
TEST(TestFixtures, OddTargetsLieInTheTestsOwnFolder) {
    const std::filesystem::path own = std::filesystem::canonical(vmtest::temporaryBase());
    for (const vmtest::OddTargetCase& c : vmtest::oddTargetCases()) {
        SCOPED_TRACE(c.name);
        const vmtest::TempDir dir;
        const vmtest::OddTarget target(dir.file("target"), c);
        if (!target.made()) {
            std::printf("left out: %s\n", target.whyNotMade().c_str());
            continue;
        }
        ASSERT_TRUE(target.intact());
        const std::filesystem::path reached = std::filesystem::canonical(target.path());
        const auto [ownEnd, reachedAt] =
            std::mismatch(own.begin(), own.end(), reached.begin(), reached.end());
        EXPECT_TRUE(ownEnd == own.end() && reachedAt != reached.end())
            << target.path() << " leads to " << reached << ", outside " << own;
    }
}

// What a test writes to standard error, by stdio and by the descriptor, is
// captured in order, and nowhere in a folder: GoogleTest's capture leaves a
// file in /tmp when the test is killed. Standard error is as it was after.
TEST(TestFixtures, CapturedStandardErrorLiesInNoFolder) {
    struct stat before {};
    ASSERT_EQ(::fstat(STDERR_FILENO, &before), 0);
    std::string capturedIn;
    std::string text;
    {
        vmtest::CapturedStderr captured;
        std::fprintf(stderr, "by stdio, ");
        ASSERT_EQ(::write(STDERR_FILENO, "by the descriptor", 17), 17);
        capturedIn = linkTarget(STDERR_FILENO);
        text = captured.text();
    }
    EXPECT_EQ(text, "by stdio, by the descriptor");
    std::error_code error;
    EXPECT_FALSE(capturedIn.empty() || std::filesystem::exists(capturedIn, error))
        << "captured in " << capturedIn;
    struct stat after {};
    ASSERT_EQ(::fstat(STDERR_FILENO, &after), 0);
    EXPECT_EQ(after.st_dev, before.st_dev);
    EXPECT_EQ(after.st_ino, before.st_ino);
}
