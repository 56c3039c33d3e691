// serve's parts without a line or a broker: the config's checks, the
// metrics' text (and promtool's word on it), the MQTT payloads.
#include "zorctl/serve/metrics_text.h"
#include "zorctl/serve/mqtt_payloads.h"
#include "zorctl/serve/serve_config.h"

#include "serve_lab.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>

namespace {

using namespace serve_lab;

const std::string GoodLine = R"(
[[line]]
port = "/dev/ttyUSB0"

[[line.unit]]
name = "office-207"
address = 1
)";

const std::string Prometheus = "[prometheus]\n";

// site.toml is only the name the problem messages start with; no file is read.
std::optional<ServeConfig> Parse(const std::string& text, std::string& problem) {
    return ParseServeConfig(text, "site.toml", "gw", problem);
}

TEST(ServeConfig, TheIssuesExampleWithItsDefaults) {
    Scratch scratch;
    // The file ends in a newline that the parsed password drops: "s3cret\n" gives "s3cret".
    const std::string password = scratch.Write("mqtt.pass", "s3cret\n");
    // The content is no certificate; the parsed config is expected to keep the path as written.
    const std::string ca = scratch.Write("ca.pem", "---\n");
    const std::string text = R"(
[mqtt]                              # optional; no [mqtt], no MQTT
broker = "mqtts://127.0.0.1:8883"
prefix = "zor"
client_id = "zor-gw1"
home_assistant = true
username = "gw1"
password_file = ")" + password +
                             R"("
ca_file = ")" + ca + R"("

[prometheus]
listen = "127.0.0.1:9850"

[[line]]
port = "/dev/ttyUSB0"
baud = 9600
parity = "odd"
interval = 2.5

[[line.unit]]
name = "office-207"
address = 1
serial = 65538

[[line.unit]]
name = "office_208"
address = 2

[[line]]
port = "/dev/ttyUSB1"

[[line.unit]]
name = "hall"
address = 1
)";
    std::string problem;
    const auto config = Parse(text, problem);
    ASSERT_TRUE(config) << problem;
    ASSERT_TRUE(config->mqtt);
    EXPECT_TRUE(config->mqtt->tls);
    EXPECT_EQ(config->mqtt->host, "127.0.0.1");
    EXPECT_EQ(config->mqtt->port, 8883);
    EXPECT_EQ(config->mqtt->clientId, "zor-gw1");
    EXPECT_TRUE(config->mqtt->homeAssistant);
    EXPECT_EQ(config->mqtt->username.value_or(""), "gw1");
    EXPECT_EQ(config->mqtt->password.value_or(""), "s3cret");
    EXPECT_EQ(config->mqtt->caFile, ca);
    ASSERT_TRUE(config->prometheus);
    EXPECT_EQ(config->prometheus->port, 9850);
    ASSERT_EQ(config->lines.size(), 2U);
    EXPECT_EQ(config->lines[0].baudIndex, 3);
    // Parity "odd" is index 1 in the order the parity error lists, none, odd, even, mark; baud
    // 9600 is index 3.
    EXPECT_EQ(config->lines[0].parityIndex, 1);
    EXPECT_DOUBLE_EQ(config->lines[0].intervalSeconds, 2.5);
    ASSERT_EQ(config->lines[0].units.size(), 2U);
    EXPECT_EQ(config->lines[0].units[0].serial.value_or(0), 65538U);
    EXPECT_FALSE(config->lines[0].units[1].serial);
    EXPECT_EQ(config->lines[1].baudIndex, 4);   // 19200
    EXPECT_EQ(config->lines[1].parityIndex, 2); // even
    // The second line sets none of baud, parity or interval, so it gets the defaults, among them
    // 10 seconds for the interval.
    EXPECT_DOUBLE_EQ(config->lines[1].intervalSeconds, 10);

    // A broker URL without a port gets 1883; prefix, client id and home_assistant fall back to
    // their defaults.
    const auto defaults = Parse("[mqtt]\nbroker = \"mqtt://broker.local\"\n" + GoodLine, problem);
    ASSERT_TRUE(defaults) << problem;
    EXPECT_EQ(defaults->mqtt->prefix, "zor");
    EXPECT_EQ(defaults->mqtt->clientId, "zorctl-gw");
    EXPECT_EQ(defaults->mqtt->port, 1883);
    EXPECT_FALSE(defaults->mqtt->homeAssistant);
    EXPECT_FALSE(defaults->prometheus);
    const auto listen = Parse(Prometheus + GoodLine, problem);
    ASSERT_TRUE(listen) << problem;
    EXPECT_EQ(listen->prometheus->host, "127.0.0.1");
    EXPECT_EQ(listen->prometheus->port, 9850);
}

// Each config that is not whole: the line names the file, line and column
// where it can, and what is wrong.
TEST(ServeConfig, WhatIsNotWholeIsRefusedWithItsPlace) {
    // Positions point at the key for an unknown key and at the value for a bad value: "serial = "
    // is 9 characters, so the value starts at column 10, and "interval = " puts it at column 12.
    // Keys appended after GoodLine land in its last [[line.unit]], as "adress" does. /etc/hostname
    // serves as a readable file, so a later check is the one that fails.
    const struct {
        const char* what;
        std::string text;
        std::string problem; // a regular expression over the whole line
    } cases[] = {
        {"a typo in a key", "[prometheus]\nlisten = \"127.0.0.1:1\"\nlsten = 3\n" + GoodLine,
         R"(site\.toml:3:1: unknown key "lsten" in \[prometheus\] \(known: listen\))"},
        {"an unknown table", "[prometheus]\n[mqqt]\nbroker = \"x\"\n" + GoodLine,
         R"(site\.toml:2:2: unknown key "mqqt" in the file .*)"},
        {"an unknown unit key", Prometheus + GoodLine + "adress = 3\n",
         R"(site\.toml:\d+:1: unknown key "adress" in \[\[line\.unit\]\] .*)"},
        {"TOML that does not parse", "[prometheus\n" + GoodLine, R"(site\.toml:1:\d+: .*)"},
        {"a wrong type", Prometheus + GoodLine + "serial = \"65538\"\n",
         R"(site\.toml:\d+:10: serial must be an integer, not a string)"},
        {"an interval as text", Prometheus + "[[line]]\nport = \"/dev/x\"\ninterval = \"10\"\n",
         R"(site\.toml:4:12: interval must be a number of seconds, not a string)"},
        {"a missing name", Prometheus + "[[line]]\nport = \"/dev/x\"\n[[line.unit]]\naddress = 1\n",
         R"(site\.toml:\d+:\d+: a \[\[line\.unit\]\] needs name = .*)"},
        {"a missing address",
         Prometheus + "[[line]]\nport = \"/dev/x\"\n[[line.unit]]\nname = \"a\"\n",
         R"(site\.toml:\d+:\d+: unit "a" needs address = 1\.\.247)"},
        {"a name of other characters",
         Prometheus +
             "[[line]]\nport = \"/dev/x\"\n[[line.unit]]\nname = \"office 207\"\naddress = 1\n",
         R"(site\.toml:5:8: name "office 207" must be 1 to 64 of A-Z, a-z, 0-9, _ and -)"},
        {"a name too long",
         Prometheus + "[[line]]\nport = \"/dev/x\"\n[[line.unit]]\nname = \"" +
             std::string(65, 'a') + "\"\naddress = 1\n",
         R"(site\.toml:5:8: name "a{65}" must be .*)"},
        {"duplicate names",
         Prometheus + GoodLine +
             "[[line]]\nport = \"/dev/y\"\n[[line.unit]]\nname = \"office-207\"\naddress = 2\n",
         R"(site\.toml:\d+:8: name "office-207" is taken already \(line 7\))"},
        {"two units at one address",
         Prometheus + GoodLine + "[[line.unit]]\nname = \"b\"\naddress = 1\n",
         R"(site\.toml:\d+:11: units "office-207" and "b" are both at address 1 on /dev/ttyUSB0)"},
        {"two lines on one port",
         Prometheus + GoodLine +
             "[[line]]\nport = \"/dev/ttyUSB0\"\n[[line.unit]]\nname = \"b\"\naddress = 2\n",
         R"(site\.toml:\d+:8: port /dev/ttyUSB0 has a \[\[line\]\] already \(line 4\))"},
        {"address 0",
         Prometheus + "[[line]]\nport = \"/dev/x\"\n[[line.unit]]\nname = \"a\"\naddress = 0\n",
         R"(site\.toml:6:11: address 0 of unit "a" is outside 1\.\.247)"},
        {"address 248",
         Prometheus + "[[line]]\nport = \"/dev/x\"\n[[line.unit]]\nname = \"a\"\naddress = 248\n",
         R"(site\.toml:6:11: address 248 of unit "a" is outside 1\.\.247)"},
        {"interval 0", Prometheus + "[[line]]\nport = \"/dev/x\"\ninterval = 0\n",
         R"(site\.toml:4:12: interval must be above 0 and at most 86400 seconds)"},
        {"interval over a day", Prometheus + "[[line]]\nport = \"/dev/x\"\ninterval = 86400.5\n",
         R"(site\.toml:4:12: interval must be above 0 .*)"},
        {"a baud rate of no table", Prometheus + "[[line]]\nport = \"/dev/x\"\nbaud = 14400\n",
         R"(site\.toml:4:8: baud 14400 is none of .*)"},
        {"a parity of no name", Prometheus + "[[line]]\nport = \"/dev/x\"\nparity = \"space\"\n",
         R"(site\.toml:4:10: parity "space" is none of none, odd, even, mark)"},
        {"neither mqtt nor prometheus", GoodLine,
         R"(site\.toml: neither \[mqtt\] nor \[prometheus\]: the readings would go nowhere)"},
        {"no line", Prometheus, R"(site\.toml: no \[\[line\]\] with units to poll)"},
        {"a line without units", Prometheus + "[[line]]\nport = \"/dev/x\"\n",
         R"(site\.toml:\d+:\d+: the line on /dev/x has no \[\[line\.unit\]\])"},
        {"a password file that cannot be read",
         "[mqtt]\nbroker = \"mqtt://h:1\"\nusername = \"u\"\npassword_file = \"/nonexistent/p\"\n" +
             GoodLine,
         R"(site\.toml:4:17: password_file "/nonexistent/p" cannot be read: No such file or directory)"},
        {"a password without a user",
         "[mqtt]\nbroker = \"mqtt://h:1\"\npassword_file = \"/etc/hostname\"\n" + GoodLine,
         R"(site\.toml:3:17: password_file needs username .*)"},
        {"a broker of another scheme", "[mqtt]\nbroker = \"http://h:1\"\n" + GoodLine,
         R"(site\.toml:2:10: broker "http://h:1" is no mqtt://HOST:PORT or mqtts://HOST:PORT .*)"},
        {"a broker port out of range", "[mqtt]\nbroker = \"mqtt://h:70000\"\n" + GoodLine,
         R"(site\.toml:2:10: broker .*)"},
        {"a ca file for plain mqtt",
         "[mqtt]\nbroker = \"mqtt://h:1\"\nca_file = \"/etc/hostname\"\n" + GoodLine,
         R"(site\.toml:3:11: ca_file is for an mqtts:// broker; .*)"},
        {"a listen address without a port", "[prometheus]\nlisten = \"127.0.0.1\"\n" + GoodLine,
         R"(site\.toml:2:10: listen "127\.0\.0\.1" is no HOST:PORT \(port 1\.\.65535\))"},
        {"home_assistant as text",
         "[mqtt]\nbroker = \"mqtt://h:1\"\nhome_assistant = \"yes\"\n" + GoodLine,
         R"(site\.toml:3:18: home_assistant must be true or false, not a string)"},
        {"line as a table", Prometheus + "[line]\nport = \"/dev/x\"\n",
         R"(site\.toml:\d+:\d+: line must be an array of tables \(\[\[line\]\]\), not a table)"},
    };
    // regex_match must cover the whole message, so each pattern spans it end to end, with .* for
    // the parts left open. The limits are tried on both sides: addresses 0 and 248, intervals 0
    // and 86400.5, and a 65-character name against the 64 allowed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string problem;
        EXPECT_FALSE(Parse(c.text, problem));
        EXPECT_TRUE(std::regex_match(problem, std::regex(c.problem))) << problem;
    }
}

// A file that cannot be read fails before any parsing; the message has the path and the system's
// error text instead of a line and column.
TEST(ServeConfig, AFileThatCannotBeReadIsNamed) {
    std::string problem;
    EXPECT_FALSE(LoadServeConfig("/nonexistent/site.toml", "gw", problem));
    EXPECT_EQ(problem, "/nonexistent/site.toml: cannot be read: No such file or directory");
}

// The password file is named relative to site.toml and found next to it in the scratch folder.
// Only its first line counts and the \r before \n is dropped, so "pw\r\nsecond line\n" gives "pw".
TEST(ServeConfig, RelativeFilesAreTakenFromTheConfigsFolder) {
    Scratch scratch;
    scratch.Write("mqtt.pass", "pw\r\nsecond line\n");
    const std::string config = scratch.Write(
        "site.toml",
        "[mqtt]\nbroker = \"mqtt://h:1\"\nusername = \"u\"\npassword_file = \"mqtt.pass\"\n" +
            GoodLine);
    std::string problem;
    const auto loaded = LoadServeConfig(config, "gw", problem);
    ASSERT_TRUE(loaded) << problem;
    EXPECT_EQ(loaded->mqtt->password.value_or(""), "pw");
}

// Two lines and two units: a live unit with a reading, and a failed one on a port whose name holds
// a quote and a backslash, which the label values must escape.
SiteView ExampleSite() {
    SiteView site;
    // The third field is the last cycle duration, checked as 0.123457 below; the second line is
    // down and has none.
    site.lines.push_back({"/dev/ttyUSB0", true, 0.1234567});
    site.lines.push_back({"/dev/\"odd\\port", false, std::nullopt});
    UnitView live;
    live.name = "office-207";
    live.line = "/dev/ttyUSB0";
    live.address = 1;
    live.polled = true;
    live.lastCycleOk = true;
    // Raw values 2215, 4520 and 350 come out as 22.15, 0.452 and 35.0 in the metrics; the serial
    // becomes a label on the reading series.
    live.reading = UnitReading{
        {2215, 4520, 350},
        std::chrono::system_clock::time_point(std::chrono::milliseconds(1797156000123LL)),
        65538};
    // exchanges is indexed by ExchangeVerdict::Kind: 12 good exchanges and 1 CRC error for the
    // live unit.
    live.exchanges[static_cast<std::size_t>(ExchangeVerdict::Kind::Ok)] = 12;
    live.exchanges[static_cast<std::size_t>(ExchangeVerdict::Kind::CrcError)] = 1;
    // A copy of live, so it still carries a reading; only lastCycleOk and its counters differ.
    UnitView dead = live;
    dead.name = "hall";
    dead.line = "/dev/\"odd\\port";
    dead.address = 3;
    dead.lastCycleOk = false; // its old reading must not show
    dead.exchanges = {};
    dead.exchanges[static_cast<std::size_t>(ExchangeVerdict::Kind::NoReply)] = 4;
    site.units = {live, dead};
    return site;
}

TEST(ServeMetrics, ReadingsOfLiveUnitsOnlyAndEveryCounter) {
    const std::string text = metrics_text::Exposition(ExampleSite());
    const auto samples = Samples(text);
    const std::string live = R"(name="office-207",line="/dev/ttyUSB0",address="1")";
    const std::string dead = R"(name="hall",line="/dev/\"odd\\port",address="3")";
    // The readings carry a serial label on top of name, line and address; zor_up and the counters
    // do not.
    EXPECT_EQ(samples.at("zor_temperature_celsius{" + live + ",serial=\"65538\"}"), "22.15");
    EXPECT_EQ(samples.at("zor_relative_humidity_ratio{" + live + ",serial=\"65538\"}"), "0.452");
    EXPECT_EQ(samples.at("zor_formaldehyde_ppb{" + live + ",serial=\"65538\"}"), "35.0");
    EXPECT_EQ(samples.at("zor_up{" + live + "}"), "1");
    EXPECT_EQ(samples.at("zor_up{" + dead + "}"), "0");
    // Milliseconds become seconds with three decimals: 1797156000123 gives 1797156000.123.
    EXPECT_EQ(samples.at("zor_last_reading_timestamp_seconds{" + live + "}"), "1797156000.123");
    EXPECT_EQ(samples.at("zor_exchanges_total{" + live + ",result=\"ok\"}"), "12");
    EXPECT_EQ(samples.at("zor_exchanges_total{" + live + ",result=\"crc-error\"}"), "1");
    EXPECT_EQ(samples.at("zor_exchanges_total{" + dead + ",result=\"no-reply\"}"), "4");
    // All six results have a series for the failed unit even at 0, not only no-reply.
    for (const char* result :
         {"ok", "no-reply", "crc-error", "cut-short", "other-request", "exception"}) {
        EXPECT_EQ(samples.count("zor_exchanges_total{" + dead + ",result=\"" + result + "\"}"), 1U)
            << result;
    }
    EXPECT_EQ(samples.at(R"(zor_line_up{line="/dev/ttyUSB0"})"), "1");
    EXPECT_EQ(samples.at(R"(zor_line_up{line="/dev/\"odd\\port"})"), "0");
    // 0.1234567 seconds is printed rounded to 0.123457.
    EXPECT_EQ(samples.at(R"(zor_cycle_duration_seconds{line="/dev/ttyUSB0"})"), "0.123457");
    // The failed unit: zor_up 0 and its counters, no reading series at all.
    for (const auto& [series, value] : samples) {
        if (series.find("name=\"hall\"") != std::string::npos) {
            EXPECT_TRUE(series.rfind("zor_up{", 0) == 0 ||
                        series.rfind("zor_exchanges_total{", 0) == 0)
                << series;
        }
    }
    // Ratio divides by 10000 and keeps at least one decimal: -1 gives -0.0001, 10000 gives 1.0 and
    // 0 gives 0.0, as 4520 gave 0.452.
    EXPECT_EQ(metrics_text::Ratio(-1), "-0.0001");
    EXPECT_EQ(metrics_text::Ratio(10000), "1.0");
    EXPECT_EQ(metrics_text::Ratio(0), "0.0");
}

// promtool must be on PATH. Its combined output is kept in the scratch folder and shown when the
// check fails or the command cannot be run.
TEST(ServeMetrics, PromtoolPassesTheText) {
    Scratch scratch;
    const std::string file = scratch.Write("metrics.txt", metrics_text::Exposition(ExampleSite()));
    const std::string command =
        "promtool check metrics < " + file + " > " + scratch.Path("promtool.out") + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << scratch.Read("promtool.out");
}

TEST(ServePayloads, StateAsTheIssueShowsIt) {
    UnitReading reading{
        {2215, 4520, 350},
        std::chrono::system_clock::time_point(std::chrono::milliseconds(1797156000123LL)),
        65538};
    // The milliseconds are written as a UTC ISO-8601 time with three decimals. Here humidity is
    // 4520/100 = 45.2, where the metrics gave 0.452, and formaldehyde is in tenths, so 350 gives
    // 35.0.
    EXPECT_EQ(mqtt_payloads::StatePayload(reading, 1),
              R"({"time":"2026-12-13T10:00:00.123Z","temperature":22.15,"humidity":45.2,)"
              R"("formaldehyde":35.0,"serial":65538,"address":1})");
    // Negative raw values scale the same way: -5 gives -0.05 and -1 gives -0.1. The address comes
    // from the second argument.
    reading.values = {-5, 0, -1};
    const auto json = nlohmann::json::parse(mqtt_payloads::StatePayload(reading, 7));
    EXPECT_EQ(json["temperature"], -0.05);
    EXPECT_EQ(json["formaldehyde"], -0.1);
    // The prefix is used as given, slashes included.
    EXPECT_EQ(mqtt_payloads::BridgeStatusTopic("zor", "gw1"), "zor/bridge/gw1/status");
    EXPECT_EQ(mqtt_payloads::AvailabilityTopic("site/a", "hall"), "site/a/hall/availability");
    EXPECT_EQ(mqtt_payloads::StateTopic("zor", "hall"), "zor/hall/state");
}

TEST(ServePayloads, DiscoveryConfigsForHomeAssistant) {
    // The unit's name, serial 65538, 0x0112 and model go in, then prefix, bridge client id and 10;
    // the configs are expected in the order temperature, humidity, formaldehyde, with expire_after
    // 30.
    const auto configs =
        mqtt_payloads::DiscoveryConfigs({"office-207", 65538, 0x0112, "ZOR"}, "zor", "gw1", 10);
    ASSERT_EQ(configs.size(), 3U);
    const char* quantities[] = {"temperature", "humidity", "formaldehyde"};
    const char* units[] = {"\u00B0C", "%", "ppb"};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(quantities[i]);
        // Discovery topics and unique ids are keyed on the serial, while state_topic uses the
        // unit's name.
        EXPECT_EQ(configs[i].topic,
                  std::string("homeassistant/sensor/zor_65538_") + quantities[i] + "/config");
        const auto config = nlohmann::json::parse(configs[i].payload);
        EXPECT_EQ(config["unique_id"], std::string("zor_65538_") + quantities[i]);
        EXPECT_EQ(config["device"]["identifiers"], nlohmann::json::array({"zor_65538"}));
        EXPECT_EQ(config["device"]["name"], "office-207");
        EXPECT_EQ(config["device"]["model"], "ZOR");
        EXPECT_EQ(config["device"]["sw_version"], "1.12");
        EXPECT_EQ(config["device"]["serial_number"], "65538");
        EXPECT_EQ(config["state_topic"], "zor/office-207/state");
        EXPECT_EQ(config["value_template"], std::string("{{ value_json.") + quantities[i] + " }}");
        EXPECT_EQ(config["unit_of_measurement"], units[i]);
        EXPECT_EQ(config["state_class"], "measurement");
        // With availability_mode all, Home Assistant counts a sensor as available only when the
        // bridge status and the unit's availability topic both say so.
        EXPECT_EQ(config["availability_mode"], "all");
        EXPECT_EQ(config["availability"],
                  nlohmann::json::parse(R"([{"topic":"zor/bridge/gw1/status"},)"
                                        R"({"topic":"zor/office-207/availability"}])"));
        EXPECT_EQ(config["expire_after"], 30);
    }
    EXPECT_EQ(nlohmann::json::parse(configs[0].payload)["device_class"], "temperature");
    EXPECT_EQ(nlohmann::json::parse(configs[1].payload)["device_class"], "humidity");
    // Formaldehyde gets no device_class key at all, not an empty one.
    EXPECT_FALSE(nlohmann::json::parse(configs[2].payload).contains("device_class"));
    // Removals need only the serial; each has an empty payload, and the third is on the
    // formaldehyde topic.
    const auto removals = mqtt_payloads::DiscoveryRemovals(65538);
    ASSERT_EQ(removals.size(), 3U);
    EXPECT_EQ(removals[2].topic, "homeassistant/sensor/zor_65538_formaldehyde/config");
    EXPECT_EQ(removals[2].payload, "");
}

} // namespace
