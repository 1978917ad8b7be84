// The conversion run's choices without the window: the mode table, the
// files a run takes from the list and its selection, and the log lines of
// the tone-mapping program's result codes.
#include "batch/convert_run.h"

#include <gtest/gtest.h>

#include <QFile>

#include "temporary_folder.h"

using namespace vm::batch;

TEST(ConversionMode, FromTheFormatTexts) {
    struct Case {
        bool toHdr;
        const char *toHdrText, *fromText, *toText;
        QStringList extensions;
        const char* output;
        int bits;
    };
    const Case cases[] = {
        {true, "Radiance RGBE", "OpenEXR (.exr)", "16-bit TIFF", {}, "hdr", 8},
        {true, "OpenEXR", "", "", {}, "exr", 8},
        {true, "PNG", "", "", {}, "", 8},
        {false, "OpenEXR", "Radiance RGBE (.hdr)", "8-bit JPEG", {"hdr"}, "jpg", 8},
        {false, "", "OpenEXR (.exr)", "8-bit TIFF", {"exr"}, "tif", 8},
        {false, "", "16-bit TIFF", "16-bit TIFF", {"tif", "tiff"}, "tif", 16},
        {false, "", "JPEG", "PNG", {}, "", 8},
    };
    for (const Case& c : cases) {
        const ConversionMode m = conversionMode(c.toHdr, c.toHdrText, c.fromText, c.toText);
        EXPECT_EQ(m.extensionSet, c.extensions) << c.fromText;
        EXPECT_EQ(m.outputExtension, QString(c.output)) << c.toText;
        EXPECT_EQ(m.outputBits, c.bits) << c.toText;
    }
    EXPECT_EQ(sourcePattern("16-bit TIFF"), "*.tif;*.TIF;*.tiff;*.TIFF");
    EXPECT_EQ(sourcePattern("16-bit TIF"), "");
}

TEST(AcceptedRows, SelectionExtensionsAndFileTypes) {
    const QStringList entries{"a.hdr", "b.HDR", "c.tif", "d.dng", "e.jpg", "f.exr", "g.Hdr", "h.Tif"};
    // No selection: every row that passes, whatever the case of its
    // extension; a TIFF and a RAW pass through their type.
    EXPECT_EQ(acceptedRows(entries, {}, {"hdr"}, "/x"), (QList<int>{0, 1, 2, 3, 6, 7}));
    EXPECT_EQ(acceptedRows(entries, {}, {"exr"}, "/x"), (QList<int>{2, 3, 5, 7}));
    // To HDR: no extensions, only the file types.
    EXPECT_EQ(acceptedRows(entries, {}, {}, "/x"), (QList<int>{2, 3, 7}));
    // A selection, in list order; selected rows that fail are dropped.
    EXPECT_EQ(acceptedRows(entries, {5, 4, 1}, {"hdr"}, "/x"), (QList<int>{1}));
    EXPECT_TRUE(acceptedRows(entries, {4}, {"hdr"}, "/x").isEmpty());
}

TEST(TonemapFailureLines, EveryResultCode) {
    using vm::platform::ProgramResult;
    auto lines = [](ProgramResult r) {
        return tonemapFailureLines(r, {"/x/a.hdr", "a.hdr", "hdr"}, "/x/a_GlobalTone.tif");
    };
    EXPECT_TRUE(lines({true, false, 1, "working\nresult 3000\n"}).isEmpty());
    const QString closing = "## Fehler: Tone Mapping schlug fehl wegen a.hdr";
    EXPECT_EQ(lines({}),
              (QStringList{"## Fehler: Tone Mapping Programm konnte nicht gestartet werden.", closing}));
    // A program that ended without its result line (it crashed) is a failure.
    EXPECT_EQ(lines({true, true, -1, ""}),
              (QStringList{"## Fehler: Tone Mapping konnte nicht fortfahren. - Fehlermeldung -1", closing}));
    // The program's own -1 is a source it could not read: which and why.
    EXPECT_EQ(lines({true, false, 1, "result -1\n"}),
              QStringList{"## Fehler: Nicht lesbar: a.hdr (Datei nicht vorhanden)"});
    EXPECT_EQ(lines({true, false, 1, "result -9\n"})[0],
              "## Fehler: Tone Mapping konnte nicht fortfahren. - Fehlermeldung -9");
}

// A result the program could not write, or refused as write-protected: which
// file and why between the program's own lines.
TEST(TonemapFailureLines, ResultNotWritten) {
    using vm::platform::ProgramResult;
    vmtest::TemporaryFolder dir;
    const QString output = dir.filePath("a_LocalDetail.jpg");
    {
        QFile f(output);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::setPermissions(output, QFile::ReadOwner));
    const QString closing = "## Fehler: Tone Mapping schlug fehl wegen a.hdr";
    const QString notWritten = "## Fehler: Datei konnte nicht geschrieben werden: " + output;
    const ToneSource source{dir.filePath("a.hdr"), "a.hdr", "hdr"};
    EXPECT_EQ(tonemapFailureLines({true, false, 1, "error 28 No space left on device\nresult -6\n"}, source,
                                  output),
              (QStringList{"## Fehler: Tone Mapping konnte nicht fortfahren. - Fehlermeldung -6",
                           notWritten + " (Datenträger voll)", closing}));
    EXPECT_EQ(tonemapFailureLines({true, false, 1, "result -8\n"}, source, output),
              (QStringList{"## Fehler: Tone Mapping konnte nicht fortfahren. - Fehlermeldung -8",
                           notWritten + " (Datei ist schreibgeschützt)", closing}));
}
