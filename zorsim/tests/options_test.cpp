/*
 * Checks ParseOptions, which turns a list of arguments into a ParsedOptions holding an error text
 * (empty on success) and the Options it built. The tests cover the defaults for one unit, each
 * option reaching its field, the two spellings of a fault, and command lines that must be refused.
 * They also cover extra units given with --unit, which are collected in `others`. Each test checks
 * the error before the settings, since the settings are only meaningful when the error is empty.
 */
#include "options.h"

#include <gtest/gtest.h>

namespace zorsim {
namespace {

// Lets a test pass a braced list of literals: the vector of string_views is built in place from
// the call's initializer list.
ParsedOptions Parse(std::vector<std::string_view> arguments) {
    return ParseOptions(arguments);
}

TEST(Options, DefaultsAreTheFactoryUnit) {
    // An empty argument list is valid and yields the defaults of a single unit.
    auto parsed = Parse({});
    ASSERT_EQ(parsed.error, "");
    const UnitSettings& unit = parsed.options.unit;
    EXPECT_EQ(unit.address, 1);
    // The line text pairs the baud with a parity letter; here 19200 and E.
    EXPECT_EQ(unit.line.Text(), "19200 E");
    // 65538 is 0x00010002, which the identity block shows as the two words 1 and 2.
    EXPECT_EQ(unit.serial, 65538U);
    EXPECT_EQ(unit.firmware, 0x0112);
    EXPECT_EQ(unit.identity, "ZOR");
    EXPECT_EQ(unit.correctionLimit, 5000);
    EXPECT_EQ(unit.restartSilenceMs, 500);
    EXPECT_FALSE(unit.still);
    EXPECT_EQ(unit.fault.kind, FaultKind::None);
    EXPECT_FALSE(parsed.options.pace);
    EXPECT_FALSE(parsed.options.strictLine);
}

TEST(Options, EveryOptionReachesItsSetting) {
    // Each option is followed by its value, except the three trailing flags, which take none.
    auto parsed = Parse({"--link",
                         "/tmp/l",
                         "--control",
                         "/tmp/c",
                         "--state",
                         "/tmp/s",
                         "--log",
                         "/tmp/g",
                         "--address",
                         "17",
                         "--baud",
                         "9600",
                         "--parity",
                         "mark",
                         "--serial",
                         "0x00030004",
                         "--firmware",
                         "275",
                         "--identity",
                         "ZOR1",
                         "--temperature",
                         "-500",
                         "--humidity",
                         "9000",
                         "--formaldehyde",
                         "12",
                         "--tcorr",
                         "-20",
                         "--hcorr",
                         "30",
                         "--correction-limit",
                         "100",
                         "--restart-silence",
                         "50",
                         "--turnaround",
                         "60",
                         "--fault",
                         "short:6",
                         "--still",
                         "--pace",
                         "--strict-line"});
    ASSERT_EQ(parsed.error, "");
    const Options& options = parsed.options;
    EXPECT_EQ(options.link, "/tmp/l");
    EXPECT_EQ(options.control, "/tmp/c");
    EXPECT_EQ(options.state, "/tmp/s");
    EXPECT_EQ(options.log, "/tmp/g");
    EXPECT_EQ(options.unit.address, 17);
    // "--baud 9600" and "--parity mark" together read back as "9600 M".
    EXPECT_EQ(options.unit.line.Text(), "9600 M");
    // The serial is accepted in hex; the firmware value 275 is given in decimal.
    EXPECT_EQ(options.unit.serial, 0x00030004U);
    EXPECT_EQ(options.unit.firmware, 275);
    EXPECT_EQ(options.unit.identity, "ZOR1");
    EXPECT_EQ(options.unit.temperature, -500);
    EXPECT_EQ(options.unit.humidity, 9000);
    EXPECT_EQ(options.unit.formaldehyde, 12);
    EXPECT_EQ(options.unit.temperatureCorrection, -20);
    EXPECT_EQ(options.unit.humidityCorrection, 30);
    EXPECT_EQ(options.unit.correctionLimit, 100);
    EXPECT_EQ(options.unit.restartSilenceMs, 50);
    EXPECT_EQ(options.unit.turnaroundMs, 60);
    // "short:6" gives the kind Short with the number 6.
    EXPECT_EQ(options.unit.fault, (Fault{FaultKind::Short, 6}));
    EXPECT_TRUE(options.unit.still);
    EXPECT_TRUE(options.pace);
    EXPECT_TRUE(options.strictLine);
}

TEST(Options, FaultMayBeOneQuotedArgument) {
    // The kind and number may also be separated by a space inside one argument, giving the same
    // Fault as the colon form.
    EXPECT_EQ(Parse({"--fault", "delay 300"}).options.unit.fault, (Fault{FaultKind::Delay, 300}));
}

TEST(Options, BadCommandLinesSayWhy) {
    // The cases cover an unknown option, a missing value, addresses 0 and 248, an unsupported
    // baud, an unknown parity, a nine-letter identity and an unknown fault. They also cover a
    // temperature outside 16 bits, a negative turnaround, --device together with --link, and
    // malformed --unit lists: no value, an unknown key, a key without '=', and an empty item
    // between commas.
    const std::vector<std::vector<std::string_view>> cases = {
        {"--bogus"},
        {"--address"},
        {"--address", "0"},
        {"--address", "248"},
        {"--baud", "14400"},
        {"--parity", "space"},
        {"--identity", "NINECHARS"},
        {"--fault", "loud"},
        {"--temperature", "40000"},
        {"--turnaround", "-5"},
        {"--device", "/dev/x", "--link", "/tmp/l"},
        {"--unit"},
        {"--unit", "address=248"},
        {"--unit", "colour=red"},
        {"--unit", "address"},
        {"--unit", "address=2,,serial=3"},
    };
    for (const auto& arguments : cases) {
        // The first argument is streamed with a failure so the report names the case, though
        // several cases share it.
        EXPECT_NE(Parse(arguments).error, "") << arguments.front();
    }
}

TEST(Options, MoreUnitsOnTheLineStartFromTheFirstUnitsSettings) {
    // The --serial and --temperature given after the first --unit still reach others[0], so each
    // extra unit starts from the first unit's settings as they stand after all the options. Only
    // the keys in its own list override those settings.
    ParsedOptions parsed = Parse({"--unit", "address=2,serial=0x10,fault=short:3", "--serial", "99",
                                  "--temperature", "100", "--unit", "address=3"});
    ASSERT_EQ(parsed.error, "");
    ASSERT_EQ(parsed.options.others.size(), 2U);
    EXPECT_EQ(parsed.options.others[0].address, 2);
    EXPECT_EQ(parsed.options.others[0].serial, 16U);
    EXPECT_EQ(parsed.options.others[0].temperature, 100);
    // The fault given as "short:3" reads back with a space as "short 3".
    EXPECT_EQ(parsed.options.others[0].fault.Text(), "short 3");
    EXPECT_EQ(parsed.options.others[1].address, 3);
    EXPECT_EQ(parsed.options.others[1].serial, 99U);
    // A --unit list leaves the first unit's own address at its default of 1.
    EXPECT_EQ(parsed.options.unit.address, 1);
}

} // namespace
} // namespace zorsim
