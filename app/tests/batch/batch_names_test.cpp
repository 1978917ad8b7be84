// Output names, results folders, the unique-name rule, set division and
// name stems of batch processing.
#include "batch/batch_names.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>

#include "batch/batch_sets.h"
#include "batch/batch_work.h"
#include "temporary_folder.h"

using namespace vm::batch;

namespace {

// The 3 is the count that appears as "3from" in scheme-1 names; the two names give the "from_"
// part and the stem used by scheme 3, and the suffix starts empty.
const NameParts kParts{"/out", 1, 3, "IMG_3421", "IMG_3421_2_3", ""};

}  // namespace

// Read from the cases, scheme 1 builds "Set" plus set number, kind, count, "from_", first name,
// suffix and extension; scheme 2 builds set number, kind and suffix; scheme 3 builds stem, kind
// and suffix. Only HDR results in scheme 1 drop the suffix, a scheme outside 1 to 3 falls back to
// scheme 1, and a destination ending in "/" gets no second separator.
TEST(BatchOutputName, EachSchemeAndKind) {
    struct Case {
        int32_t scheme;
        NameParts parts;
        ResultKind kind;
        const char* extension;
        const char* expected;
    };
    NameParts suffixed = kParts;
    suffixed.suffix = "_v2";
    NameParts slashEnded = kParts;
    slashEnded.destination = "/out/";
    // Set numbers are padded to two digits: 9 gives "09", 10 stays "10", and 100 keeps all three
    // digits rather than being cut.
    NameParts set9 = kParts, set10 = kParts, set100 = kParts;
    set9.setNumber = 9;
    set10.setNumber = 10;
    set100.setNumber = 100;
    const Case cases[] = {
        {1, kParts, ResultKind::LocalDetail, ".jpg", "/out/Set01LocalDetail3from_IMG_3421.jpg"},
        {2, kParts, ResultKind::LocalDetail, ".jpg", "/out/01LocalDetail.jpg"},
        {3, kParts, ResultKind::LocalDetail, ".jpg", "/out/IMG_3421_2_3LocalDetail.jpg"},
        {1, kParts, ResultKind::Hdr, ".hdr", "/out/Set01HDR3from_IMG_3421.hdr"},
        {1, suffixed, ResultKind::Hdr, ".hdr", "/out/Set01HDR3from_IMG_3421.hdr"},  // no suffix here
        {1, suffixed, ResultKind::Average, ".tif", "/out/Set01Average3from_IMG_3421_v2.tif"},
        {2, suffixed, ResultKind::Hdr, ".hdr", "/out/01HDR_v2.hdr"},
        {3, suffixed, ResultKind::GlobalTone, ".jpg", "/out/IMG_3421_2_3GlobalTone_v2.jpg"},
        {7, kParts, ResultKind::Auto, ".jpg", "/out/Set01Auto3from_IMG_3421.jpg"},  // unknown: scheme 1
        {1, slashEnded, ResultKind::Adjust, ".jpg", "/out/Set01Adjust3from_IMG_3421.jpg"},
        {1, set9, ResultKind::Light, ".jpg", "/out/Set09Light3from_IMG_3421.jpg"},
        {1, set10, ResultKind::Enhanced, ".jpg", "/out/Set10Enhanced3from_IMG_3421.jpg"},
        {2, set100, ResultKind::Average, ".jpg", "/out/100Average.jpg"},
    };
    // The scheme and the expected name go into the failure message, so the failing row of the
    // table can be told apart.
    for (const Case& c : cases)
        EXPECT_EQ(BatchOutputName(c.scheme, c.parts, c.kind, c.extension).toStdString(), c.expected)
            << "scheme " << c.scheme << " " << c.expected;
}

TEST(BatchOutputName, NamesOutsideTheSchemes) {
    // The aligned name keeps what precedes the last four characters of the file name, so "x.tiff"
    // leaves "x." in front of "Aligned", unlike "IMG_3421.jpg".
    EXPECT_EQ(AlignedImageName("/out", "IMG_3421.jpg", "_a", ".jpg"), "/out/IMG_3421Aligned_a.jpg");
    EXPECT_EQ(AlignedImageName("/out", "x.tiff", "", ".tif"), "/out/x.Aligned.tif");
    NameParts four = kParts;
    four.setNumber = 4;
    // Strip-merge paths carry no extension, and scheme 3 takes the scheme-1 form here, whereas
    // BatchOutputName gives scheme 3 the stem form.
    EXPECT_EQ(StripMergeOutputPath(2, four), "/out/04HDR");
    EXPECT_EQ(StripMergeOutputPath(1, four), "/out/Set04HDR3from_IMG_3421");
    EXPECT_EQ(StripMergeOutputPath(3, four), "/out/Set04HDR3from_IMG_3421");
    EXPECT_EQ(SettingsFileName("/out", ResultKind::LocalDetail), "/out/LocalDetail.xmp");
    EXPECT_EQ(SettingsFileName("/out/", ResultKind::GlobalTone), "/out/GlobalTone.xmp");
}

// The callback receives the full candidate path; the plain base comes first, then numbered forms
// from 01 upward in two digits, so with the base and 01 taken the answer is 02, and with 01 to 09
// taken it is 10.
TEST(ResultFolderName, FirstFreeNumber) {
    QSet<QString> taken;
    auto isFree = [&](const QString& p) { return !taken.contains(p); };
    EXPECT_EQ(ResultFolderName("/src", isFree), "VelumetricResults");
    taken << "/src/VelumetricResults"
          << "/src/VelumetricResults01";
    EXPECT_EQ(ResultFolderName("/src", isFree), "VelumetricResults02");
    for (int i = 2; i <= 9; ++i) taken << "/src/VelumetricResults0" + QString::number(i);
    EXPECT_EQ(ResultFolderName("/src/", isFree), "VelumetricResults10");
    taken.clear();
    taken << "/VelumetricResults";
    // With the root as source, "/" plus the base is the path tested, not "//".
    EXPECT_EQ(ResultFolderName("/", isFree), "VelumetricResults01");  // a root: no doubled separator
}

// A claim in the same run adds "_1", "_2" and so on before the extension, and reports through the
// flag whether it had to rename.
TEST(RunOutputs, NeverReusesANameWrittenInTheSameRun) {
    vmtest::TemporaryFolder dir;
    const QString wanted = dir.filePath("Set01Average3from_a.jpg");
    RunOutputs outputs;
    bool renamed = true;
    EXPECT_EQ(outputs.claim(wanted, &renamed), wanted);
    EXPECT_FALSE(renamed);
    EXPECT_EQ(outputs.claim(wanted, &renamed), dir.filePath("Set01Average3from_a_1.jpg"));
    EXPECT_TRUE(renamed);
    // A file that is in the way (from before the run) is not replaced by a renamed one.
    QFile other(dir.filePath("Set01Average3from_a_2.jpg"));
    // An empty file made before the third claim stands in the way of "_2", so that claim moves on
    // to "_3" rather than overwrite it.
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    EXPECT_EQ(outputs.claim(wanted), dir.filePath("Set01Average3from_a_3.jpg"));
    // After clear the run's claimed names are forgotten, so the wanted name is handed out again
    // unchanged.
    outputs.clear();
    EXPECT_EQ(outputs.claim(wanted), wanted);  // the next run replaces it as usual
    EXPECT_EQ(renamedLine(wanted, dir.filePath("Set01Average3from_a_1.jpg")),
              "## Warnung: Set01Average3from_a.jpg wurde in diesem Lauf schon geschrieben - gespeichert als "
              "Set01Average3from_a_1.jpg");
}

// Frames 0 puts all entries into one set; otherwise sets are entries divided by K, rounded down (7
// by 3 gives 2), and a single selected entry is ignored, while two or more selected entries form
// the only set with K equal to their count (6 selected gives K 6 despite frames 3).
TEST(PlanSets, ByCountAllAndSelection) {
    struct Case {
        int entries;
        int32_t frames;
        QList<int> selected;
        int32_t K, sets;
        bool selection;
    };
    const Case cases[] = {
        {7, 0, {}, 7, 1, false},        // "all"
        {7, 3, {}, 3, 2, false},        // the seventh file is left over
        {2, 3, {}, 3, 0, false},        // too few files: no set
        {6, -4, {}, 1, 6, false},       // 0 or less counts as 1
        {9, 3, {4}, 3, 3, false},       // one selected entry is ignored
        {9, 3, {5, 1, 2}, 3, 1, true},  // the selection is the only set
        {9, 3, {0, 1, 2, 3, 4, 5}, 6, 1, true},
    };
    for (const Case& c : cases) {
        const SetPlan plan = planSets(c.entries, c.frames, c.selected);
        EXPECT_EQ(plan.K, c.K) << c.entries << " " << c.frames;
        EXPECT_EQ(plan.setCount, c.sets) << c.entries << " " << c.frames;
        EXPECT_EQ(plan.selectionMode, c.selection);
    }
    // Set numbers count from 1 and rows from 0: set 2 of 7 entries in threes is rows 3 to 5, and a
    // selection of 5, 1, 2 comes back sorted.
    EXPECT_EQ(rowsOfSet(planSets(7, 3, {}), 2), (QList<int>{3, 4, 5}));
    EXPECT_EQ(rowsOfSet(planSets(9, 3, {5, 1, 2}), 1), (QList<int>{1, 2, 5}));
}

// Names are joined as the first name in full plus "_" and each other name's tail after the shared
// prefix; otherwise the first name gets "Und", the count of the others, and "Mehr", which a single
// name also gets, with 0.
TEST(BatchNameStem, JoinsShortTailsOrCounts) {
    EXPECT_EQ(BatchNameStem({"IMG_3421", "IMG_3422", "IMG_3423"}), "IMG_3421_2_3");
    QStringList eight;
    for (int i = 0; i < 8; ++i) eight << "IMG_342" + QString::number(i);
    EXPECT_EQ(BatchNameStem(eight), "IMG_3420Und7Mehr");
    EXPECT_EQ(BatchNameStem({"a1", "b1"}), "a1Und1Mehr");
    EXPECT_EQ(BatchNameStem({"single"}), "singleUnd0Mehr");
    EXPECT_EQ(BatchNameStem({"IMG_1", "IMG_1_very_long_tail"}), "IMG_1Und1Mehr");
}

// Every set size and tail length around the joining limits: up to seven
// names with tails shorter than eight characters are joined.
TEST(BatchNameStem, LimitsOfJoining) {
    // For K from 1 to 9 only 2 to 7 names are joined; K 1 and K 8 or 9 fall back to the counted
    // form.
    for (int K = 1; K <= 9; ++K) {
        QStringList names;
        QString joined = "IMG_3420";
        for (int i = 0; i < K; ++i) names << "IMG_342" + QString::number(i);
        for (int i = 1; i < K; ++i) joined += "_" + QString::number(i);
        const QString counted = "IMG_3420Und" + QString::number(K - 1) + "Mehr";
        EXPECT_EQ(BatchNameStem(names), K >= 2 && K <= 7 ? joined : counted) << K;
    }
    struct Case {
        QStringList names;
        const char* stem;
    };
    // Tails are measured after the shared "PX": seven characters still join and eight make the
    // counted form, and this holds for the first name's tail as well as the others'.
    const Case cases[] = {
        {{"PX0", "PX123456"}, "PX0_123456"},
        {{"PX0", "PX1234567"}, "PX0_1234567"},
        {{"PX0", "PX12345678"}, "PX0Und1Mehr"},
        {{"PX0123456", "PX1"}, "PX0123456_1"},  // the longest name may come first
        {{"PX01234567", "PX1"}, "PX01234567Und1Mehr"},
        {{"PX0", "PX1", "PX2345678"}, "PX0_1_2345678"},
        {{"PX0", "PX1", "PX23456789"}, "PX0Und2Mehr"},
    };
    for (const Case& c : cases) EXPECT_EQ(BatchNameStem(c.names), c.stem) << c.names.join(' ').toStdString();
}

// The first file's type decides which endings the set accepts, compared in any case; type 5
// accepts any ending, and the same ending can be in for one type and out for another, as ".tiff"
// is for types 1 and 20.
TEST(ExtensionFamily, AcceptedEndingsInAnyCase) {
    const struct {
        int16_t firstType;
        const char* path;
        bool accepted;
    } cases[] = {
        {1, "/a/x.tiff", true}, {1, "/a/x.Tif", true},   {1, "/a/x.jpg", false}, {2, "/a/x.JPEG", true},
        {2, "/a/x.Jpg", true},  {2, "/a/x.jPe", true},   {2, "/a/x.tif", false}, {3, "/a/x.Psd", true},
        {11, "/a/x.Cr2", true}, {11, "/a/x.nef", false}, {20, "/a/x.Tif", true}, {20, "/a/x.tiff", false},
        {16, "/a/x.ARW", true}, {16, "/a/x.sRf", true},  {21, "/a/x.Mos", true}, {5, "/a/x.anything", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(inExtensionFamily(c.firstType, c.path), c.accepted) << c.firstType << " " << c.path;
}

// Only lower-case "all" means 0, and any other text that is not a number gives no value;
// wholeNumberText ignores surrounding spaces but gives nothing for empty text.
TEST(ComboTexts, NumbersAndAll) {
    EXPECT_EQ(framesPerSetText("all"), 0);
    EXPECT_EQ(framesPerSetText("5"), 5);
    EXPECT_FALSE(framesPerSetText("drei").has_value());
    EXPECT_FALSE(framesPerSetText("All").has_value());
    EXPECT_FALSE(wholeNumberText("").has_value());
    EXPECT_EQ(wholeNumberText(" 7 "), 7);
}

// The third argument replaces the default base, and numbering starts at 01 once the plain name is
// taken.
TEST(ResultFolderName, OtherBase) {
    EXPECT_EQ(ResultFolderName(
                  "/src", [](const QString& p) { return p != "/src/VelumetricConversions"; },
                  "VelumetricConversions"),
              "VelumetricConversions01");
}

// The last line that reads "result" and a number on its own sets the code, so a later "-6" wins
// over "1"; output without such a line gives -1.
TEST(ProgramResultCode, LastResultLineCounts) {
    struct Case {
        const char* output;
        int32_t code;
    };
    const Case cases[] = {
        {"result 48\n", 48},           {"merging 3 images\nresult -201\n", -201},
        {"result 1\nresult -6\n", -6}, {"", -1},  // crashed before its result
        {"the result 5\n", -1},                   // only a line of its own counts
    };
    for (const Case& c : cases) {
        vm::platform::ProgramResult run;
        // The run is marked as started, so each case's code comes from its output alone.
        run.started = true;
        run.output = c.output;
        EXPECT_EQ(programResultCode(run), c.code) << c.output;
    }
}
