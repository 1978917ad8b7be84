#include "frame/settings_store.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace RegistrySetting;

namespace {

class SettingsStore : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        previous_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
    }
    void TearDown() override { qputenv("XDG_CONFIG_HOME", previous_); }

    QString path() const { return dir_.path() + "/Quillmarsh/Velumetric/settings.ini"; }
    void writeFile(const QByteArray& text) {
        QDir().mkpath(dir_.path() + "/Quillmarsh/Velumetric");
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QByteArray readFile() const {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir_;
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

TEST_F(SettingsStore, UnwritableFolderFailsSilently) {
    // A file where the folder should be: writes go nowhere, reads give defaults.
    QFile blocker(dir_.path() + "/Quillmarsh");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    WriteRegLong("General", "A", 1);
    EXPECT_EQ(ReadRegLong("General", "A"), -1000);
    EXPECT_EQ(ReadRegString("General", "A"), "");
}

}  // namespace
