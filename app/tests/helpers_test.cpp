#include "frame/helpers.h"

#include <gtest/gtest.h>

using namespace Module2;

namespace {

TEST(Helpers, RoundUpIsTheCeiling) {
    const struct {
        float x;
        int32_t up;
    } cases[] = {{0.0f, 0},   {0.0001f, 1}, {-0.5f, 0},  {2.5f, 3},         {3.0f, 3},
                 {-1.5f, -1}, {3.5f, 4},    {-2.5f, -2}, {1e12f, INT32_MAX}};
    for (const auto& c : cases) EXPECT_EQ(RoundUp(c.x), c.up) << c.x;
}

TEST(Helpers, PaddedStrideRoundsTheRowUpToFourSamples) {
    EXPECT_EQ(PaddedStride(3, 1), 4);
    EXPECT_EQ(PaddedStride(3, 4), 12);
    EXPECT_EQ(PaddedStride(3, 37), 112);
    EXPECT_EQ(PaddedStride(1, 5), 8);
    EXPECT_EQ(PaddedStride(1, 0), 0);
}

TEST(Helpers, CaptionBaseKeepsTheTextBeforeTheFirstBar) {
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
    QString stem = CommonPrefix("IMG_3421", "IMG_3422", 2);
    for (const char* name : {"IMG_3423", "IMG_3430"})
        if (!stem.isEmpty()) stem = CommonPrefix(stem, name, 2);
    EXPECT_EQ(stem, "IMG_34");
}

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

TEST(Helpers, FileTypeCodesTakeOnlyAllLowerOrAllUpperExtensions) {
    const struct {
        const char* path;
        int16_t code;
    } cases[] = {
        {"photo.JPEG", 2}, {"photo.Jpeg", 0}, {"photo.jpeg", 2}, {"a.jpe", 2},    {"a.JPG", 2},
        {"a.Jpg", 0},      {"scan.tiff", 1},  {"scan.TIF", 1},   {"scan.Tif", 0}, {"scan.tIF", 0},
        {"x.tif.bak", 0},  {"jpg", 0},        {".jpg", 2},       {"a.psd", 3},    {"a.BMP", 4},
        {"a.hdr", 5},      {"a.EXR", 6},      {"a.dng", 10},     {"a.crw", 11},   {"a.CR2", 11},
        {"a.nef", 12},     {"a.RAF", 13},     {"a.orf", 14},     {"a.pef", 15},   {"a.srf", 16},
        {"a.SR2", 16},     {"a.arw", 16},     {"a.raw", 17},     {"a.mrw", 18},   {"a.dcr", 19},
        {"a.KDC", 19},     {"a.mos", 21},     {"a.Mos", 0},      {"", 0},         {"/dir.jpg/x", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ImageFileType(c.path), c.code) << c.path;
}

TEST(Helpers, TiffIsReadAsRawOnlyWhenTheFlagIsOnAndTheProbeSaysSo) {
    int probes = 0;
    auto probe = [&probes](int32_t slot10) {
        return [&probes, slot10](const QString&) {
            ++probes;
            return slot10;
        };
    };
    EXPECT_EQ(ClassifyImageFile("a.tif", 1, probe(45)), 20);
    EXPECT_EQ(ClassifyImageFile("a.tif", 1, probe(0)), 1);
    EXPECT_EQ(probes, 2);
    EXPECT_EQ(ClassifyImageFile("a.tif", 0, probe(45)), 1);
    EXPECT_EQ(ClassifyImageFile("a.jpg", 1, probe(45)), 2);
    EXPECT_EQ(probes, 2) << "no probe without the flag or for other types";
}

}  // namespace
