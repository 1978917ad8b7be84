/*
 * Checks the free helpers: rounding, padded row strides, caption and path pieces, common name
 * prefixes, extension checks and type codes, the choice between a TIFF and a raw read, and the
 * copy of a raw probe record into an EXIF record. Each test calls a helper directly with literal
 * inputs, mostly from a table, and shares no state with the others.
 */
#include "frame/helpers.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "Velumetric25Lib.h"

using namespace Module2;

namespace {

// Negative inputs rise toward zero as a ceiling should (-2.5 gives -2, not -3), and a value past
// the int32_t range is expected to saturate at INT32_MAX.
TEST(Helpers, RoundUpIsTheCeiling) {
    const struct {
        float x;
        int32_t up;
    } cases[] = {{0.0f, 0},   {0.0001f, 1}, {-0.5f, 0},  {2.5f, 3},         {3.0f, 3},
                 {-1.5f, -1}, {3.5f, 4},    {-2.5f, -2}, {1e12f, INT32_MAX}};
    for (const auto& c : cases) EXPECT_EQ(RoundUp(c.x), c.up) << c.x;
}

TEST(Helpers, PaddedStrideRoundsTheRowUpToFourSamples) {
    // Each expected stride is the product of the two arguments rounded up to a multiple of four: 3
    // × 37 = 111 becomes 112, 1 × 5 becomes 8, and a zero product stays 0.
    EXPECT_EQ(PaddedStride(3, 1), 4);
    EXPECT_EQ(PaddedStride(3, 4), 12);
    EXPECT_EQ(PaddedStride(3, 37), 112);
    EXPECT_EQ(PaddedStride(1, 5), 8);
    EXPECT_EQ(PaddedStride(1, 0), 0);
}

TEST(Helpers, CaptionBaseKeepsTheTextBeforeTheFirstBar) {
    // A bar that is the caption's last character cuts nothing, as "abc|" shows, while a leading
    // bar leaves an empty base.
    const struct {
        const char* caption;
        const char* base;
    } cases[] = {
        {"x.jpg | 50% | ", "x.jpg "},
        {"no bar", "no bar"},
        {"|abc", ""},
        {"abc|", "abc|"},
        {"", ""},
        {"a|b|c", "a"},
    };
    for (const auto& c : cases) EXPECT_EQ(CaptionBase(c.caption), QString(c.base)) << c.caption;
}

TEST(Helpers, CommonPrefixComparesTheStopAgainstTheMinimum) {
    // The 1-based position where the names first differ is compared with min: AB1 and AC1 differ
    // at 2, so min 2 keeps the one character before it and min 3 keeps nothing. A name that ends
    // inside the other is the prefix whole.
    const struct {
        const char* a;
        const char* b;
        int32_t min;
        const char* prefix;
    } cases[] = {
        {"IMG_3421", "IMG_3422", 2, "IMG_342"},
        {"IMG_1", "IMG_1", 2, "IMG_1"},
        {"a", "b", 2, ""},
        {"", "x", 2, ""},
        {"AB1", "AC1", 2, "A"},  // stops at position 2, keeps one character
        {"AB1", "AC1", 3, ""},
        {"IMG_1", "IMG_12", 2, "IMG_1"},
        {"abc", "xbc", 1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CommonPrefix(c.a, c.b, c.min), QString(c.prefix)) << c.a << " " << c.b;
}

TEST(Helpers, FoldingCommonPrefixOverABracketGivesItsStem) {
    // IMG_3423 keeps IMG_342 and IMG_3430 cuts it to IMG_34; the emptiness check stops folding
    // once no stem is left.
    QString stem = CommonPrefix("IMG_3421", "IMG_3422", 2);
    for (const char* name : {"IMG_3423", "IMG_3430"})
        if (!stem.isEmpty()) stem = CommonPrefix(stem, name, 2);
    EXPECT_EQ(stem, "IMG_34");
}

// FileNameOf takes what follows the last separator unless that separator is the first character;
// FolderOf keeps the separator and returns a name without one unchanged; StripExtension cuts at
// the last dot anywhere in the path.
TEST(Helpers, PathPieces) {
    EXPECT_EQ(FileNameOf("/x.jpg"), "/x.jpg");  // a separator in the first place is kept
    EXPECT_EQ(FileNameOf("/home/p/x.jpg"), "x.jpg");
    EXPECT_EQ(FileNameOf("x.jpg"), "x.jpg");
    EXPECT_EQ(FileNameOf("/home/p/"), "");
    EXPECT_EQ(FolderOf("/home/p/x.jpg"), "/home/p/");
    EXPECT_EQ(FolderOf("x.jpg"), "x.jpg");
    EXPECT_EQ(StripExtension("x"), "x");
    EXPECT_EQ(StripExtension("x.tar.gz"), "x.tar");
    EXPECT_EQ(StripExtension("/a.b/file"), "/a");  // a dot in a folder name counts
    EXPECT_EQ(InsertBlankAt("abc", 3), "abc");
    EXPECT_EQ(InsertBlankAt("abcd", 3), "abc d");
    EXPECT_EQ(InsertBlankAt("abc", 0), " abc");
}

// An extension is what its letters say, in any case; no other character
// stands in for a letter of it.
TEST(Helpers, FileTypeCodesTakeExtensionsInAnyCase) {
    // Codes are shared by spellings of one kind, such as jpeg, jpe and jpg or srf, sr2 and arw.
    // Only the text after the last dot of the name counts: x.tif.bak and /dir.jpg/x give 0.
    const struct {
        const char16_t* path;
        int16_t code;
    } cases[] = {
        {u"photo.JPEG", 2}, {u"photo.Jpeg", 2}, {u"photo.jpeg", 2}, {u"a.jpe", 2},     {u"a.JPG", 2},
        {u"a.Jpg", 2},      {u"a.jPG", 2},      {u"scan.tiff", 1},  {u"scan.Tiff", 1}, {u"scan.TIF", 1},
        {u"scan.Tif", 1},   {u"scan.tIF", 1},   {u"x.tif.bak", 0},  {u"jpg", 0},       {u".jpg", 2},
        {u"a.psd", 3},      {u"a.Psd", 3},      {u"a.BMP", 4},      {u"a.bMp", 4},     {u"a.hdr", 5},
        {u"z.Hdr", 5},      {u"a.EXR", 6},      {u"a.Exr", 6},      {u"a.dng", 10},    {u"a.Dng", 10},
        {u"a.crw", 11},     {u"a.CR2", 11},     {u"a.Cr2", 11},     {u"a.nef", 12},    {u"a.Nef", 12},
        {u"a.RAF", 13},     {u"a.orf", 14},     {u"a.pef", 15},     {u"a.srf", 16},    {u"a.SR2", 16},
        {u"a.Arw", 16},     {u"a.raw", 17},     {u"a.mrw", 18},     {u"a.dcr", 19},    {u"a.KDC", 19},
        {u"a.Kdc", 19},     {u"a.mos", 21},     {u"a.Mos", 21},     {u"", 0},          {u"/dir.jpg/x", 0},
        {u"a.\u212Adc", 0},  // KELVIN SIGN, which folds to "k" in Unicode
        {u"a.\u017Frf", 0},  // LATIN SMALL LETTER LONG S, which folds to "s"
        {u"a.\uFF4Apg", 0},  // FULLWIDTH LATIN SMALL LETTER J
    };
    for (const auto& c : cases) {
        const QString path = QString::fromUtf16(c.path);
        EXPECT_EQ(ImageFileType(path), c.code) << path.toStdString();
    }
}

TEST(Helpers, ExtensionsFollowTheLastDotInAnyCase) {
    // The whole text after the last dot must match: tif does not match .tiff, nor psb .psbx, and a
    // name with no dot matches nothing.
    const struct {
        const char* path;
        const char* extension;
        bool has;
    } cases[] = {
        {"/a/x.Jpg", "jpg", true}, {"x.TIFF", "tiff", true}, {".psb", "psb", true},
        {"x.pSB", "psb", true},    {"xpsb", "psb", false},   {"x.psbx", "psb", false},
        {"x.tiff", "tif", false},  {"x.tif", "tiff", false}, {"", "psb", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HasExtension(QString(c.path), QString(c.extension)), c.has) << c.path << " " << c.extension;
    EXPECT_TRUE(HasAnyExtension(u"x.TiF", {"jpg", "tif"}));
    EXPECT_FALSE(HasAnyExtension(u"x.TiF", {}));
}

TEST(Helpers, TiffIsReadAsRawOnlyWhenTheFlagIsOnAndTheProbeSaysSo) {
    int probes = 0;
    // Each probe counts its calls in probes and answers slot10, so the test sees whether
    // ClassifyImageFile asked at all.
    auto probe = [&probes](int32_t slot10) {
        return [&probes, slot10](const QString&) {
            ++probes;
            return slot10;
        };
    };
    // With the flag at 1 a nonzero probe answer turns a .tif into 20, while an answer of 0 leaves
    // the code 1 that .tif has.
    EXPECT_EQ(ClassifyImageFile("a.tif", 1, probe(45)), 20);
    EXPECT_EQ(ClassifyImageFile("a.tif", 1, probe(0)), 1);
    EXPECT_EQ(probes, 2);
    EXPECT_EQ(ClassifyImageFile("a.tif", 0, probe(45)), 1);
    EXPECT_EQ(ClassifyImageFile("a.jpg", 1, probe(45)), 2);
    EXPECT_EQ(probes, 2) << "no probe without the flag or for other types";
}

TEST(Helpers, RawExifTakesTheProbeRecordsCameraData) {
    std::array<int32_t, VM_INFO_SLOTS> probe{};
    probe[VM_INFO_COMPRESSION] = 125;
    probe[VM_INFO_RAW_FNUMBER] = 80000;
    probe[VM_INFO_RAW_ISO] = 200;
    probe[VM_INFO_RAW_FOCAL] = 500000;
    probe[VM_INFO_RAW_FOCAL35] = 75;
    probe[VM_INFO_RAW_FPXRES] = 30000;
    probe[VM_INFO_RAW_FPUNIT] = 3;
    const char model[] = "Testkamera";
    const char date[] = "2024:05:06 07:08:09 and more";  // all 28 bytes of the field
    std::memcpy(reinterpret_cast<char*>(probe.data()) + VM_INFO_RAW_MODEL_BYTE, model, sizeof model);
    std::memcpy(reinterpret_cast<char*>(probe.data()) + VM_INFO_RAW_DATE_BYTE, date, sizeof date);
    std::array<int32_t, VM_EXIF_SLOTS> exif;
    // The 0x07 fill marks every byte PutRawExif leaves alone.
    exif.fill(0x07070707);

    // The probe's compression value becomes the exposure-time numerator, every denominator is
    // 10000, and the EV and curve slots are cleared.
    PutRawExif(probe.data(), exif.data(), VM_EXIF_DATE_LEN);
    EXPECT_EQ(exif[VM_EXIF_EXPTIME_NUM], 125);
    EXPECT_EQ(exif[VM_EXIF_EXPTIME_DEN], 10000);
    EXPECT_EQ(exif[VM_EXIF_FNUMBER_NUM], 80000);
    EXPECT_EQ(exif[VM_EXIF_FNUMBER_DEN], 10000);
    EXPECT_EQ(exif[VM_EXIF_EV1000], 0);
    EXPECT_EQ(exif[VM_EXIF_ISO], 200);
    EXPECT_EQ(exif[VM_EXIF_CURVE_FLAG], 0);
    EXPECT_EQ(exif[VM_EXIF_FOCAL_NUM], 500000);
    EXPECT_EQ(exif[VM_EXIF_FOCAL_DEN], 10000);
    EXPECT_EQ(exif[VM_EXIF_FOCAL35], 75);
    EXPECT_EQ(exif[VM_EXIF_FPXRES_NUM], 30000);
    EXPECT_EQ(exif[VM_EXIF_FPXRES_DEN], 10000);
    EXPECT_EQ(exif[VM_EXIF_FPUNIT], 3);
    EXPECT_EQ(exif[7], 0x07070707) << "slots the probe has nothing for stay";
    const char* bytes = reinterpret_cast<const char*>(exif.data());
    EXPECT_STREQ(bytes + VM_EXIF_MODEL_BYTE, model);
    EXPECT_EQ(std::memcmp(bytes + VM_EXIF_DATE_BYTE, date, VM_EXIF_DATE_LEN), 0);
    EXPECT_EQ(bytes[VM_EXIF_DATE_BYTE + VM_EXIF_DATE_LEN], 7) << "only the bytes asked for";

    // Asked for the whole date field, the copy takes all its bytes.
    PutRawExif(probe.data(), exif.data(), VM_EXIF_DATE_FIELD);
    EXPECT_EQ(std::memcmp(bytes + VM_EXIF_DATE_BYTE, date, VM_EXIF_DATE_FIELD), 0);
}

}  // namespace
