// A site's plan read from its CSV text: what a spreadsheet writes is taken,
// and every kind of fault is told with its line, none missed for another.
#include "zorctl/site/site_plan.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Baud indexes, numbered as the results records number them: 3 is 9600 and 4 is 19200.
constexpr std::uint8_t B9600 = 3;
constexpr std::uint8_t B19200 = 4;

TEST(SitePlan, ReadsWhatSpreadsheetsWrite) {
    // A byte order mark, semicolons, CRLF ends, a comment, an empty line,
    // decimal commas, a quoted field holding the separator and a quote, and
    // blanks around unquoted fields.
    const std::string text =
        "\xEF\xBB\xBFname;serial;line;address;baud;parity;"
        "temperature_correction;humidity_correction;location\r\n"
        "# floor 2\r\n"
        "\r\n"
        "T-201; 70001 ;floor2;17;9600;none;-0,5;1,25;\"Room 201; \"\"north\"\"\"\r\n"
        "T-202;*;floor2;18;;;;;\r\n";
    // The file name is used only in the fault texts. A reading holds either a plan or its faults.
    const PlanReading reading = site_plan::Parse(text, "site.csv");
    // On failure, the first fault is shown.
    ASSERT_TRUE(reading.plan) << (reading.faults.empty() ? "" : reading.faults.front());
    const SitePlan& plan = *reading.plan;
    // True because the header has a line column.
    EXPECT_TRUE(plan.namesLines);
    ASSERT_EQ(plan.rows.size(), 2u);
    const PlanRow& first = plan.rows[0];
    EXPECT_EQ(first.fileLine, 4);
    EXPECT_EQ(first.name, "T-201");
    EXPECT_EQ(first.serial, 70001u);
    EXPECT_EQ(first.line, "floor2");
    EXPECT_EQ(first.settings.unitAddress, 17);
    EXPECT_EQ(first.settings.baudIndex, B9600);
    EXPECT_EQ(first.settings.parityIndex, ParityNone);
    EXPECT_EQ(first.temperatureCorrection, -0.5f);
    EXPECT_EQ(first.humidityCorrection, 1.25f);
    // A doubled quote inside quotes becomes one quote, and the separator inside quotes stays as
    // text.
    EXPECT_EQ(first.location, "Room 201; \"north\"");
    // Left empty: any unit, the factory's rate and parity, corrections kept.
    const PlanRow& second = plan.rows[1];
    EXPECT_FALSE(second.serial);
    // An empty baud or parity takes the factory 19200 baud and even parity.
    EXPECT_EQ(second.settings.baudIndex, B19200);
    EXPECT_EQ(second.settings.parityIndex, ParityEven);
    EXPECT_FALSE(second.temperatureCorrection);
    EXPECT_FALSE(second.humidityCorrection);
    // RowOf gives a pointer into rows, or nullptr for a serial no row names. The * row names no
    // serial.
    EXPECT_EQ(plan.RowOf(70001), &first);
    EXPECT_EQ(plan.RowOf(70002), nullptr);
}

TEST(SitePlan, CommasAndNoLineColumn) {
    const PlanReading reading =
        site_plan::Parse("name,serial,address,location\nA,1,1,\"hall, east\"\nB,2,2,\n", "p.csv");
    ASSERT_TRUE(reading.plan);
    // With no line column, namesLines is false and each row's line is an empty string.
    EXPECT_FALSE(reading.plan->namesLines);
    EXPECT_EQ(reading.plan->rows[0].location, "hall, east");
    EXPECT_EQ(reading.plan->rows[1].line, "");
}

// Each fault is told as FILE:LINE: what, every one of them, and no plan is given.
TEST(SitePlan, EveryFaultWithItsLine) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> faults;
    };
    const std::string header = "name,serial,line,address,baud,parity,temperature_correction\n";
    // An address may repeat only on different lines: C at 5 on f3 passes. A duplicate names the
    // line it first appeared on. Out-of-range values are all told, one per row. With no header,
    // the fault has no line number.
    const Case cases[] = {
        {"unknown column",
         "name,serial,address,room\nA,1,1,x\n",
         {"p.csv:1: unknown column \"room\""}},
        {"a required column missing", "name,address\nA,1\n", {"p.csv:1: no column \"serial\""}},
        {"a column twice",
         "name,serial,address,name\nA,1,1,B\n",
         {"p.csv:1: column \"name\" is there twice"}},
        {"duplicate names",
         header + "A,1,,1,,,\nA,2,,2,,,\n",
         {"p.csv:3: name \"A\" is taken already (line 2)"}},
        {"duplicate serials",
         header + "A,7,,1,,,\nB,7,,2,,,\n",
         {"p.csv:3: serial 7 is taken already (line 2)"}},
        {"an address twice on one line",
         header + "A,1,f2,5,,,\nB,2,f2,5,,,\nC,3,f3,5,,,\n",
         {"p.csv:3: address 5 on line \"f2\" is taken already (line 2)"}},
        {"values out of range, all told",
         header + "A,1,,248,,,\nB,2,,2,1234,,\nC,3,,3,,space,\nD,4,,4,,,400\nE,x,,5,,,\n",
         {"p.csv:2: address: \"248\" is not a unit address (1..247)",
          "p.csv:3: baud: \"1234\" is not a baud rate (1200 2400 4800 9600 19200 38400 57600 "
          "115200)",
          "p.csv:4: parity: \"space\" is not a parity (none, odd, even, mark)",
          "p.csv:5: temperature_correction: \"400\" is outside -327.68..327.67",
          "p.csv:6: serial: \"x\" is not a serial number (0..4294967295)"}},
        {"a name against the rule",
         header + "A B,1,,1,,,\n",
         {"p.csv:2: name \"A B\" must be 1 to 64 of A-Z, a-z, 0-9, _ and -"}},
        {"a name too long",
         header + std::string(65, 'n') + ",1,,1,,,\n",
         {"p.csv:2: name \"" + std::string(65, 'n') +
          "\" must be 1 to 64 of A-Z, a-z, 0-9, _ and -"}},
        {"fields that do not fit the header",
         header + "A,1,,1\n",
         {"p.csv:2: 4 fields where the header has 7"}},
        {"a quote that does not end",
         header + "A,1,,1,,,\"0.5\n",
         {"p.csv:2: a quoted field does not end on its line"}},
        {"nothing but the header", "# plan\n" + header, {"p.csv:2: no rows after the header"}},
        {"nothing at all", "# only a comment\n", {"p.csv: no header: the plan is empty"}},
    };
    for (const Case& c : cases) {
        const PlanReading reading = site_plan::Parse(c.text, "p.csv");
        // A single fault is enough to give no plan.
        EXPECT_FALSE(reading.plan) << c.what;
        // Compared as a whole list in order, so a fault missing or added fails the case.
        EXPECT_EQ(reading.faults, c.faults) << c.what;
    }
}

} // namespace
