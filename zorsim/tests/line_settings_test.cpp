#include "line_settings.h"

#include <gtest/gtest.h>

#include <termios.h>

namespace zorsim {
namespace {

// A character is a start bit, 8 data bits, the parity bit if any and a stop
// bit: 11 or 10 bit times at the rate, in whole microseconds rounded down.
TEST(LineSettings, CharacterTimeCountsTheParityBit) {
    EXPECT_EQ(CharacterTime({4, 2}).count(), 572);  // 19200 E: 11 / 19200 s = 572.9 us
    EXPECT_EQ(CharacterTime({3, 0}).count(), 1041); // 9600 N: 10 / 9600 s = 1041.7 us
    EXPECT_EQ(CharacterTime({0, 3}).count(), 9166); // 1200 M: 11 / 1200 s = 9166.7 us
}

// 3.5 characters of the line (11 bits with parity, 10 without), rounded
// down to the microsecond: the unit must take a frame as ended once that
// much silence has gone by, not a fraction of a microsecond later. (Taken
// from the rounded character time instead, 3.5 x 9166 = 32081 at 1200.)
TEST(LineSettings, FrameSilenceIsThreeAndAHalfCharactersUpTo19200) {
    EXPECT_EQ(FrameSilence({0, 2}).count(), 32083); // 1200 E: 3.5 x 11 / 1200 s = 32083.3 us
    EXPECT_EQ(FrameSilence({3, 0}).count(), 3645);  // 9600 N: 3.5 x 10 / 9600 s = 3645.8 us
    EXPECT_EQ(FrameSilence({3, 2}).count(), 4010);  // 9600 E: 3.5 x 11 / 9600 s = 4010.4 us
    EXPECT_EQ(FrameSilence({4, 2}).count(), 2005);  // 19200 E: 3.5 x 11 / 19200 s = 2005.2 us
    EXPECT_EQ(FrameSilence({5, 2}).count(), 1750);  // 38400 E: fixed above 19200
    EXPECT_EQ(FrameSilence({7, 0}).count(), 1750);  // 115200 N
}

// The request's characters one by one, as the unit paces bytes (each a
// whole character time as above), then the frame silence.
TEST(LineSettings, PacedReplyWaitsForTheRequestAndTheGap) {
    // 9600 N: 8 x 1041 + 3645 us.
    EXPECT_EQ(PacedReplyOffset({3, 0}, 8).count(), 11973);
    // 115200 E: 8 x 95 us (11 / 115200 s = 95.5 us) + the fixed 1750 us.
    EXPECT_EQ(PacedReplyOffset({7, 2}, 8).count(), 2510);
}

TEST(LineSettings, NamesAndRatesMapToIndices) {
    EXPECT_EQ(BaudIndexOf(19200), 4);
    EXPECT_EQ(BaudIndexOf(115200), 7);
    EXPECT_FALSE(BaudIndexOf(14400));
    EXPECT_EQ(ParityIndexOf("mark"), 3);
    EXPECT_FALSE(ParityIndexOf("space"));
    EXPECT_EQ((LineSettings{4, 2}.Text()), "19200 E");
}

struct TermiosCase {
    speed_t speed;
    tcflag_t flags;
    const char* text;
};

TEST(LineSettings, ToolLineReadsBaudAndParityFromTermios) {
    const TermiosCase cases[] = {
        {B19200, PARENB, "19200 E"},
        {B9600, PARENB | PARODD, "9600 O"},
        {B1200, 0, "1200 N"},
        {B115200, PARENB | PARODD | CMSPAR, "115200 M"},
        {B4800, PARENB | CMSPAR, "4800 S"},
        // What a pty leaves of odd, mark and space: PARENB is gone.
        {B2400, PARODD, "2400 O"},
        {B2400, PARODD | CMSPAR, "2400 M"},
        {B2400, CMSPAR, "2400 S"},
    };
    for (const auto& c : cases) {
        termios settings{};
        cfmakeraw(&settings);
        cfsetospeed(&settings, c.speed);
        cfsetispeed(&settings, c.speed);
        settings.c_cflag |= c.flags;
        EXPECT_EQ(DecodeToolLine(settings).Text(), c.text);
    }
}

TEST(LineSettings, ToolLineMatchesOnlyTheSameRateAndParity) {
    ToolLine tool{19200, 'E'};
    EXPECT_TRUE(tool.Matches({4, 2}));
    EXPECT_FALSE(tool.Matches({4, 1}));
    EXPECT_FALSE(tool.Matches({3, 2}));
    EXPECT_FALSE((ToolLine{19200, 'S'}.Matches({4, 3})));
}

TEST(LineSettings, OnAPtyNoParityAlsoMatchesEven) {
    EXPECT_TRUE((ToolLine{9600, 'N'}.Matches({3, 2})));
    EXPECT_TRUE((ToolLine{9600, 'N'}.Matches({3, 0})));
    EXPECT_FALSE((ToolLine{9600, 'N'}.Matches({3, 1})));
    EXPECT_FALSE((ToolLine{9600, 'E'}.Matches({3, 0})));
}

} // namespace
} // namespace zorsim
