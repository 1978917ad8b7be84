#include "frame/settings_store.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <chrono>
#include <functional>
#include <future>
#include <random>
#include <string>

#include "Velumetric25Lib.h"
#include "child_process.h"
#include "child_wait.h"
#include "fixture_files.h"
#include "hang_guard.h"
#include "read_only_mount.h"
#include "temporary_folder.h"
#include "test_support.h"

using namespace RegistrySetting;

namespace {

struct ChildRun {
    bool ran = false;          // false: no user could be had whom file permissions bind
    std::string errors;        // what the child wrote on standard error
    vmtest::ChildWait waited;  // whether it ended
};

// Runs work in a child process as a user whom file permissions bind: when
// the test runs as root (who writes any file), a user id no one has.
ChildRun runUnprivileged(const std::function<void()>& work) {
    ChildRun run;
    int channel[2];
    if (::pipe(channel) != 0) return run;
    const uid_t user = uid_t(3000000000u + uint32_t(::getpid()));
    const pid_t test = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        ::dup2(channel[1], STDERR_FILENO);
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(gid_t(user)) != 0 || ::setuid(user) != 0))
            ::_exit(97);
        vmtest::endWithTest(test);  // after the change of user, which would clear it
        work();
        ::_exit(0);
    }
    ::close(channel[1]);
    vmtest::StartedChild started(child);
    int status = 0;
    run.waited = vmtest::readUntilEnded(started, channel[0], run.errors, status);
    ::close(channel[0]);
    run.ran = run.waited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

class SettingsStore : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
    }
    void TearDown() override { qputenv("XDG_CONFIG_HOME", previous_); }

    QString path() const { return dir_.path() + "/Quillmarsh/Velumetric/settings.ini"; }
    void writeFile(const QByteArray& text) {
        vmtest::makeFolder(dir_.path() + "/Quillmarsh/Velumetric");
        vmtest::writeFixture(path(), text);
    }
    QByteArray readFile() const {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // A program folder holding a 128-byte sRGB profile, as the install
    // leaves one for the library to find through Path; empty on failure.
    QString installProfile() const {
        const QString installed = dir_.path() + "/share/velumetric";
        vmtest::makeFolder(installed + "/ICCProfiles");
        QByteArray bytes(128, '\0');
        bytes[3] = char(128);  // the profile's size, big-endian
        return vmtest::writeFixture(installed + "/ICCProfiles/sRGB Profile.icc", bytes) ? installed
                                                                                        : QString();
    }

    vmtest::TemporaryFolder dir_;
    QByteArray previous_;
};

TEST_F(SettingsStore, FileLivesUnderTheConfigFolder) {
    EXPECT_EQ(SettingsFilePath(), path());
}

TEST_F(SettingsStore, FirstRunReadsDefaultsAndFirstWriteCreatesFileAndSection) {
    EXPECT_EQ(ReadRegLong("General", "MainLeft"), -1000);
    EXPECT_EQ(ReadRegString("General", "LastOpenDir"), "");
    EXPECT_FALSE(QFile::exists(path()));

    WriteRegLong("General", "MainLeft", 1200);
    EXPECT_EQ(ReadRegLong("General", "MainLeft"), 1200);
    EXPECT_EQ(ReadRegLong("General", "MainTop"), 0) << "section present, value absent";
    EXPECT_EQ(ReadRegString("General", "Missing"), "");
    EXPECT_EQ(ReadRegLong("Batch", "Align"), -1000) << "other sections still missing";
    EXPECT_EQ(readFile(), "[General]\nMainLeft=dword:1200\n");
}

// Each row: the file's text, the section and name read, and both reads.
struct ReadCase {
    const char* file;
    const char* section;
    const char* name;
    int32_t number;
    const char* text;
};

TEST_F(SettingsStore, ReadsFollowTheStoredKind) {
    const ReadCase cases[] = {
        {"[SavingOptions]\nJpegQuality=sz:85\n", "SavingOptions", "JpegQuality", 0, "85"},
        {"[SavingOptions]\nJpegQuality=dword:85\n", "SavingOptions", "JpegQuality", 85, ""},
        {"[General]\nLastOpenDir=expand_sz:/home/x\n", "General", "LastOpenDir", 0, ""},
        {"[General]\nBlob=binary:00ff\n", "General", "Blob", 0, ""},
        {"[General]\nShowPreview=sz:\n", "General", "ShowPreview", 0, ""},
        {"[General]\nN=dword:-7\n", "General", "N", -7, ""},
        {"[General]\nN=dword:-2147483648\n", "General", "N", INT32_MIN, ""},
        {"[General]\nN=dword:4294967296\n", "General", "N", 0, ""},
        {"[General]\nN=dword:12abc\n", "General", "N", 0, ""},
        {"[General]\nN=dword:\n", "General", "N", 0, ""},
        // Names and sections compare case-insensitively; sections are trimmed.
        {"[general]\nmainleft=dword:5\n", "General", "MainLeft", 5, ""},
        {"[General]\nMainLeft=dword:5\n", "  General ", "MAINLEFT", 5, ""},
        {"[ General ]\nX=sz:a\n", "General", "X", 0, "a"},
        // Escapes; comments and blank lines are no values.
        {"[General]\nT=sz:C:\\\\p\\nq\n", "General", "T", 0, "C:\\p\nq"},
        {"[General]\n;X=dword:1\n\nX=dword:2\n", "General", "X", 2, ""},
        // The value of another section with the same name does not count.
        {"[Batch]\nAlign=dword:1\n[General]\n", "General", "Align", 0, ""},
        // Blanks around a hand-edited name.
        {"[General]\n MainTop = dword:4\n", "General", "MainTop", 4, ""},
        // Lines ended with CR LF.
        {"[General]\r\nX=dword:9\r\nY=sz:t\r\n", "General", "X", 9, ""},
        {"[General]\r\nX=dword:9\r\nY=sz:t\r\n", "General", "Y", 0, "t"},
    };
    for (const ReadCase& c : cases) {
        writeFile(c.file);
        SCOPED_TRACE(c.file);
        EXPECT_EQ(ReadRegLong(c.section, c.name), c.number);
        EXPECT_EQ(ReadRegString(c.section, c.name), QString::fromUtf8(c.text));
    }
}

TEST_F(SettingsStore, TextsRoundTripExactly) {
    const QString texts[] = {"YES",  "NO",           "no",       "",      "/home/anna/Bilder/Größe & Co/",
                             "a\\b", "line1\nline2", " padded ", "x=y:z", "\\n literal"};
    for (const QString& t : texts) {
        WriteRegString("General", "T", t);
        EXPECT_EQ(ReadRegString("General", "T"), t);
    }
    EXPECT_EQ(ReadRegLong("General", "T"), 0) << "a text read as a number";
}

TEST_F(SettingsStore, RewriteKeepsEverythingElse) {
    writeFile(
        "; written by the installer\n"
        "Path=sz:/usr/local/share/velumetric\n"
        "Licence=binary:0a0b\n"
        "[General]\n"
        "MainLeft=dword:100\n"
        "Mystery=expand_sz:%HOME%\n"
        "\n"
        "; batch below\n"
        "[Batch]\n"
        "Align=dword:1\n");
    WriteRegLong("general", "MAINLEFT", 300);          // replaces, keeps the first spelling
    WriteRegString("General", "AddSharpening", "NO");  // new value in an existing section
    WriteRegLong("Batch", "Align", 2);
    WriteRegString("QuickStart", "Show", "YES");  // new section at the end
    EXPECT_EQ(readFile(),
              "; written by the installer\n"
              "Path=sz:/usr/local/share/velumetric\n"
              "Licence=binary:0a0b\n"
              "[General]\n"
              "MainLeft=dword:300\n"
              "Mystery=expand_sz:%HOME%\n"
              "AddSharpening=sz:NO\n"
              "\n"
              "; batch below\n"
              "[Batch]\n"
              "Align=dword:2\n"
              "[QuickStart]\n"
              "Show=sz:YES\n");
    EXPECT_EQ(ReadRegString("", "Path"), "/usr/local/share/velumetric");
}

TEST_F(SettingsStore, WritingChangesTheKind) {
    WriteRegString("ToneMapping", "Method", "2");
    EXPECT_EQ(ReadRegLong("ToneMapping", "Method"), 0);
    WriteRegLong("ToneMapping", "Method", 2);
    EXPECT_EQ(ReadRegLong("ToneMapping", "Method"), 2);
    EXPECT_EQ(ReadRegString("ToneMapping", "Method"), "");
}

TEST_F(SettingsStore, TrimmedSectionNamesAddressOneSection) {
    WriteRegLong("  Batch  ", "Align", 1);
    WriteRegLong("Batch", "Radius", 4);
    EXPECT_EQ(readFile(), "[Batch]\nAlign=dword:1\nRadius=dword:4\n");
    EXPECT_EQ(ReadRegLong(" Batch", "Align"), 1);
}

TEST_F(SettingsStore, NamesTheFileCannotHoldAreNotWritten) {
    WriteRegLong("General", "A", 1);
    const QByteArray before = readFile();
    WriteRegLong("General", "bad=name", 2);
    WriteRegLong("General", "two\nlines", 2);
    WriteRegString("Bad]Section", "X", "y");
    WriteRegLong("General", "", 3);
    EXPECT_EQ(readFile(), before);
}

TEST_F(SettingsStore, RepeatedMissingReadsBehaveLikeTheFirst) {
    WriteRegLong("General", "A", 1);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(ReadRegLong("General", "Missing"), 0);
        ASSERT_EQ(ReadRegString("General", "Missing"), "");
    }
    WriteRegLong("General", "B", 2);
    EXPECT_EQ(ReadRegLong("General", "B"), 2);
}

TEST_F(SettingsStore, UnwritableFolderLosesTheWriteWithANote) {
    // A file where the folder should be: writes go nowhere, reads give defaults.
    ASSERT_TRUE(vmtest::writeFixture(dir_.path() + "/Quillmarsh", {}));
    vmtest::CapturedStderr captured;
    WriteRegLong("General", "A", 1);
    WriteRegLong("General", "B", 2);
    const std::string errors = captured.text();
    EXPECT_EQ(ReadRegLong("General", "A"), -1000);
    EXPECT_EQ(ReadRegString("General", "A"), "");
    EXPECT_EQ(occurrences(errors, path().toStdString() + " cannot be written"), 1u) << errors;
}

// A disk with no room for the rewritten file: the change is lost, the file
// stays as it was, and standard error says why.
TEST_F(SettingsStore, AFullDiskLosesTheWriteWithANoteAndKeepsTheFile) {
    const QString folder = dir_.path() + "/Quillmarsh/Velumetric";
    ASSERT_TRUE(vmtest::makeFolder(folder));
    const QByteArray text = "[General]\nA=dword:1\n";
    const vmtest::MountedRun run = vmtest::onFullDisk(QFile::encodeName(folder).toStdString(), [&] {
        // The settings file takes the disk's one page in place of its filler.
        QFile::remove(folder + "/full");
        if (!vmtest::writeFixture(path(), text)) return std::string("no settings file");
        vmtest::CapturedStderr captured;
        WriteRegLong("General", "A", 2);
        const std::string errors = captured.text();
        return readFile().toStdString() + "|" + errors;
    });
    ASSERT_TRUE(run.waited) << run.waited.says("no answer from the check on the full disk");
    if (!run.mounted) GTEST_SKIP() << run.text;
    const std::string kept = run.text.substr(0, run.text.find('|'));
    EXPECT_EQ(kept, text.toStdString());
    EXPECT_EQ(
        occurrences(run.text, path().toStdString() + " cannot be written (" + std::strerror(ENOSPC) + ")"),
        1u)
        << run.text;
}

// A settings file or folder the user may not write: every change is lost,
// and standard error says so once (a session writes many values), naming
// the file.
TEST_F(SettingsStore, AReadOnlyFileOrFolderLosesTheWritesWithANote) {
    const QString folder = dir_.path() + "/Quillmarsh/Velumetric";
    const QByteArray text = "[General]\nA=dword:1\n";
    struct Case {
        const char* name;
        QFileDevice::Permissions folder, file;
    };
    using P = QFileDevice;
    const auto all = P::ReadOwner | P::ReadGroup | P::ReadOther | P::ExeOwner | P::ExeGroup | P::ExeOther;
    const auto writable = P::WriteOwner | P::WriteGroup | P::WriteOther;
    const Case cases[] = {
        {"read-only file", all | writable, P::ReadOwner | P::ReadGroup | P::ReadOther},
        {"read-only folder", all, P::ReadOwner | P::ReadGroup | P::ReadOther | writable},
    };
    // The test's folder, made private, must let the other user in.
    ASSERT_TRUE(QFile::setPermissions(dir_.path(), all | P::WriteOwner));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::setPermissions(folder, all | writable);
        QFile::remove(path());
        writeFile(text);
        ASSERT_TRUE(QFile::setPermissions(path(), c.file));
        ASSERT_TRUE(QFile::setPermissions(folder, c.folder));
        const ChildRun run = runUnprivileged([] {
            WriteRegLong("General", "A", 2);
            WriteRegString("General", "LastOpenDir", "/home/anna/Bilder");
        });
        QFile::setPermissions(folder, all | writable);  // so that the folder can be cleaned up
        ASSERT_TRUE(run.waited) << run.waited.says("the child did not end");
        if (!run.ran) GTEST_SKIP() << "no user whom file permissions bind";
        EXPECT_EQ(readFile(), text);
        EXPECT_EQ(occurrences(run.errors, path().toStdString() + " cannot be written"), 1u) << run.errors;
    }
}

// A FIFO or an oversized file in the settings file's place is not read:
// reads give the answers of an unreadable file at once, a write starts a
// fresh file in an oversized one's place, and a regular file of ordinary
// size is read as always.
TEST_F(SettingsStore, OnlyARegularFileOfOrdinarySizeIsRead) {
    enum class Kind { Fifo, Oversized, Ordinary };
    for (const Kind kind : {Kind::Fifo, Kind::Oversized, Kind::Ordinary}) {
        SCOPED_TRACE(int(kind));
        QFile::remove(path());
        QByteArray text = "[General]\nA=dword:5\nB=sz:text\n";
        if (kind == Kind::Fifo) {
            vmtest::makeFolder(dir_.path() + "/Quillmarsh/Velumetric");
            ASSERT_EQ(::mkfifo(QFile::encodeName(path()).constData(), 0600), 0);
        } else {
            if (kind == Kind::Oversized) text += QByteArray(1100000, ';');
            writeFile(text);
        }
        auto reads = std::async(std::launch::async, [] {
            return std::make_pair(ReadRegLong("General", "A"), ReadRegString("General", "B"));
        });
        if (reads.wait_for(std::chrono::seconds(vmtest::kSignSeconds)) != std::future_status::ready) {
            // Let the blocked reader go before failing.
            const int fd = ::open(QFile::encodeName(path()).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
            FAIL() << "the read waited on the settings file";
        }
        const auto [number, words] = reads.get();
        const bool read = kind == Kind::Ordinary;
        EXPECT_EQ(number, read ? 5 : 0);
        EXPECT_EQ(words, read ? QString("text") : QString());
        if (kind == Kind::Oversized) {
            WriteRegLong("General", "A", 6);
            EXPECT_EQ(readFile(), "[General]\nA=dword:6\n") << "an oversized file was not set aside";
        }
    }
}

// A settings file grown past 1 MB (2 MB of random bytes after the install's
// record of the program's folder) would be refused at every start, and
// every change with it. The first write keeps it, byte for byte, under a
// name of its own, says so on standard error, and starts a fresh file that
// takes every later change and keeps the program's folder, so the library
// still finds its profiles; a second such file is kept beside the first
// rather than over it.
TEST_F(SettingsStore, AnOversizedFileIsSetAsideAndTheSettingsAreSavedAgain) {
    const QString installed = installProfile();
    ASSERT_FALSE(installed.isEmpty());
    const QByteArray head = "Path=sz:" + installed.toUtf8() + "\n";
    std::mt19937 random(5);
    for (const QString& aside : {path() + ".too-large", path() + ".too-large-2"}) {
        SCOPED_TRACE(aside.toStdString());
        QByteArray noise(2 * 1024 * 1024, '\0');
        for (char& c : noise) c = char(random());
        writeFile(head + noise);
        EXPECT_EQ(ReadRegLong("General", "MainLeft"), 0);
        vmtest::CapturedStderr captured;
        WriteRegLong("General", "MainLeft", 120);
        const std::string errors = captured.text();
        WriteRegString("Batch", "LastSourceDir", "/home/anna/Bilder");
        EXPECT_EQ(readFile(),
                  head + "[General]\nMainLeft=dword:120\n[Batch]\nLastSourceDir=sz:/home/anna/Bilder\n");
        EXPECT_EQ(ReadRegLong("General", "MainLeft"), 120);
        EXPECT_EQ(extract_profile(0, nullptr, 0), 128) << "the library no longer finds its folder";
        QFile kept(aside);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_TRUE(kept.readAll() == head + noise) << "the oversized file was not kept as it was";
        EXPECT_NE(errors.find("kept as " + aside.toStdString()), std::string::npos) << errors;
    }
    EXPECT_TRUE(QFile::exists(path() + ".too-large"));
}

// A settings file damaged to 900 kB of random bytes between its values: the
// values are read, and the rewrite at the end of the session keeps only what
// it can read, so the file stays small and valid, the library still finds
// its installation folder, and every later setting is saved.
TEST_F(SettingsStore, ADamagedFileIsRewrittenToWhatItCanRead) {
    const QString installed = installProfile();
    ASSERT_FALSE(installed.isEmpty());
    std::mt19937 random(11);
    QByteArray noise(900 * 1024, '\0');
    for (char& c : noise) c = char(random());
    const QByteArray head = "Path=sz:" + installed.toUtf8() + "\n[General]\nMainLeft=dword:120\n";
    writeFile(head + noise + "\n[Batch]\nAlign=dword:1\n");
    EXPECT_EQ(ReadRegLong("General", "MainLeft"), 120);
    EXPECT_EQ(ReadRegLong("Batch", "Align"), 1);

    // A session's end writes many values, one rewrite each.
    for (int32_t i = 1; i <= 20; ++i) WriteRegLong("General", "MainTop", i);
    WriteRegString("Batch", "LastSourceDir", "/home/anna/Bilder");
    const QByteArray rewritten = readFile();
    EXPECT_LT(rewritten.size(), 1024);
    QList<QByteArray> lines = rewritten.split('\n');
    // The noise's blank lines may stay.
    lines.removeIf([](const QByteArray& line) { return line.trimmed().isEmpty(); });
    EXPECT_EQ(lines.join('\n') + '\n',
              head + "MainTop=dword:20\n[Batch]\nAlign=dword:1\nLastSourceDir=sz:/home/anna/Bilder\n");
    EXPECT_EQ(ReadRegLong("General", "MainTop"), 20);
    EXPECT_EQ(extract_profile(0, nullptr, 0), 128) << "the library no longer finds its folder";
}

// What a rewrite leaves out: lines that are not UTF-8 text, lines that are
// no value, section or comment, values of a kind that is no word, and the
// values under a section header that is not UTF-8 (they would otherwise
// join the section before). Comments, blank lines and values of other
// kinds stay.
TEST_F(SettingsStore, ARewriteLeavesOutOnlyWhatItCannotRead) {
    struct Case {
        const char* name;
        QByteArray file, rewritten;
    };
    const Case cases[] = {
        {"bytes that are no UTF-8", "[General]\nA=dword:1\nB=sz:M\xfcller\n\xff\xfe\n",
         "[General]\nA=dword:1\nW=dword:7\n"},
        {"text that is no value", "; mine\n[General]\njust words\n\nA=dword:1\nC=two words:x\nD=binary:0a\n",
         "; mine\n[General]\n\nA=dword:1\nD=binary:0a\nW=dword:7\n"},
        {"a damaged section header", "[General]\nA=dword:1\n[Ba\xc3tch]\nX=dword:3\n[Other]\nY=dword:4\n",
         "[General]\nA=dword:1\nW=dword:7\n[Other]\nY=dword:4\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(c.file);
        WriteRegLong("General", "W", 7);
        EXPECT_EQ(readFile(), c.rewritten);
    }
}

// Under a ReadingOnce the file is read once: a change on disk meanwhile is
// not seen, a write of our own is; afterwards every read reads the file.
TEST_F(SettingsStore, AReadingOnceReadsTheFileOnce) {
    writeFile("[General]\nA=dword:1\nB=dword:2\n");
    {
        const ReadingOnce once;
        EXPECT_EQ(ReadRegLong("General", "A"), 1);
        writeFile("[General]\nA=dword:7\nB=dword:8\n");
        EXPECT_EQ(ReadRegLong("General", "B"), 2);
        WriteRegLong("General", "C", 3);
        EXPECT_EQ(ReadRegLong("General", "A"), 7);
        EXPECT_EQ(ReadRegLong("General", "C"), 3);
        writeFile("[General]\nA=dword:9\n");
    }
    EXPECT_EQ(ReadRegLong("General", "A"), 9);
}

// A rewrite keeps the file's mode: a settings file made private stays so.
TEST_F(SettingsStore, ARewriteKeepsTheFilesMode) {
    for (const QFileDevice::Permissions mode :
         {QFileDevice::Permissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner),
          QFileDevice::Permissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                   QFileDevice::ReadGroup)}) {
        writeFile("[General]\nA=dword:1\n");
        ASSERT_TRUE(QFile::setPermissions(path(), mode));
        WriteRegLong("General", "A", 2);
        EXPECT_EQ(ReadRegLong("General", "A"), 2);
        // Owner, group and others; not the flags of the user running the test.
        EXPECT_EQ(QFile::permissions(path()) & 0x7077, mode);
    }
}

}  // namespace
