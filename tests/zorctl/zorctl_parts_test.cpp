// zorctl's parts that need no line: reading option values, the progress
// bar's text and its time still to go, the scan's order, what it makes of
// the bytes it heard and its advice on a unit found, the local time of a log
// row, the CSV file's rules, the texts of written corrections and refusals,
// and the guard around the program.
#include "fresh_folder.h"

#include "device/transducer.h"
#include "zorctl/output/csv_log.h"
#include "zorctl/scan/heard_frames.h"
#include "zorctl/output/local_time.h"
#include "zorctl/program/command_line.h"
#include "zorctl/link/option_values.h"
#include "zorctl/scan/probe_echoes.h"
#include "zorctl/scan/probe_times.h"
#include "zorctl/scan/probe_timing.h"
#include "zorctl/output/progress_bar.h"
#include "zorctl/output/reading_text.h"
#include "zorctl/program/zorctl_program.h"
#include "zorctl/scan/scan_order.h"
#include "zorctl/scan/settings_advice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(OptionValues, SingleLineSettings) {
    struct Case {
        std::string text;
        int address; // -1: refused
        int baudIndex;
        int parityIndex;
    };
    const Case cases[] = {
        {"1", 1, -1, -1},      {"247", 247, -1, -1},  {"0", -1, -1, -1},    {"248", -1, -1, -1},
        {"-1", -1, -1, -1},    {"+5", -1, -1, -1},    {" 5", -1, -1, -1},   {"5x", -1, -1, -1},
        {"", -1, -1, -1},      {"1200", -1, 0, -1},   {"19200", -1, 4, -1}, {"115200", -1, 7, -1},
        {"19201", -1, -1, -1}, {"none", -1, -1, 0},   {"odd", -1, -1, 1},   {"Even", -1, -1, 2},
        {"MARK", -1, -1, 3},   {"space", -1, -1, -1}, {"e", -1, -1, -1},
    };
    for (const Case& c : cases) {
        const auto address = ParseAddress(c.text);
        const auto baud = ParseBaud(c.text);
        const auto parity = ParseParity(c.text);
        EXPECT_EQ(address.value ? *address.value : -1, c.address) << c.text;
        EXPECT_EQ(baud.value ? *baud.value : -1, c.baudIndex) << c.text;
        EXPECT_EQ(parity.value ? *parity.value : -1, c.parityIndex) << c.text;
        for (const std::string& problem : {address.problem, baud.problem, parity.problem}) {
            EXPECT_EQ(problem.find('\n'), std::string::npos);
        }
    }
    EXPECT_EQ(ParseAddress("248").problem, "\"248\" is not a unit address (1..247)");
}

TEST(OptionValues, Lists) {
    struct Case {
        Parsed<Bytes> parsed;
        std::optional<Bytes> expected;
    };
    const Case cases[] = {
        {ParseAddressSet("1-3,2,5"), Bytes{1, 2, 3, 5}},
        {ParseAddressSet("247"), Bytes{247}},
        {ParseAddressSet("200-198"), std::nullopt},
        {ParseAddressSet("0-3"), std::nullopt},
        {ParseAddressSet("1-248"), std::nullopt},
        {ParseAddressSet("1,"), std::nullopt},
        {ParseAddressSet(""), std::nullopt},
        {ParseAddressSet("1-2-3"), std::nullopt},
        {ParseBaudList("all"), Bytes{0, 1, 2, 3, 4, 5, 6, 7}},
        {ParseBaudList("19200,9600,19200"), Bytes{4, 3}},
        {ParseBaudList("9600,1"), std::nullopt},
        {ParseBaudList(""), std::nullopt},
        {ParseParityList("all"), Bytes{0, 1, 2, 3}},
        {ParseParityList("odd,NONE"), Bytes{1, 0}},
        {ParseParityList("odd,space"), std::nullopt},
    };
    int index = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(c.parsed.value, c.expected) << "case " << index;
        EXPECT_EQ(c.parsed.problem.empty(), c.expected.has_value()) << "case " << index;
        ++index;
    }
    EXPECT_EQ(ParseAddressSet("20-10").problem,
              "\"20-10\": a range goes from the lower address to the higher");
}

// The converter's lines: --dtr on|off, --rts on|off|toggle, off when not
// given, for every command that opens a port.
TEST(OptionValues, LineControl) {
    using Rts = LineControl::Rts;
    struct Case {
        std::vector<const char*> arguments;
        bool parsed;
        bool dtr;
        Rts rts;
    };
    const Case cases[] = {
        {{"info", "COM3"}, true, false, Rts::Off},
        {{"info", "COM3", "--dtr", "on"}, true, true, Rts::Off},
        {{"watch", "COM3", "--rts", "Toggle"}, true, false, Rts::Toggle},
        {{"scan", "COM3", "--dtr", "ON", "--rts", "on"}, true, true, Rts::On},
        {{"bus", "COM3", "--dtr", "off", "--rts", "off"}, true, false, Rts::Off},
        {{"info", "COM3", "--dtr", "toggle"}, false, false, Rts::Off},
        {{"info", "COM3", "--rts", "1"}, false, false, Rts::Off},
        {{"ports", "--dtr", "on"}, false, false, Rts::Off},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv = {"zorctl"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const ParseOutcome outcome = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
        ASSERT_EQ(outcome.invocation.has_value(), c.parsed) << c.arguments.back();
        if (outcome.invocation) {
            EXPECT_EQ(outcome.invocation->lineControl.dtr, c.dtr) << c.arguments.back();
            EXPECT_EQ(outcome.invocation->lineControl.rts, c.rts) << c.arguments.back();
        }
    }
    EXPECT_EQ(ParseRts("half").problem, "\"half\" is not on, off or toggle");
    EXPECT_EQ(ParseDtr("toggle").problem, "\"toggle\" is not on or off");
}

TEST(OptionValues, IntervalsAndCounts) {
    EXPECT_EQ(ParseInterval("0.5").value, 0.5);
    EXPECT_EQ(ParseInterval("1,5").value, 1.5);
    EXPECT_EQ(ParseInterval("2").value, 2.0);
    EXPECT_EQ(ParseInterval("86400").value, 86400.0);
    // Back to back stays possible: that is how a line is stress-tested.
    EXPECT_EQ(ParseInterval("0.001").value, static_cast<double>(0.001f));
    // Longer than a day: beyond what watch keeps, and past the clock's range
    // for the largest.
    for (const char* refused : {"0", "-1", "-0.1", "x", "", "inf", "-inf", "nan", "1 ", "86401",
                                "1e10", "9999999999", "3e38", "1e39"}) {
        EXPECT_FALSE(ParseInterval(refused).value) << refused;
    }
    EXPECT_EQ(ParseInterval("1e10").problem,
              "\"1e10\" is not a number of seconds above 0 and at most 86400 (a day)");
    EXPECT_EQ(ParseCount("1").value, 1);
    EXPECT_EQ(ParseCount("86400").value, 86400);
    for (const char* refused : {"0", "-3", "1.5", "", "many"}) {
        EXPECT_FALSE(ParseCount(refused).value) << refused;
    }
}

// The window tool's limits, compared against the exact decimals: a command
// line refuses what the window would clamp.
TEST(OptionValues, Corrections) {
    struct Case {
        const char* text;
        std::optional<float> value;
    };
    const Case cases[] = {
        {"327.67", 327.67f},
        {"-327.68", -327.68f},
        {"1,5", 1.5f},
        {"1e2", 100.0f},
        {"+.5", 0.5f},
        {"327.68", std::nullopt},
        {"-327.69", std::nullopt},
        {"400", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"1.5 ", std::nullopt},
        {"1234567890123456", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseCorrection(c.text).value, c.value) << c.text;
    }
    EXPECT_EQ(ParseCorrection("400").problem, "\"400\" is outside -327.68..327.67");
}

TEST(ProgressBarText, CountsAndTimes) {
    using std::chrono::milliseconds;
    EXPECT_EQ(ProgressBar::Text(0, 10, milliseconds(0), milliseconds(0)),
              "[..............................] 0/10  elapsed 0:00  remaining 0:00");
    EXPECT_EQ(ProgressBar::Text(5, 10, milliseconds(10500), milliseconds(125900)),
              "[###############...............] 5/10  elapsed 0:10  remaining 2:05");
    EXPECT_EQ(ProgressBar::Text(247, 247, milliseconds(61000), milliseconds(0)),
              "[##############################] 247/247  elapsed 1:01  remaining 0:00");
}

// ---------------------------------------------------------------------------
// scan

constexpr std::uint8_t B1200 = 0, B2400 = 1, B4800 = 2, B9600 = 3, B19200 = 4, B38400 = 5,
                       B57600 = 6, B115200 = 7;
constexpr std::uint8_t None = ParityNone, Odd = ParityOdd, Even = ParityEven, Mark = ParityMark;

// The values from..count-1.
std::vector<std::uint8_t> AllOf(int count, int from = 0) {
    std::vector<std::uint8_t> all;
    for (int i = from; i < count; ++i) {
        all.push_back(static_cast<std::uint8_t>(i));
    }
    return all;
}

TEST(ScanOrder, FactorySettingsFirstThenCommonRatesAndParities) {
    const std::vector<ScanPass> passes =
        scan_order::Passes({5, 1, 9}, AllOf(BaudRateCount), AllOf(4));
    ASSERT_EQ(passes.size(), 32u);
    // 19200 even, with address 1 moved to the front and the rest as given.
    EXPECT_EQ(passes[0].baudIndex, B19200);
    EXPECT_EQ(passes[0].parityIndex, Even);
    EXPECT_EQ(passes[0].addresses, (std::vector<std::uint8_t>{1, 5, 9}));
    const std::uint8_t rates[] = {B19200, B9600, B38400, B57600, B115200, B4800, B2400, B1200};
    const std::uint8_t parities[] = {Even, None, Odd, Mark};
    for (std::size_t i = 0; i < passes.size(); ++i) {
        EXPECT_EQ(passes[i].baudIndex, rates[i / 4]) << i;
        EXPECT_EQ(passes[i].parityIndex, parities[i % 4]) << i;
        if (i > 0) {
            EXPECT_EQ(passes[i].addresses, (std::vector<std::uint8_t>{5, 1, 9})) << i;
        }
    }
}

TEST(ScanOrder, ChosenListsAreTriedCommonFirstWhateverTheirOrder) {
    struct Case {
        std::vector<std::uint8_t> addresses, rates, parities;
        std::vector<std::uint8_t> firstAddresses;
        std::uint8_t firstRate, firstParity, lastRate, lastParity;
    };
    const Case cases[] = {
        // The factory address not chosen: nothing moves.
        {{7, 3}, {B1200, B19200}, {Mark, Even}, {7, 3}, B19200, Even, B1200, Mark},
        // 19200 not chosen: no factory probe; 9600 before 1200, none before odd.
        {{3, 1}, {B1200, B9600}, {Odd, None}, {3, 1}, B9600, None, B1200, Odd},
        // Even not chosen.
        {{3, 1}, {B19200}, {Mark, None}, {3, 1}, B19200, None, B19200, Mark},
        // The factory line alone.
        {{2, 1}, {B19200}, {Even}, {1, 2}, B19200, Even, B19200, Even},
    };
    for (const Case& c : cases) {
        const std::vector<ScanPass> passes = scan_order::Passes(c.addresses, c.rates, c.parities);
        ASSERT_EQ(passes.size(), c.rates.size() * c.parities.size());
        EXPECT_EQ(passes.front().addresses, c.firstAddresses);
        EXPECT_EQ(passes.front().baudIndex, c.firstRate);
        EXPECT_EQ(passes.front().parityIndex, c.firstParity);
        EXPECT_EQ(passes.back().baudIndex, c.lastRate);
        EXPECT_EQ(passes.back().parityIndex, c.lastParity);
    }
}

// The bench looks everywhere, and goes back to the factory settings after
// every pass, so a unit connected at them is never a whole round away.
TEST(ScanOrder, TheBenchGoesBackToTheFactorySettingsBetweenPasses) {
    const std::vector<ScanPass> all =
        scan_order::Passes(AllOf(248, 1), AllOf(BaudRateCount), AllOf(4));
    const std::vector<ScanPass> bench = scan_order::BenchPasses();
    ASSERT_EQ(bench.size(), 2 * all.size() - 1);
    for (std::size_t i = 0; i < bench.size(); ++i) {
        const ScanPass& pass = bench[i];
        if (i % 2 == 0) {
            EXPECT_EQ(pass.baudIndex, all[i / 2].baudIndex) << i;
            EXPECT_EQ(pass.parityIndex, all[i / 2].parityIndex) << i;
            EXPECT_EQ(pass.addresses, all[i / 2].addresses) << i;
        } else {
            EXPECT_EQ(pass.baudIndex, B19200) << i;
            EXPECT_EQ(pass.parityIndex, Even) << i;
            EXPECT_EQ(pass.addresses, (std::vector<std::uint8_t>{1})) << i;
        }
    }
    EXPECT_EQ(bench.front().addresses.size(), 247u);
    EXPECT_EQ(bench.front().addresses.front(), 1);
}

// A probe is the request, 3.5 characters of silence (1.75 ms above 19200
// baud) and the first character of the reply, 11 bits a character with
// parity and 10 without.
TEST(ProbeTiming, TheLinesLimitAndTheWaits) {
    struct Case {
        std::uint8_t rate, parity;
        double limitMs;
        std::uint32_t waitMs, gapMs, fullWaitMs;
    };
    const Case cases[] = {
        {B1200, Even, 114.58, 116, 33, 400}, {B9600, Odd, 14.32, 16, 5, 141},
        {B9600, None, 13.02, 15, 4, 141},    {B19200, Even, 7.16, 9, 3, 120},
        {B115200, Mark, 2.61, 4, 2, 107},    {B38400, Even, 4.33, 6, 2, 112},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(probe_timing::LimitMs(c.rate, c.parity), c.limitMs, 0.01) << int(c.rate);
        EXPECT_EQ(probe_timing::WaitMs(c.rate, c.parity), c.waitMs) << int(c.rate);
        EXPECT_EQ(probe_timing::FrameGapMs(c.rate, c.parity), c.gapMs) << int(c.rate);
        EXPECT_EQ(probe_timing::FullWaitMs(c.rate), c.fullWaitMs) << int(c.rate);
    }
}

// The time still to go follows each rate's own measured pace; a rate not yet
// measured is its nominal time scaled as the measured ones compare with theirs.
TEST(ProbeTimes, RemainingTimeFromEachRatesMeasuredProbes) {
    ProbeTimes::PerRate nominal{};
    nominal[B19200] = 10;
    nominal[B1200] = 120;
    nominal[B9600] = 20;
    ProbeTimes times(nominal);
    ProbeTimes::Counts left{};
    left[B19200] = 100;
    left[B1200] = 10;
    EXPECT_DOUBLE_EQ(times.RemainingMs(left), 100 * 10 + 10 * 120);
    times.Record(B19200, 14);
    times.Record(B19200, 16);
    EXPECT_DOUBLE_EQ(times.EstimateMs(B19200), 15);
    EXPECT_DOUBLE_EQ(times.EstimateMs(B1200), 180); // 1.5 times nominal, as measured at 19200
    times.Record(B1200, 130);
    EXPECT_DOUBLE_EQ(times.EstimateMs(B1200), 130);
    // All probes measured so far took 14 + 16 + 130 = 160 ms where their
    // nominal times add up to 10 + 10 + 120 = 140 ms: the slow rate, where
    // the time goes, weighs most. 9600's nominal 20 ms so becomes 20 x 8/7.
    EXPECT_DOUBLE_EQ(times.EstimateMs(B9600), 160.0 / 7);
    EXPECT_DOUBLE_EQ(times.RemainingMs(left), 100 * 15 + 10 * 130);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

TEST(HeardFrames, RepliesNameTheirUnitsAndTheRestIsGarbage) {
    // Unit 1's identity reply "ZOR", unit 0x11's, and an exception 2 from unit 5.
    const Bytes zor1 = {0x01, 0x04, 0x08, 0x5A, 0x4F, 0x52, 0x00,
                        0x00, 0x00, 0x00, 0x00, 0x12, 0x38};
    const Bytes zor17 = {0x11, 0x04, 0x08, 0x5A, 0x4F, 0x52, 0x00,
                         0x00, 0x00, 0x00, 0x00, 0x46, 0xF8};
    const Bytes refusal5 = {0x05, 0x84, 0x02, 0x83, 0x00};
    struct Case {
        const char* what;
        Bytes heard;
        Bytes addresses;
        bool garbage;
    };
    const Case cases[] = {
        {"a reply", zor1, {1}, false},
        {"a refusal", refusal5, {5}, false},
        {"two replies back to back", Concat({zor17, refusal5}), {17, 5}, false},
        {"a reply behind noise", Concat({{0xFF, 0x00, 0x55}, zor17}), {17}, true},
        {"a reply behind zeros", Concat({{0x00, 0x00}, zor17}), {17}, false},
        {"zeros between replies", Concat({zor1, {0x00}, refusal5}), {1, 5}, false},
        {"a reply cut short", Bytes(zor1.begin(), zor1.end() - 3), {}, true},
        {"a reply with a wrong CRC",
         Concat({Bytes(zor1.begin(), zor1.end() - 1), {0x39}}),
         {},
         true},
        {"another master's request", {0x01, 0x04, 0x00, 0x00, 0x00, 0x04, 0xF1, 0xC9}, {}, true},
        {"nothing", {}, {}, false},
    };
    for (const Case& c : cases) {
        const HeardFrames frames = ReadHeardFrames(c.heard);
        EXPECT_EQ(frames.addresses, c.addresses) << c.what;
        EXPECT_EQ(frames.garbage, c.garbage) << c.what;
    }
    const ModbusRequest identity = IdentityRequest(1);
    EXPECT_EQ(Bytes(identity.begin(), identity.end()),
              (Bytes{0x01, 0x04, 0x00, 0x00, 0x00, 0x04, 0xF1, 0xC9}));
}

// Behind an echoing adapter each probe's own bytes come back, in order and
// whole, before what the line carries after them, and a latency timer may
// hand them on in pieces or several at once. Each case: the probes written,
// the reads (bytes as they came), what was heard past the copies, whether a
// whole copy came, and what the line's settling gives after.
TEST(ProbeEchoes, ThePortsCopiesOfTheProbesAreNoAnswer) {
    const ModbusRequest probe1 = IdentityRequest(1);
    const ModbusRequest probe2 = IdentityRequest(2);
    const Bytes copy1(probe1.begin(), probe1.end());
    const Bytes copy2(probe2.begin(), probe2.end());
    const Bytes refusal2 = {0x02, 0x84, 0x02, 0x32, 0xC1};
    // A sound reply of unit 1 that begins as the probe does: 01 04.
    const Bytes reply1 = {0x01, 0x04, 0x08, 0x5A, 0x4F, 0x52, 0x00,
                          0x00, 0x00, 0x00, 0x00, 0x12, 0x38};
    struct Case {
        const char* what;
        std::vector<ModbusRequest> probes;
        bool noEcho;
        std::vector<Bytes> reads;
        Bytes heard;
        bool whole;
        Bytes settled; // heard once the line has settled
    };
    const Case cases[] = {
        {"a copy alone", {probe1}, false, {copy1}, {}, true, {}},
        {"a copy, then a reply", {probe1}, false, {Concat({copy1, reply1})}, reply1, true, reply1},
        {"a copy in pieces",
         {probe1},
         false,
         {Bytes(copy1.begin(), copy1.begin() + 3), Bytes(copy1.begin() + 3, copy1.end())},
         {},
         true,
         {}},
        {"two copies held back together, then a refusal",
         {probe1, probe2},
         false,
         {Concat({copy1, copy2, refusal2})},
         refusal2,
         true,
         refusal2},
        {"no echo: the reply is heard", {probe1}, false, {reply1}, reply1, false, reply1},
        {"a copy cut off is held, then heard",
         {probe1},
         false,
         {Bytes(copy1.begin(), copy1.begin() + 5)},
         {},
         false,
         Bytes(copy1.begin(), copy1.begin() + 5)},
        {"a copy broken by a collision",
         {probe1},
         false,
         {Concat({Bytes(copy1.begin(), copy1.begin() + 4), {0x7F}})},
         Concat({Bytes(copy1.begin(), copy1.begin() + 4), {0x7F}}),
         false,
         Concat({Bytes(copy1.begin(), copy1.begin() + 4), {0x7F}})},
        {"a port known without echo owes nothing", {probe1}, true, {copy1}, copy1, false, copy1},
    };
    for (const Case& c : cases) {
        ProbeEchoes echoes;
        for (const ModbusRequest& probe : c.probes) {
            echoes.Sent(probe, c.noEcho);
        }
        Bytes heard;
        bool whole = false;
        for (const Bytes& read : c.reads) {
            whole = echoes.Take(read.data(), read.size(), heard) || whole;
        }
        EXPECT_EQ(heard, c.heard) << c.what;
        EXPECT_EQ(whole, c.whole) << c.what;
        echoes.Settle(heard);
        EXPECT_EQ(heard, c.settled) << c.what;
        EXPECT_EQ(echoes.Owed(), 0U) << c.what;
    }
}

FoundUnit Found(const LineSettings& answered, std::optional<LineSettings> stored,
                bool answersAtStoredParity, const char* storedProblem = "") {
    FoundUnit unit;
    unit.answered = answered;
    unit.stored = stored;
    unit.storedProblem = storedProblem;
    unit.answersAtStoredParity = answersAtStoredParity;
    return unit;
}

TEST(SettingsAdvice, WhatToConfigureNowAndAfterTheRestart) {
    const LineSettings at1Even = {B19200, Even, 1};
    struct Case {
        const char* what;
        FoundUnit unit;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"stored as it answers",
         Found(at1Even, at1Even, false),
         {"configure: address 1, 19200 baud, even parity, now and after the unit's next "
          "restart"}},
        {"a change stored for the restart",
         Found(at1Even, LineSettings{B9600, Odd, 17}, false),
         {"configure now: address 1, 19200 baud, even parity; after the unit's next restart: "
          "address 17, 9600 baud, odd parity (stored, not yet in use)"}},
        {"answers at its stored parity too: the line does not tell them apart",
         Found(at1Even, LineSettings{B19200, None, 1}, true),
         {"note: the unit answers at even and at none parity alike; this line does not tell "
          "them apart (a pseudo-terminal carries no parity, some units ignore parity errors), "
          "so its stored none parity is the one to set",
          "configure: address 1, 19200 baud, none parity, now and after the unit's next "
          "restart"}},
        {"parity told apart by the line, and an address stored",
         Found(at1Even, LineSettings{B19200, None, 5}, false),
         {"configure now: address 1, 19200 baud, even parity; after the unit's next restart: "
          "address 5, 19200 baud, none parity (stored, not yet in use)"}},
        {"stored settings not read",
         Found(at1Even, std::nullopt, false, "refused: exception 2 (illegal data address)"),
         {"configure now: address 1, 19200 baud, even parity; after the unit's next restart: "
          "unknown (its stored settings could not be read: refused: exception 2 (illegal data "
          "address))"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SettingsAdvice(c.unit), c.lines) << c.what;
    }
}

// The text read back with its offset is the instant it was made from.
TEST(LocalTime, IsoTextWithOffsetNamesTheInstant) {
    using namespace std::chrono;
    const sys_days day = year{2026} / December / 11;
    const system_clock::time_point instant =
        day + hours{3} + minutes{4} + seconds{5} + milliseconds{678};
    const std::string text = IsoLocalTime(instant);
    std::smatch parts;
    const std::regex form(
        R"((\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)\.(\d{3})([+-])(\d\d):(\d\d))");
    ASSERT_TRUE(std::regex_match(text, parts, form)) << text;
    const auto number = [&parts](int i) { return std::stoi(parts[i].str()); };
    const sys_days shownDay = year{number(1)} / number(2) / number(3);
    const minutes offset = (parts[8] == "-" ? -1 : 1) * (hours{number(9)} + minutes{number(10)});
    const system_clock::time_point read = shownDay + hours{number(4)} + minutes{number(5)} +
                                          seconds{number(6)} + milliseconds{number(7)} - offset;
    EXPECT_EQ(read, instant) << text;
}

TEST(UtcTime, SecondsAndAZ) {
    using namespace std::chrono;
    const struct {
        system_clock::time_point when;
        const char* text;
    } cases[] = {
        {sys_days{year{2026} / December / 11} + hours{3} + minutes{4} + seconds{5} +
             milliseconds{999},
         "2026-12-11T03:04:05Z"},
        {sys_days{year{2027} / January / 1} - seconds{1}, "2026-12-31T23:59:59Z"},
        {sys_days{year{2028} / February / 29}, "2028-02-29T00:00:00Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsoUtcTime(c.when), c.text);
    }
}

std::string FileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A file of each test's own in a fresh folder, removed with the folder.
class CsvLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = FreshFolder("zorctl-parts-");
        ASSERT_FALSE(folder.empty());
        path = (folder / "log.csv").string();
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    const std::vector<std::string> header = {"time", "value", "status"};
    const std::string headerRow = "time,value,status\n";
    std::filesystem::path folder;
    std::string path;
    std::string problem;
};

TEST_F(CsvLogTest, RowsAreWholeAndQuotedWhereNeeded) {
    {
        CsvLog log;
        ASSERT_TRUE(log.Open(path, header, problem)) << problem;
        ASSERT_TRUE(log.Append({"t1", "1.50", "ok"}, problem)) << problem;
        // Written through at once: readable before the log is closed.
        EXPECT_EQ(FileText(path), headerRow + "t1,1.50,ok\n");
        ASSERT_TRUE(log.Append({"t2", "", "refused, \"3\""}, problem)) << problem;
    }
    EXPECT_EQ(FileText(path), headerRow + "t1,1.50,ok\nt2,,\"refused, \"\"3\"\"\"\n");
}

// Last night's log is never lost: zorctl's own file gets the new rows after
// its own, and an empty one (made by a script beforehand) gets the header.
TEST_F(CsvLogTest, ItsOwnFileGrowsAndAnEmptyOneGetsTheHeader) {
    struct Case {
        const char* before;
        std::string after;
    };
    const Case cases[] = {
        {"time,value,status\nt0,0.00,ok\n", "time,value,status\nt0,0.00,ok\nt1,1.50,ok\n"},
        {"time,value,status\n", "time,value,status\nt1,1.50,ok\n"},
        {"", "time,value,status\nt1,1.50,ok\n"},
    };
    for (const Case& c : cases) {
        WriteFile(path, c.before);
        {
            CsvLog log;
            ASSERT_TRUE(log.Open(path, header, problem)) << c.before << problem;
            ASSERT_TRUE(log.Append({"t1", "1.50", "ok"}, problem)) << problem;
        }
        EXPECT_EQ(FileText(path), c.after) << c.before;
    }
}

// Anything that is not zorctl's own file is refused and left as it was,
// with one sentence that names the file.
TEST_F(CsvLogTest, AnyOtherFileIsRefusedUntouched) {
    const std::string cases[] = {
        "report\nline 2\n",
        "time,value\n",                                 // another header
        "time,value,status",                            // the header, unfinished
        "time,value,status\nt0,0.0",                    // an unfinished last row
        "time;value;status\n",                          // another separator
        "time,value,status\r\nt0,0.00,ok\r\n",          // another line end
        std::string("\xEF\xBB\xBFtime,value,status\n"), // a byte order mark
    };
    for (const std::string& before : cases) {
        WriteFile(path, before);
        {
            CsvLog log;
            EXPECT_FALSE(log.Open(path, header, problem)) << before;
            EXPECT_NE(problem.find(path), std::string::npos) << problem;
            EXPECT_NE(problem.find("left untouched"), std::string::npos) << problem;
            EXPECT_EQ(problem.find('\n'), std::string::npos) << problem;
        }
        EXPECT_EQ(FileText(path), before);
    }
    CsvLog log;
    EXPECT_FALSE(log.Open(folder.string(), header, problem));
    EXPECT_NE(problem.find("not a plain file"), std::string::npos) << problem;
}

TEST_F(CsvLogTest, AFileThatCannotBeMadeSaysWhy) {
    CsvLog log;
    const std::string missing = (folder / "no-such-folder" / "x.csv").string();
    EXPECT_FALSE(log.Open(missing, {"time"}, problem));
    EXPECT_EQ(problem.rfind("cannot write " + missing + ": ", 0), 0u) << problem;
}

// ---------------------------------------------------------------------------
// What correct prints is what it wrote: the register value by the window
// tool's number rules, not the typed number.

TEST(WrittenCorrection, ShowsTheRegisterValue) {
    struct Case {
        float typed;
        int raw;
        const char* shown;
    };
    const Case cases[] = {
        {0.125f, 12, "0.12"}, // the register rounds halves to even, the text away
        {0.625f, 62, "0.62"},       {-0.125f, -12, "-0.12"},       {-0.625f, -62, "-0.62"},
        {0.375f, 38, "0.38"},       {1.5f, 150, "1.50"},           {-0.05f, -5, "-0.05"},
        {-0.0f, 0, "0.00"}, // a register has no negative zero
        {-0.001f, 0, "0.00"},       {0.004f, 0, "0.00"},           {2.675f, 267, "2.67"},
        {327.67f, 32767, "327.67"}, {-327.68f, -32768, "-327.68"},
    };
    for (const Case& c : cases) {
        const reading_text::WrittenCorrection written = reading_text::Correction(c.typed);
        EXPECT_EQ(written.raw, c.raw) << c.typed;
        EXPECT_EQ(written.shown, c.shown) << c.typed;
    }
}

TEST(ReadingText, RefusalsNameTheException) {
    EXPECT_EQ(reading_text::ExceptionText(2), "exception 2 (illegal data address)");
    EXPECT_EQ(reading_text::ExceptionText(3), "exception 3 (illegal data value)");
    EXPECT_EQ(reading_text::ExceptionText(77), "exception 77");
    EXPECT_EQ(reading_text::Failure(1), "refused: exception 1 (illegal function)");
    EXPECT_EQ(reading_text::Failure(0), "no answer");
}

// Nothing that is thrown leaves the program: it ends as one line and its code.
TEST(ProgramGuard, AnExceptionEndsAsTheInternalCode) {
    EXPECT_EQ(RunGuarded([] { return ExitCode::Refused; }), ExitCode::Refused);
    EXPECT_EQ(RunGuarded([]() -> ExitCode { throw std::runtime_error("surprise"); }),
              ExitCode::Internal);
    EXPECT_EQ(RunGuarded([]() -> ExitCode { throw 42; }), ExitCode::Internal);
    EXPECT_EQ(RunGuarded([]() -> ExitCode { throw std::bad_alloc(); }), ExitCode::Internal);
}

} // namespace
