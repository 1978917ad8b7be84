// The figures of the histogram and properties windows in plain code: value
// texts, the stop scale, mean and median of a luminance histogram, exposure
// texts and the numbers typed into the resize dialog.
#include <gtest/gtest.h>

#include <QLocale>
#include <vector>

#include "tools/Form15.h"
#include "tools/histogram_figures.h"
#include "tools/tool_numbers.h"

using namespace vm::tools;

namespace {

// Each test starts from US English as the default locale, so the expected texts use a comma
// between thousands and a period before decimals; a test that switches locale is reset by the next
// SetUp.
class EnglishLocale : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

}  // namespace

TEST_F(EnglishLocale, FormateValFollowsTheValueRanges) {
    struct Case {
        float v;
        const char* text;
    };
    // The cases trace the value ranges: from 10 up the value is rounded to a whole number with
    // group separators (1234.5 gives "1,235"), under 10 it gets two decimals (5.234 gives "5.23",
    // 0.1 gives "0.10"), 0.01234 keeps its significant digits, 0.000123 turns to exponent form,
    // and zero or a negative value prints "0".
    const Case cases[] = {{1234.5f, "1,235"},    {1234567.f, "1,234,567"}, {523.4f, "523"},
                          {10.0f, "10"},         {5.234f, "5.23"},         {0.1f, "0.10"},
                          {0.01234f, "0.01234"}, {0.000123f, "1.23E-04"},  {0.0f, "0"},
                          {-3.0f, "0"}};
    // The value is streamed after the check so a failing case names itself.
    for (const Case& c : cases) EXPECT_EQ(FormateVal(c.v).toStdString(), c.text) << c.v;
}

TEST_F(EnglishLocale, FormateValUsesTheUsersDecimalSeparator) {
    // German swaps the separators: comma before decimals, period between thousands.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(FormateVal(5.234f).toStdString(), "5,23");
    EXPECT_EQ(FormateVal(1234.5f).toStdString(), "1.235");
}

// k is the step between captions in stops; the centre caption (index 4) is zero, so with k 1 index
// 0 is -4 and index 5 is +1, with k 2 index 8 is +8, and with k 3 the ends are -12 and +12.
// Positive captions carry a space after the plus sign.
TEST(StopScale, StepFollowsTheRangeInStops) {
    EXPECT_EQ(stopScale(5.0f).k, 1);
    EXPECT_EQ(stopScale(5.0f).captions[0].toStdString(), "-4");
    EXPECT_EQ(stopScale(5.0f).captions[5].toStdString(), "+ 1");
    EXPECT_EQ(stopScale(12.0f).k, 2);
    EXPECT_EQ(stopScale(12.0f).captions[8].toStdString(), "+ 8");
    EXPECT_EQ(stopScale(20.0f).k, 3);
    EXPECT_EQ(stopScale(20.0f).captions[0].toStdString(), "-12");
    EXPECT_EQ(stopScale(20.0f).captions[8].toStdString(), "+ 12");
}

TEST(StopScale, LabelsOfTwelveStopsStandEveryTwoStops) {
    // 512 pixels from 240 twips: centre 4080, right edge 7920, two stops 1280 twips.
    const auto x = stopLabelPositions(12.0f, 2, 512, 240);
    // -1 marks a caption that gets no position; the five shown stand 1280 twips apart around the
    // centre at 4080.
    const std::array<int32_t, 9> expected = {-1, -1, 1520, 2800, 4080, 5360, 6640, -1, -1};
    EXPECT_EQ(x, expected);
}

TEST(StopScale, RangeUnderHalfAStopStillGetsAScale) {
    // 0.3 stops is under half a stop, yet the centre caption still lands at 4080.
    const auto x = stopLabelPositions(0.3f, 1, 512, 240);
    EXPECT_EQ(x[4], 4080);
}

TEST(LuminanceFigures, FlatGreyReportsItsLevelAndTheMedianOneBinUp) {
    std::vector<int32_t> counts(257, 0);
    counts[100] = 1000;
    // All 1000 pixels sit in bin 100: the mean is that level and the median is reported one bin
    // above it.
    const LuminanceFigures f = luminanceFigures(counts.data(), 1000);
    EXPECT_EQ(f.mean, 100);
    EXPECT_EQ(f.median, 101);
    EXPECT_EQ(f.peak, 1);  // the one full bin never sets the scale
}

// 12 million pixels at 200 plus 12 million at 220 sum to 5.04e9, beyond the int32_t range, so
// expecting 210 requires that sum not to wrap.
TEST(LuminanceFigures, MeanOfABrightCameraSizeImageDoesNotOverflow) {
    std::vector<int32_t> counts(257, 0);
    counts[200] = 12'000'000;
    counts[220] = 12'000'000;
    const LuminanceFigures f = luminanceFigures(counts.data(), 24'000'000);
    EXPECT_EQ(f.mean, 210);
}

TEST(LuminanceFigures, PeakIgnoresBinsOfTwoPercentOrMore) {
    std::vector<int32_t> counts(257, 0);
    counts[10] = 50;  // 5 %
    counts[20] = 19;  // 1.9 %
    counts[30] = 3;
    // 50 of 1000 is 5 % and is passed over; 19 is the largest count left under 2 %, so it becomes
    // the peak.
    EXPECT_EQ(luminanceFigures(counts.data(), 1000).peak, 19);
}

TEST(ExposureText, FractionsBelowOneSecondAndHundredthsAbove) {
    struct Case {
        int32_t num, den;
        const char* text;
    };
    // Under one second the text is 1 over a whole number (4/5 gives "1/1", 2/5 gives "1/2");
    // above, two decimals (5/2 gives "2.50", 21/20 gives "1.05"); 30/1 prints as a whole "30".
    const Case cases[] = {{1, 250, "1/250 sec."}, {4, 5, "1/1 sec."},    {2, 5, "1/2 sec."},
                          {5, 2, "2.50 sec."},    {21, 20, "1.05 sec."}, {30, 1, "30 sec."}};
    for (const Case& c : cases)
        EXPECT_EQ(Form15::exposureText(c.num, c.den).toStdString(), c.text) << c.num << "/" << c.den;
}

TEST(LeadingNumber, TakesTheNumberAtTheStartOfTheText) {
    // The number is read from the start, skipping leading spaces and ignoring what follows; text
    // without a leading number gives 0.
    EXPECT_DOUBLE_EQ(leadingNumber("800 px"), 800);
    EXPECT_DOUBLE_EQ(leadingNumber("12.5"), 12.5);
    EXPECT_DOUBLE_EQ(leadingNumber(" -3"), -3);
    EXPECT_DOUBLE_EQ(leadingNumber("abc"), 0);
    EXPECT_DOUBLE_EQ(leadingNumber(""), 0);
}
