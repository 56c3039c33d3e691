/*
 * Tests ParseControlCommand, which turns one control line into a command carrying a Kind and,
 * depending on that kind, a Field and value, a text or a Fault; for a line it refuses it yields
 * nothing. Each case parses one literal and checks the members it fills. The refused list pins the
 * range edges, the exact spellings and the arguments each kind takes or forbids.
 */
#include "control_command.h"

#include <gtest/gtest.h>

namespace zorsim {
namespace {

using Field = ControlCommand::Field;
using Kind = ControlCommand::Kind;

// One accepted set line with the field and value it must yield; int64 holds both the negative
// readings and the full unsigned 32-bit serial.
struct SetCase {
    const char* line;
    Field field;
    std::int64_t value;
};

// Values are read in decimal or with a 0x prefix, so 0x00010002 gives 65538; the address case
// shows that runs of spaces between words are skipped too.
TEST(ControlCommand, SetTakesEachFieldWithinItsRange) {
    const SetCase cases[] = {
        {"set temperature -1234", Field::Temperature, -1234},
        {"set humidity 32767", Field::Humidity, 32767},
        {"set formaldehyde -32768", Field::Formaldehyde, -32768},
        {"set tcorr -5001", Field::TemperatureCorrection, -5001},
        {"set hcorr 250", Field::HumidityCorrection, 250},
        {"set address 247", Field::Address, 247},
        {"set baud 7", Field::Baud, 7},
        {"set parity 3", Field::Parity, 3},
        {"set serial 0x00010002", Field::Serial, 65538},
        {"set serial 4294967295", Field::Serial, 4294967295},
        {"set firmware 0x0113", Field::Firmware, 0x113},
        {"  set   address 5 \r", Field::Address, 5}, // written from Windows
    };
    // The line is streamed after each assertion so that a failure names the case that broke.
    for (const auto& c : cases) {
        auto command = ParseControlCommand(c.line);
        ASSERT_TRUE(command) << c.line;
        EXPECT_EQ(command->kind, Kind::Set) << c.line;
        EXPECT_EQ(command->field, c.field) << c.line;
        EXPECT_EQ(command->value, c.value) << c.line;
    }
}

TEST(ControlCommand, OtherCommandsCarryTheirArgument) {
    EXPECT_EQ(ParseControlCommand("reset")->kind, Kind::Reset);
    EXPECT_EQ(ParseControlCommand("identity ZOR1")->text, "ZOR1");
    EXPECT_EQ(ParseControlCommand("identity ABCDEFGH")->text, "ABCDEFGH");
    // A bare identity is accepted with empty text; the refused list holds a nine-character one, so
    // eight characters is the longest taken.
    auto empty = ParseControlCommand("identity");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->kind, Kind::Identity);
    EXPECT_EQ(empty->text, "");
    auto fault = ParseControlCommand("fault short 3");
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->kind, Kind::SetFault);
    EXPECT_EQ(fault->fault, (Fault{FaultKind::Short, 3}));
    auto once = ParseControlCommand("once garbage 4");
    ASSERT_TRUE(once);
    EXPECT_EQ(once->kind, Kind::OnceFault);
    EXPECT_EQ(once->fault, (Fault{FaultKind::Garbage, 4}));
    EXPECT_EQ(ParseControlCommand("unplug")->kind, Kind::Unplug);
    EXPECT_EQ(ParseControlCommand("plug")->kind, Kind::Plug);
    // on maps to value 1 and off to 0; the kind of still is not checked here.
    EXPECT_EQ(ParseControlCommand("still on")->value, 1);
    EXPECT_EQ(ParseControlCommand("still off")->value, 0);
    EXPECT_EQ(ParseControlCommand("limit 100")->kind, Kind::Limit);
    EXPECT_EQ(ParseControlCommand("limit 100")->value, 100);
    EXPECT_EQ(ParseControlCommand("restart-silence 50")->kind, Kind::RestartSilence);
    EXPECT_EQ(ParseControlCommand("restart-silence 50")->value, 50);
    EXPECT_EQ(ParseControlCommand("turnaround 60")->kind, Kind::Turnaround);
    EXPECT_EQ(ParseControlCommand("turnaround 60")->value, 60);
}

TEST(ControlCommand, UnknownAndMalformedLinesAreRefused) {
    for (const char* line : {
             "",
             "   ",
             "hello",
             "reset now",
             "set",
             "set temperature",
             "set colour 3",
             "set temperature 32768",
             "set tcorr -32769",
             "set address 0",
             "set address 248",
             "set baud 8",
             "set parity 4",
             "set parity -1",
             "set serial 4294967296",
             "set firmware 0x10000",
             "set temperature 12abc",
             "set temperature 0x",
             "identity NINECHARS",
             "fault",
             "fault loud",
             "fault short",
             "fault delay -5",
             "once",
             "once loud",
             "unplug now",
             "plug 1",
             "still",
             "still maybe",
             "limit",
             "limit -1",
             "restart-silence",
             "restart-silence soon",
             "turnaround",
             "turnaround -1",
             "RESET",
         }) {
        // Each line must yield no command: bounds just past the accepted ones (32768 for
        // temperature, -32769 for tcorr, 0 and 248 for address, 4294967296 for serial), extra
        // words after reset, unplug or plug, negative limit or turnaround, half-written numbers,
        // and upper-case RESET, since words are matched exactly.
        EXPECT_FALSE(ParseControlCommand(line)) << '"' << line << '"';
    }
}

} // namespace
} // namespace zorsim
