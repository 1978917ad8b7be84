/*
 * Checks the XMP settings files: write_xmp turns a method and its sixteen int32 settings into a
 * packet, and parse_xmp reads one back. The tests cover round trips at the ends of every range,
 * the exact text written, a distinct negative code for each read failure, clamping of odd values
 * on reading, and the file mode kept on replacing. Method 1 is written as "Local Detail" and
 * method 2 goes to the GlobalTone file. The packets are built by hand so a parse sees files
 * write_xmp never makes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "Velumetric25Lib3.h"
#include "test_support.h"
#include "tone_settings_xmp.h"

namespace {

std::string text(const std::string& path) {
    const auto bytes = vmtest::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}
// vmtest::writeFile stores the string's bytes, so put gives a file with exactly this text.
void put(const std::string& path, const std::string& s) { vmtest::writeFile(path, std::vector<uint8_t>(s.begin(), s.end())); }

// A minimal packet holding Version 2.5, then a Method element unless the name is empty, then the
// given elements.
std::string packetWith(const std::string& method, const std::string& elements) {
    return std::string("<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n<rdf:RDF xmlns:rdf='x'>\n<rdf:Description rdf:about=''\n") +
           "xmlns:vmtm='" + vm::tonexmp::kNamespace + "'>\n<vmtm:Version>2.5</vmtm:Version>\n" +
           (method.empty() ? "" : "<vmtm:Method>" + method + "</vmtm:Method>\n") + elements +
           "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n";
}

}  // namespace

// Each case is written, read back into a zeroed array and compared with the values written.
TEST(SettingsFiles, RoundTripsEveryMethodAndRange) {
    vmtest::TempDir dir;
    const std::string path = dir.file("s.xmp");
    struct Case {
        int method;
        std::vector<int32_t> s;
    };
    const std::vector<Case> cases = {
        {1, {0, 70, 46, 4991, 0, 1, 0, 2, 50, 0, 0, 0, 0, 0, 0, 0}},                            // defaults
        {1, {-10, 1, 0, 0, 100000, 0, -10, 0, 0, 100, 0, 100, -10, -10, -10, 0}},              // lower ends, gamma 2.0
        {1, {10, 100, 100, 100000, 69, 4, 10, 30, 125, 0, 100, 0, 10, 10, 10, 0}},             // upper ends
        {1, {3, 55, 12, 15000, 2345, 2, -3, 17, 87, 33, 66, 99, 4, -7, 8, 0}},
        {2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {2, {-10, 10, -4, 100000, 15000, 0, 0, 0, 0, 0, 0, 0, 10, -10, 0, 0}},
    };
    for (const auto& c : cases) {
        ASSERT_GT(vmtest::writing(path) << write_xmp(path.c_str(), c.method, c.s.data()), 0);
        std::vector<int32_t> back(16, 0);
        const int32_t r = parse_xmp(path.c_str(), c.method, back.data());
        ASSERT_GE(r, 0);
        EXPECT_EQ(back, c.s);
        EXPECT_EQ((r & VM3_XMP_GAMMA_PRESENT) != 0, c.method == 1);  // gamma position 0 is told from "absent"
        // The low 16 bits of the result count the settings read: 15 for local detail, 7 for global
        // tone.
        EXPECT_EQ(r & 0xFFFF, c.method == 1 ? 15 : 7);
    }
}

TEST(SettingsFiles, FileHoldsTheSettingsPacket) {
    vmtest::TempDir dir;
    const std::string path = dir.file("LocalDetail.xmp");
    const std::vector<int32_t> s = {0, 70, 46, 4991, 0, 1, 0, 2, 50, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_GT(vmtest::writing(path) << write_xmp(path.c_str(), 1, s.data()), 0);
    const std::string t = text(path);
    // The file must hold exactly the bytes vm::tonexmp::packet builds, so its padding and decimals
    // are part of the format.
    EXPECT_EQ(t, vm::tonexmp::packet(1, s.data()));
    for (const char* line : {"<vmtm:Version>2.5</vmtm:Version>\n", "<vmtm:Method>Local Detail</vmtm:Method>\n",
                             "<vmtm:Strength>70</vmtm:Strength>\n", "<vmtm:WhiteClip>0.249550</vmtm:WhiteClip>\n",
                             "<vmtm:Smoothing>High    </vmtm:Smoothing>\n", "<vmtm:Gamma>1.000000</vmtm:Gamma>\n"})
        EXPECT_NE(t.find(line), std::string::npos) << line;
    // The file ends with the closing tag and its newline, 13 characters.
    EXPECT_EQ(t.rfind("</x:xmpmeta>\n"), t.size() - 13);
}

TEST(SettingsFiles, EveryReadFailureHasItsCode) {
    vmtest::TempDir dir;
    std::vector<int32_t> s(16, 0);
    const std::vector<int32_t> ld = {0, 70, 46, 4991, 0, 1, 0, 2, 50, 0, 0, 0, 0, 0, 0, 0};
    const std::string gt = dir.file("GlobalTone.xmp");
    // A global-tone file read as local detail must fail with -5.
    ASSERT_GT(vmtest::writing(gt) << write_xmp(gt.c_str(), 2, ld.data()), 0);
    put(dir.file("plain.xmp"), "just some text\n");
    put(dir.file("nomethod.xmp"), packetWith("", "<vmtm:Strength>5</vmtm:Strength>\n"));
    put(dir.file("othermethod.xmp"), packetWith("Local Contrast", ""));
    // Two MiB of spaces triggers the -2 size refusal before any parsing.
    put(dir.file("big.xmp"), std::string(2 << 20, ' '));
    struct Case {
        std::string path;
        int method;
        int32_t code;
    };
    // Codes: -1 for a path that cannot be read, -10 for text with no packet or no method, -3 for
    // an unknown method and -2 for a file that is too large.
    const std::vector<Case> cases = {
        {dir.file("missing.xmp"), 1, -1}, {dir.path(), 1, -1},  // a folder cannot be read as a file
        {gt, 1, -5},      {dir.file("plain.xmp"), 1, -10}, {dir.file("nomethod.xmp"), 2, -10},
        {dir.file("othermethod.xmp"), 1, -3},            {dir.file("big.xmp"), 1, -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Every slot is preset to 7, so any write by a failed read shows.
        std::vector<int32_t> before(16, 7);
        s = before;
        EXPECT_EQ(parse_xmp(c.path.c_str(), c.method, s.data()), c.code);
        EXPECT_EQ(s, before);  // a failed read changes nothing
    }
    // Method 3 is refused on writing.
    EXPECT_LT(write_xmp(dir.file("x.xmp").c_str(), 3, ld.data()), 0);
    EXPECT_EQ(write_xmp((dir.path() + "/no/such/folder/x.xmp").c_str(), 1, ld.data()), -1);
}

TEST(SettingsFiles, OutOfRangeValuesReadBackClamped) {
    vmtest::TempDir dir;
    const std::string path = dir.file("odd.xmp");
    put(path, packetWith("Local Detail",
                         "<vmtm:Strength>500</vmtm:Strength>\n"
                         "<vmtm:ColorSaturation>-3</vmtm:ColorSaturation>\n"
                         "<vmtm:Luminosity>-99</vmtm:Luminosity>\n"
                         "<vmtm:WhiteClip>9.0</vmtm:WhiteClip>\n"
                         "<vmtm:BlackClip>-1.0</vmtm:BlackClip>\n"
                         "<vmtm:Smoothing>Extreme</vmtm:Smoothing>\n"
                         "<vmtm:Microsmoothing> 12 </vmtm:Microsmoothing>\n"
                         "<vmtm:Gamma>0.1</vmtm:Gamma>\n"
                         "<vmtm:HighlightsSmoothing>abc</vmtm:HighlightsSmoothing>\n"
                         "<vmtm:ColorTemperature>1e9</vmtm:ColorTemperature>\n"));
    std::vector<int32_t> s(16, 0);
    s[9] = 42;
    const int32_t r = parse_xmp(path.c_str(), 1, s.data());
    ASSERT_GE(r, 0);
    // Strength 500 clamps to 100, saturation -3 to 0 and luminosity -99 to -10.
    EXPECT_EQ(s[1], 100);
    EXPECT_EQ(s[2], 0);
    EXPECT_EQ(s[0], -10);
    // A white clip of 9 clamps to 100000 and a black clip of -1 to 0.
    EXPECT_EQ(s[3], 100000);
    EXPECT_EQ(s[4], 0);
    EXPECT_EQ(s[5], -1);  // unknown smoothing: outside 0..4, the dialog keeps its buttons
    // Spaces around the number are ignored.
    EXPECT_EQ(s[7], 12);
    EXPECT_EQ(s[8], 125);  // gamma 0.1 lies beyond the last position
    EXPECT_EQ(s[9], 42);   // not a number: left alone
    // A temperature of 1e9 clamps to 10.
    EXPECT_EQ(s[12], 10);
    EXPECT_NE(r & VM3_XMP_GAMMA_PRESENT, 0);

    put(path, packetWith("Local Detail", "<vmtm:Gamma>-2</vmtm:Gamma>\n<vmtm:Strength>40</vmtm:Strength>\n"));
    std::vector<int32_t> t(16, 0);
    const int32_t r2 = parse_xmp(path.c_str(), 1, t.data());
    // One setting read and no gamma flag.
    EXPECT_EQ(r2, 1);  // only the strength; a gamma of 0 or less is no gamma
    EXPECT_EQ(t[8], 0);
    EXPECT_EQ(t[1], 40);
}

// Replacing a settings file keeps its mode (0600 stays private); one the
// user may not write (0444) is refused and left as it is.
TEST(SettingsFiles, AReplacedFileKeepsItsModeAndAProtectedOneIsLeftAlone) {
    vmtest::TempDir dir;
    const std::string path = dir.file("m.xmp");
    const std::vector<int32_t> s = {0, 70, 46, 4991, 0, 1, 0, 2, 50, 0, 0, 0, 0, 0, 0, 0};
    struct Case {
        mode_t mode;
        bool replaced;
    };
    // A 0600 file is replaced; a 0444 one must be refused and keep its text.
    for (const Case c : {Case{0600, true}, Case{0444, false}}) {
        put(path, "earlier");
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        const vmtest::WriteResult r = vmtest::writing(path) << write_xmp(path.c_str(), 1, s.data());
        EXPECT_EQ(r > 0, c.replaced) << c.mode << ": " << testing::PrintToString(r);
        EXPECT_EQ(text(path) == "earlier", !c.replaced) << c.mode;
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // Masking with 07777 compares the permission bits together with setuid, setgid and sticky.
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        ::chmod(path.c_str(), 0600);
    }
}
