// zorctl serve as a site runs it: a multi-drop zorsim line on a pty, a real
// mosquitto broker on a free loopback port, a real Prometheus server, each
// started by the test itself (serve_lab.h) and gone when the test ends.
#include "serve_lab.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <regex>
#include <sstream>
#include <thread>

namespace {

using namespace serve_lab;
using Json = nlohmann::json;

// Exit statuses of zorctl serve: Done after a signal stop, Usage for a config it rejects.
constexpr int Done = 0;
constexpr int Usage = 2;
// The longest a SIGTERM or SIGINT stop may take before the stop tests fail.
constexpr auto StopLimit = std::chrono::milliseconds(2000);

// The whole time field of a state message must match this: UTC with exactly three fractional
// digits and a trailing Z.
const std::regex UtcMillis(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");

// Three units on one line: office-207 (address 1, serial 1001), office-208
// (2, 1002, 23.00 degC) and hall (3, 1003, 19.50 degC, 41.00 %RH, 12.5 ppb).
std::vector<std::string> ThreeUnits() {
    // Each string describes one more simulated unit as key=value pairs. Temperature and humidity
    // are in hundredths (2300 for 23.00 degC) and formaldehyde is in tenths (125 for 12.5 ppb).
    // office-207's serial reaches the line through the --serial argument in the fixture.
    return {"address=2,serial=1002,temperature=2300",
            "address=3,serial=1003,temperature=1950,humidity=4100,formaldehyde=125"};
}

// Builds the site.toml that serve reads. The [mqtt] and [prometheus] tables are written only when
// broker or metrics is set, while the [[line]] and its three units are always written.
struct SiteConfig {
    std::string port;
    std::optional<std::string> broker; // [mqtt] with this broker
    bool homeAssistant = false;
    std::optional<int> metrics; // [prometheus] on this port
    // Poll interval in seconds. The Home Assistant expire_after is derived from it (three
    // intervals, rounded up).
    double interval = 0.3;
    std::string mqttExtra;
    // By default office-208 is configured with serial 1002, so a unit reporting any other serial
    // is refused. hall gets no serial line, so whatever serial it reports is taken.
    std::string serial2 = "serial = 1002\n";
    // Appended after the three units, for a second [[line]] or an extra unit.
    std::string moreLines;

    std::string Text() const {
        std::ostringstream text;
        if (broker) {
            text << "[mqtt]\nbroker = \"" << *broker << "\"\nclient_id = \"gw1\"\n"
                 << "home_assistant = " << (homeAssistant ? "true" : "false") << "\n"
                 << mqttExtra << "\n";
        }
        if (metrics) {
            text << "[prometheus]\nlisten = \"127.0.0.1:" << *metrics << "\"\n\n";
        }
        // The [[line]] must come before its [[line.unit]] tables for TOML to attach the units to
        // that line.
        text << "[[line]]\nport = \"" << port << "\"\ninterval = " << interval << "\n\n"
             << "[[line.unit]]\nname = \"office-207\"\naddress = 1\nserial = 1001\n\n"
             << "[[line.unit]]\nname = \"office-208\"\naddress = 2\n"
             << serial2 << "\n"
             << "[[line.unit]]\nname = \"hall\"\naddress = 3\n\n"
             << moreLines;
        return text.str();
    }
};

// A query parameter as a URL carries it.
std::string Encoded(const std::string& text) {
    // Keeps letters, digits, _, - and . and writes every other byte as %XX in upper-case hex. For
    // example, {name="hall"} becomes %7Bname%3D%22hall%22%7D.
    std::string encoded;
    for (const unsigned char c : text) {
        if (std::isalnum(c) != 0 || c == '_' || c == '-' || c == '.') {
            encoded += static_cast<char>(c);
        } else {
            // Room for %, two hex digits and the terminating null.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            encoded += hex;
        }
    }
    return encoded;
}

std::string Metrics(int port) {
    return Get(port, "/metrics").body;
}

// The closing brace is left off so callers can either append ,result="..." or close it with "}".
// For example, Labels("hall", "p", 3) gives {name="hall",line="p",address="3".
std::string Labels(const std::string& name, const std::string& port, int address) {
    return "{name=\"" + name + "\",line=\"" + port + "\",address=\"" + std::to_string(address) +
           "\"";
}

long Exchanges(int metricsPort, const std::string& name, const std::string& port, int address,
               const std::string& result) {
    // Scrapes once per call and looks up the exact series text, so the label order here must match
    // the order serve prints.
    const auto samples = Samples(Metrics(metricsPort));
    const auto at = samples.find("zor_exchanges_total" + Labels(name, port, address) +
                                 ",result=\"" + result + "\"}");
    // -1 when the series is absent, so a WaitUntil on ">= n" keeps waiting rather than failing.
    return at == samples.end() ? -1 : std::stol(at->second);
}

class ServeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // line is built as a member before SetUp runs; only its pty path has to go into the
        // config.
        ASSERT_TRUE(line.Ready());
        config.port = line.Port();
    }

    // Starts the broker and a subscriber to everything.
    void StartBroker() {
        // The subscriber connects before serve starts, so it sees the very first messages serve
        // publishes.
        broker.emplace(scratch, FreePort());
        ASSERT_TRUE(broker->Start());
        subscriber.emplace(broker->Port());
        ASSERT_TRUE(subscriber->Connected());
        config.broker = broker->Url();
    }

    void StartServe(bool trace = false) {
        // The config is written to site.toml at this moment, so every change to config must come
        // before this call.
        serve.emplace(scratch, scratch.Write("site.toml", config.Text()), trace);
        ASSERT_TRUE(serve->Started());
    }

    std::string Port() const { return line.Port(); }

    // Declared first, so it is constructed before line, which uses it, and destroyed after serve,
    // broker and line have gone.
    Scratch scratch;
    Line line{scratch, "line", {"--serial", "1001"}, ThreeUnits()};
    SiteConfig config;
    std::optional<Broker> broker;
    std::optional<Subscriber> subscriber;
    std::optional<Serve> serve;
};

// ---------------------------------------------------------------------------
// MQTT

TEST_F(ServeTest, PublishesStatusAvailabilityStateAndDiscoveryThenOfflineOnStop) {
    StartBroker();
    // Turns on discovery configs, which the later part of this test reads.
    config.homeAssistant = true;
    StartServe();
    for (const char* name : {"office-207", "office-208", "hall"}) {
        EXPECT_TRUE(subscriber->WaitFor(std::string("zor/") + name + "/availability", "online"))
            << name;
        EXPECT_TRUE(subscriber->WaitFor(std::string("zor/") + name + "/state")) << name;
    }
    EXPECT_EQ(subscriber->Last("zor/bridge/gw1/status").value_or(""), "online");
    const Json hall = Json::parse(subscriber->Last("zor/hall/state").value_or("{}"));
    EXPECT_TRUE(std::regex_match(hall.value("time", ""), UtcMillis)) << hall.dump();
    EXPECT_EQ(hall["temperature"], 19.5);
    EXPECT_EQ(hall["humidity"], 41.0);
    EXPECT_EQ(hall["formaldehyde"], 12.5);
    EXPECT_EQ(hall["serial"], 1003);
    EXPECT_EQ(hall["address"], 3);
    EXPECT_EQ(Json::parse(subscriber->Last("zor/office-208/state").value_or("{}"))["temperature"],
              23.0);

    // What a client that comes later finds: the retained status,
    // availability and discovery configs, and no retained state.
    ASSERT_TRUE(subscriber->WaitFor("homeassistant/sensor/zor_1003_formaldehyde/config"));
    // A second client connecting now receives only what the broker retained, which tells retained
    // messages apart from live ones.
    Subscriber late(broker->Port());
    ASSERT_TRUE(late.Connected());
    ASSERT_TRUE(late.WaitFor("homeassistant/sensor/zor_1003_formaldehyde/config"));
    // Gives the remaining retained messages time to arrive after the one waited for.
    std::this_thread::sleep_for(100ms);
    std::map<std::string, bool> retained;
    for (const Message& message : late.Messages()) {
        // A topic counts as retained if any of its copies came with the retained flag.
        retained[message.topic] = retained[message.topic] || message.retained;
    }
    // QoS 1 for status, availability and discovery; the state goes at QoS 0.
    for (const Message& message : subscriber->Messages()) {
        // Topics ending in /state, such as zor/hall/state, must be QoS 0; every other topic must
        // be QoS 1.
        const bool state = message.topic.size() > 6 &&
                           message.topic.compare(message.topic.size() - 6, 6, "/state") == 0;
        EXPECT_EQ(message.qos, state ? 0 : 1) << message.topic;
    }
    EXPECT_TRUE(retained["zor/bridge/gw1/status"]);
    EXPECT_TRUE(retained["zor/office-207/availability"]);
    EXPECT_TRUE(retained["homeassistant/sensor/zor_1001_temperature/config"]);
    EXPECT_FALSE(retained["zor/office-207/state"]);
    const Json temperature =
        Json::parse(late.Last("homeassistant/sensor/zor_1002_temperature/config").value_or("{}"));
    EXPECT_EQ(temperature["unique_id"], "zor_1002_temperature");
    EXPECT_EQ(temperature["device"]["name"], "office-208");
    EXPECT_EQ(temperature["device"]["sw_version"], "1.12");
    EXPECT_EQ(temperature["device"]["serial_number"], "1002");
    EXPECT_EQ(temperature["state_topic"], "zor/office-208/state");
    EXPECT_EQ(temperature["unit_of_measurement"], "\u00B0C");
    EXPECT_EQ(temperature["device_class"], "temperature");
    EXPECT_EQ(temperature["availability_mode"], "all");
    EXPECT_EQ(temperature["expire_after"], 1); // three intervals of 0.3 s, rounded up

    // Home Assistant coming back asks for the configs again.
    const std::size_t before = subscriber->Count("homeassistant/sensor/zor_1001_humidity/config");
    ASSERT_TRUE(subscriber->Publish("homeassistant/status", "online", false));
    EXPECT_TRUE(WaitUntil(5s, [&] {
        return subscriber->Count("homeassistant/sensor/zor_1001_humidity/config") > before;
    }));

    // Cleared so that only the offline messages sent during the stop can satisfy the waits below.
    subscriber->Clear();
    std::chrono::milliseconds took{};
    // Stop fills took with how long the process needed to exit.
    EXPECT_EQ(serve->Stop(SIGTERM, took), Done);
    EXPECT_LT(took, StopLimit);
    for (const char* name : {"office-207", "office-208", "hall"}) {
        EXPECT_TRUE(
            subscriber->WaitFor(std::string("zor/") + name + "/availability", "offline", 2s))
            << name;
    }
    EXPECT_TRUE(subscriber->WaitFor("zor/bridge/gw1/status", "offline", 2s));
    const std::string err = serve->Err();
    EXPECT_NE(err.find("zorctl: broker " + broker->Url() + " connected as gw1"), std::string::npos)
        << err;
    EXPECT_NE(err.find("zorctl: hall (address 3 on " + Port() +
                       ") online: serial number 1003, firmware 1.12"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("zorctl: stopped by SIGTERM\n"), std::string::npos) << err;
}

// A unit that stops answering: offline with its reason, no state, no
// reading series; after three failed cycles it is asked every eighth cycle
// only; answering again, it is online at once.
TEST_F(ServeTest, AUnitGoingSilentIsOfflineAskedEveryEighthCycleAndComesBack) {
    StartBroker();
    const int metrics = FreePort();
    config.metrics = metrics;
    // Short cycles let the eighth-cycle rhythm be measured within the 20 s wait.
    config.interval = 0.05;
    StartServe();
    ASSERT_TRUE(subscriber->WaitFor("zor/office-208/availability", "online"));
    subscriber->Clear(); // the offline of the start is no answer here
    ASSERT_TRUE(line.Command("unit 2 fault silent"));
    ASSERT_TRUE(subscriber->WaitFor("zor/office-208/availability", "offline"));
    EXPECT_TRUE(
        serve->ErrHas("zorctl: office-208 (address 2 on " + Port() + ") offline: no answer\n"));
    subscriber->Clear();
    ASSERT_TRUE(WaitUntil(
        5s, [&] { return Exchanges(metrics, "office-208", Port(), 2, "no-reply") >= 3; }));
    const long okBefore = Exchanges(metrics, "office-207", Port(), 1, "ok");
    const long deadBefore = Exchanges(metrics, "office-208", Port(), 2, "no-reply");
    // office-207 answers once per cycle, so 32 more ok exchanges mark 32 cycles.
    ASSERT_TRUE(WaitUntil(
        20s, [&] { return Exchanges(metrics, "office-207", Port(), 1, "ok") >= okBefore + 32; }));
    const long cycles = Exchanges(metrics, "office-207", Port(), 1, "ok") - okBefore;
    const long asked = Exchanges(metrics, "office-208", Port(), 2, "no-reply") - deadBefore;
    // Allows one ask more or less for where the counting window starts. For 32 cycles, 3 to 5 asks
    // pass.
    EXPECT_GE(asked, cycles / 8 - 1) << cycles << " cycles";
    EXPECT_LE(asked, cycles / 8 + 1) << cycles << " cycles";
    EXPECT_EQ(subscriber->Count("zor/office-208/state"), 0U);
    EXPECT_GT(subscriber->Count("zor/office-207/state"), 0U);
    const auto samples = Samples(Metrics(metrics));
    EXPECT_EQ(samples.at("zor_up" + Labels("office-208", Port(), 2) + "}"), "0");
    EXPECT_EQ(samples.at("zor_up" + Labels("office-207", Port(), 1) + "}"), "1");
    // While offline, office-208 may appear only in zor_up and zor_exchanges_total; any reading
    // series with its name fails the test.
    for (const auto& [series, value] : samples) {
        if (series.find("name=\"office-208\"") != std::string::npos) {
            EXPECT_TRUE(series.rfind("zor_up{", 0) == 0 ||
                        series.rfind("zor_exchanges_total{", 0) == 0)
                << series;
        }
    }
    // Clearing the fault must bring the unit back at its next ask, with availability and state
    // published again.
    ASSERT_TRUE(line.Command("unit 2 fault none"));
    EXPECT_TRUE(subscriber->WaitFor("zor/office-208/availability", "online", 5s));
    EXPECT_TRUE(subscriber->WaitFor("zor/office-208/state"));
    EXPECT_TRUE(serve->ErrHas("zorctl: office-208 (address 2 on " + Port() + ") online"));
    EXPECT_EQ(Samples(Metrics(metrics)).at("zor_up" + Labels("office-208", Port(), 2) + "}"), "1");
}

// A unit swapped for another: one with another serial than configured is
// not this unit; one without a configured serial is taken, and Home
// Assistant's configs move to its serial.
TEST_F(ServeTest, AUnitSwappedForAnotherSerial) {
    StartBroker();
    config.homeAssistant = true;
    config.interval = 0.1;
    StartServe();
    ASSERT_TRUE(subscriber->WaitFor("zor/office-208/availability", "online"));
    ASSERT_TRUE(subscriber->WaitFor("homeassistant/sensor/zor_1003_humidity/config"));
    // Taken off the line, changed, put back.
    subscriber->Clear();
    // Silencing both units first and changing their serials afterwards stands for taking them off
    // the line and putting other ones back.
    ASSERT_TRUE(line.Command("unit 2 fault silent"));
    ASSERT_TRUE(line.Command("unit 3 fault silent"));
    ASSERT_TRUE(subscriber->WaitFor("zor/office-208/availability", "offline"));
    ASSERT_TRUE(subscriber->WaitFor("zor/hall/availability", "offline"));
    ASSERT_TRUE(line.Command("unit 2 set serial 999"));
    ASSERT_TRUE(line.Command("unit 3 set serial 777"));
    // Cleared so that only messages sent after the units return are counted below.
    subscriber->Clear();
    ASSERT_TRUE(line.Command("unit 2 fault none"));
    ASSERT_TRUE(line.Command("unit 3 fault none"));
    // office-208 is configured with 1002, so serial 999 marks another unit and keeps it offline.
    EXPECT_TRUE(serve->ErrHas("zorctl: office-208 (address 2 on " + Port() +
                              ") offline: it reports serial number 999, not 1002: another unit"))
        << serve->Err();
    ASSERT_TRUE(subscriber->WaitFor("zor/hall/availability", "online"));
    EXPECT_TRUE(subscriber->WaitFor("homeassistant/sensor/zor_1003_temperature/config", ""));
    EXPECT_TRUE(subscriber->WaitFor("homeassistant/sensor/zor_777_temperature/config"));
    EXPECT_TRUE(subscriber->WaitFor("zor/hall/state"));
    // hall has no configured serial, so the new serial 777 is taken and shows in its state.
    EXPECT_EQ(Json::parse(subscriber->Last("zor/hall/state").value_or("{}"))["serial"], 777);
    // Waits long enough for several 0.1 s cycles, to show that the refused unit publishes no state
    // and is not online in that time.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(subscriber->Count("zor/office-208/state"), 0U);
    EXPECT_NE(subscriber->Last("zor/office-208/availability").value_or("offline"), "online");
}

// Every way a cycle fails tells its reason once, and counts the exchange
// under the trace's verdict; two units at one address collide.
TEST_F(ServeTest, EachReasonForOfflineIsToldAndCountedByItsVerdict) {
    const int metrics = FreePort();
    config.metrics = metrics;
    config.interval = 0.05;
    // Adds a second line on its own pty, with one configured unit at address 4.
    config.moreLines = "[[line]]\nport = \"" + scratch.Path("twins.tty") +
                       "\"\ninterval = 0.05\n\n[[line.unit]]\nname = \"twins\"\naddress = 4\n";
    // This line's simulated units both sit at address 4 (serials 41 and 42), and the test expects
    // their overlapping replies to arrive as a CRC error.
    Line twins(scratch, "twins", {"--address", "4", "--serial", "41"}, {"serial=42"});
    ASSERT_TRUE(twins.Ready());
    StartServe();
    const std::string hall = "zorctl: hall (address 3 on " + Port() + ") offline: ";
    EXPECT_TRUE(serve->ErrHas("zorctl: twins (address 4 on " + scratch.Path("twins.tty") +
                              ") offline: damaged reply (crc-error)\n"));
    ASSERT_TRUE(serve->ErrHas("zorctl: hall (address 3 on " + Port() + ") online"));
    // Each row holds the simulator command, the exact line serve must print, and the result label
    // its exchange must be counted under.
    const struct {
        const char* command;
        std::string told;
        const char* verdict;
    } faults[] = {
        {"unit 3 fault badcrc", hall + "damaged reply (crc-error)\n", "crc-error"},
        {"unit 3 fault short 4", hall + "damaged reply (cut-short)\n", "cut-short"},
        {"unit 3 fault address 9", hall + "damaged reply (other-request)\n", "other-request"},
        {"unit 3 fault exception 2", hall + "refused: exception 2 (illegal data address)\n",
         "exception"},
        {"unit 3 fault silent", hall + "no answer\n", "no-reply"},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.command);
        // Reads the counter before the fault, since earlier rows may already have raised other
        // verdicts.
        const long before = Exchanges(metrics, "hall", Port(), 3, fault.verdict);
        ASSERT_TRUE(line.Command(fault.command));
        EXPECT_TRUE(serve->ErrHas(fault.told));
        EXPECT_GT(Exchanges(metrics, "hall", Port(), 3, fault.verdict), before);
        // After every fault, hall must be reported down.
        EXPECT_EQ(Samples(Metrics(metrics)).at("zor_up" + Labels("hall", Port(), 3) + "}"), "0");
    }
    ASSERT_TRUE(line.Command("unit 3 fault none"));
    // A wrong identity string must make hall not a ZOR unit, even though its reply is otherwise
    // sound.
    ASSERT_TRUE(line.Command("unit 3 identity ABC"));
    EXPECT_TRUE(serve->ErrHas(hall + "it reports the identity \"ABC\": not a ZOR unit\n"));
    ASSERT_TRUE(line.Command("unit 3 identity ZOR"));
    // Putting the ZOR identity back must bring hall up again within 5 s.
    EXPECT_TRUE(WaitUntil(5s, [&] {
        return Samples(Metrics(metrics)).at("zor_up" + Labels("hall", Port(), 3) + "}") == "1";
    }));
    // One of the twins gone quiet: the other is heard, and taken.
    ASSERT_TRUE(twins.Command("unit 2 fault silent"));
    EXPECT_TRUE(serve->ErrHas("zorctl: twins (address 4 on " + scratch.Path("twins.tty") +
                              ") online: serial number 41"));
}

TEST_F(ServeTest, ALostAdapterTakesEveryUnitOfflineAndBackOnceItIsPluggedIn) {
    StartBroker();
    const int metrics = FreePort();
    config.metrics = metrics;
    config.interval = 0.1;
    StartServe();
    ASSERT_TRUE(subscriber->WaitFor("zor/hall/availability", "online"));
    subscriber->Clear();
    // The simulator makes the pty's device vanish, so serve must see the port as lost, not merely
    // as silent units.
    ASSERT_TRUE(line.Command("unplug"));
    for (const char* name : {"office-207", "office-208", "hall"}) {
        EXPECT_TRUE(subscriber->WaitFor(std::string("zor/") + name + "/availability", "offline"))
            << name;
    }
    EXPECT_TRUE(serve->ErrHas("zorctl: port " + Port() +
                              " lost: its device has gone (adapter pulled out?); opening it "
                              "again every interval\n"));
    EXPECT_TRUE(serve->ErrHas("zorctl: hall (address 3 on " + Port() + ") offline: line lost"));
    // The line series carries only the port as a label.
    EXPECT_EQ(Samples(Metrics(metrics)).at("zor_line_up{line=\"" + Port() + "\"}"), "0");
    subscriber->Clear();
    // Once the device is back, serve is expected to reopen the port and bring all three units
    // online again.
    ASSERT_TRUE(line.Command("plug"));
    for (const char* name : {"office-207", "office-208", "hall"}) {
        EXPECT_TRUE(subscriber->WaitFor(std::string("zor/") + name + "/availability", "online"))
            << name;
    }
    EXPECT_TRUE(serve->ErrHas("zorctl: port " + Port() + " is back; polling on\n"));
    EXPECT_EQ(Samples(Metrics(metrics)).at("zor_line_up{line=\"" + Port() + "\"}"), "1");
}

// The broker goes away: polling goes on; once it is back (a new broker
// without the old retained messages) the status, every availability and
// the configs are published again.
TEST_F(ServeTest, BrokerLossAndReturn) {
    StartBroker();
    const int metrics = FreePort();
    config.metrics = metrics;
    config.homeAssistant = true;
    config.interval = 0.1;
    StartServe();
    ASSERT_TRUE(subscriber->WaitFor("zor/hall/availability", "online"));
    // The subscriber is dropped before its broker stops; after the restart a new client, after,
    // connects instead.
    subscriber.reset();
    broker->Stop();
    EXPECT_TRUE(serve->ErrHas("zorctl: broker " + broker->Url() + " lost ("));
    // Counted after the broker is gone, so that the growth below shows polling without a broker.
    const long before = Exchanges(metrics, "hall", Port(), 3, "ok");
    EXPECT_TRUE(WaitUntil(5s, [&] {
        return Exchanges(metrics, "hall", Port(), 3, "ok") > before + 5;
    })) << "polling goes on without the broker";
    // Restarts on the same port; the new broker has none of the old retained messages, so serve
    // must publish them again.
    ASSERT_TRUE(broker->Start());
    Subscriber after(broker->Port());
    ASSERT_TRUE(after.Connected());
    // Back-off: 1, 2, 4 s between tries at most by now.
    EXPECT_TRUE(after.WaitFor("zor/bridge/gw1/status", "online", 10s));
    for (const char* name : {"office-207", "office-208", "hall"}) {
        EXPECT_TRUE(after.WaitFor(std::string("zor/") + name + "/availability", "online")) << name;
    }
    EXPECT_TRUE(after.WaitFor("homeassistant/sensor/zor_1002_formaldehyde/config"));
    EXPECT_TRUE(after.WaitFor("zor/office-207/state"));
    const std::string err = serve->Err();
    // Counts connection lines in stderr: one at start and one after the broker returns make
    // exactly 2.
    const std::regex connected("broker [^ ]+ connected as gw1");
    EXPECT_EQ(std::distance(std::sregex_iterator(err.begin(), err.end(), connected),
                            std::sregex_iterator()),
              2)
        << err;
}

TEST_F(ServeTest, ABrokerDownAtStartIsWaitedFor) {
    const int port = FreePort();
    // A free port with no listener, so the first connect attempt fails.
    config.broker = "mqtt://127.0.0.1:" + std::to_string(port);
    const int metrics = FreePort();
    config.metrics = metrics;
    config.interval = 0.1;
    StartServe();
    EXPECT_TRUE(serve->ErrHas("zorctl: broker mqtt://127.0.0.1:" + std::to_string(port) +
                              " not reachable ("));
    // Polling must run while serve waits for the broker.
    EXPECT_TRUE(WaitUntil(5s, [&] { return Exchanges(metrics, "hall", Port(), 3, "ok") > 3; }));
    // The broker appears later on the port that serve keeps trying.
    Broker late(scratch, port);
    ASSERT_TRUE(late.Start());
    Subscriber watcher(port);
    ASSERT_TRUE(watcher.Connected());
    EXPECT_TRUE(watcher.WaitFor("zor/bridge/gw1/status", "online", 10s));
    EXPECT_TRUE(watcher.WaitFor("zor/office-208/state"));
}

// TLS with a CA and a server certificate made for the test, and a user
// with a password, on the broker; a wrong password is refused and said so.
TEST_F(ServeTest, TlsWithUsernameAndPassword) {
    // The folder path with its trailing slash, so file names can be appended directly.
    const std::string dir = scratch.Path("");
    const std::string make =
        "cd " + dir +
        " && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=zor-test-ca "
        "-keyout ca.key -out ca.pem"
        " && openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout server.key "
        "-out server.csr"
        " && printf 'subjectAltName=IP:127.0.0.1\\n' > san.ext"
        " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 "
        "-extfile san.ext -out server.pem"
        " && touch passwd && mosquitto_passwd -b passwd gw1 s3cret"
        " && chmod 644 server.key passwd > openssl.log 2>&1";
    // All output of the shell run goes to make.log, which is shown when a step fails.
    ASSERT_EQ(std::system((make + " > " + dir + "make.log 2>&1").c_str()), 0)
        << scratch.Read("make.log");
    const int port = FreePort();
    // Extra mosquitto config lines: TLS on this listener, no anonymous clients, and the password
    // file.
    broker.emplace(scratch, port,
                   "cafile " + dir + "ca.pem\ncertfile " + dir + "server.pem\nkeyfile " + dir +
                       "server.key\nallow_anonymous false\npassword_file " + dir + "passwd\n");
    ASSERT_TRUE(broker->Start());
    Subscriber::Options watcherOptions;
    watcherOptions.port = port;
    watcherOptions.username = "gw1";
    watcherOptions.password = "s3cret";
    watcherOptions.caFile = dir + "ca.pem";
    // The watcher uses the same CA and credentials, so a connected watcher shows that the broker
    // setup itself works.
    Subscriber watcher(watcherOptions);
    ASSERT_TRUE(watcher.Connected());

    scratch.Write("wrong.pass", "guess\n");
    config.broker = "mqtts://127.0.0.1:" + std::to_string(port);
    config.mqttExtra = "username = \"gw1\"\npassword_file = \"wrong.pass\"\nca_file = \"ca.pem\"\n";
    StartServe();
    EXPECT_TRUE(serve->ErrHas("zorctl: broker mqtts://127.0.0.1:" + std::to_string(port) +
                              " refused the connection ("))
        << serve->Err();
    std::chrono::milliseconds took{};
    // A refused broker connection still leaves serve running, so a signal stop returns Done.
    EXPECT_EQ(serve->Stop(SIGTERM, took), Done);

    scratch.Write("mqtt.pass", "s3cret\n");
    // Same setup with the right password, to show the refusal above came only from the password.
    config.mqttExtra = "username = \"gw1\"\npassword_file = \"mqtt.pass\"\nca_file = \"ca.pem\"\n";
    StartServe();
    EXPECT_TRUE(watcher.WaitFor("zor/bridge/gw1/status", "online"));
    EXPECT_TRUE(watcher.WaitFor("zor/office-207/state"));
    EXPECT_TRUE(serve->ErrHas("connected as gw1"));
    EXPECT_EQ(serve->Stop(SIGTERM, took), Done);
    // The offline status must still be published over TLS during the stop.
    EXPECT_TRUE(watcher.WaitFor("zor/bridge/gw1/status", "offline", 2s));
}

// ---------------------------------------------------------------------------
// the config, the stop, the trace, two lines

TEST_F(ServeTest, AConfigThatIsNotWholeEndsWithExitTwoBeforeAnyPortIsOpened) {
    config.metrics = FreePort();
    // A second unit named hall, at address 9, is appended to an otherwise valid config.
    const std::string bad = config.Text() + "[[line.unit]]\nname = \"hall\"\naddress = 9\n";
    serve.emplace(scratch, scratch.Write("site.toml", bad));
    // No signal is sent; serve must exit by itself with Usage.
    EXPECT_EQ(serve->Wait(10s), Usage);
    const std::string err = serve->Err();
    // Column 8 is where the value starts in name = "hall" (name, space, =, space puts the quote at
    // column 8). The parenthesised line is where hall was first taken.
    EXPECT_TRUE(std::regex_match(
        err, std::regex(".*site\\.toml:\\d+:8: name \"hall\" is taken already \\(line \\d+\\)\n")))
        << err;
    // Exactly one line of stderr: the error and nothing else.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    // The simulator saw no requests at all, so no unit was polled.
    EXPECT_EQ(
        line.Number("requests") + line.Number("unit2.requests") + line.Number("unit3.requests"), 0);
    // The pty still has the simulator's default settings, since serve never set it up.
    EXPECT_EQ(line.Value("tool_line"), "38400 N") << "the port was never set up";
}

TEST_F(ServeTest, SigintStopsItTooAndTheTraceShowsEveryFrame) {
    const int metrics = FreePort();
    config.metrics = metrics;
    // true turns on the trace of every frame in serve's stderr.
    StartServe(true);
    ASSERT_TRUE(serve->ErrHas("ok in"));
    ASSERT_TRUE(WaitUntil(5s, [&] { return Exchanges(metrics, "hall", Port(), 3, "ok") >= 2; }));
    std::chrono::milliseconds took{};
    EXPECT_EQ(serve->Stop(SIGINT, took), Done);
    EXPECT_LT(took, StopLimit);
    const std::string err = serve->Err();
    EXPECT_NE(err.find(" unit office-207 (address 1 on " + Port() + ")\n"), std::string::npos)
        << err;
    // One transmitted frame as the trace prints it, with bytes in hex separated by spaces.
    EXPECT_NE(err.find(" tx 03 04 00 10 00 03 "), std::string::npos) << err;
    EXPECT_NE(err.find(" summary exchanges "), std::string::npos) << err;
    EXPECT_NE(err.find("zorctl: stopped by SIGINT\n"), std::string::npos) << err;
}

// A line whose port does not open is polled on its own: the other line
// keeps its rhythm.
TEST_F(ServeTest, ADeadLineNeverSlowsAnother) {
    const int metrics = FreePort();
    config.metrics = metrics;
    config.interval = 0.1;
    // A port path that does not exist, so this line never opens.
    config.moreLines = "[[line]]\nport = \"/dev/zorctl-no-such-port\"\ninterval = 0.1\n\n"
                       "[[line.unit]]\nname = \"cellar\"\naddress = 1\n";
    StartServe();
    EXPECT_TRUE(serve->ErrHas("zorctl: cannot open port /dev/zorctl-no-such-port; trying again "
                              "every interval\n"));
    EXPECT_TRUE(serve->ErrHas("zorctl: cellar (address 1 on /dev/zorctl-no-such-port) offline: "
                              "line down\n"));
    ASSERT_TRUE(WaitUntil(5s, [&] { return Exchanges(metrics, "hall", Port(), 3, "ok") >= 1; }));
    const auto start = Clock::now();
    const long before = Exchanges(metrics, "hall", Port(), 3, "ok");
    std::this_thread::sleep_for(1s);
    const long cycles = Exchanges(metrics, "hall", Port(), 3, "ok") - before;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // At 0.1 s per cycle, about 1.0 s should give 10 cycles; the test accepts 8 or more for
    // scheduling slack.
    EXPECT_GE(cycles, static_cast<long>(seconds / 0.1) - 2);
    const auto samples = Samples(Metrics(metrics));
    EXPECT_EQ(samples.at("zor_line_up{line=\"/dev/zorctl-no-such-port\"}"), "0");
    EXPECT_EQ(samples.at("zor_line_up{line=\"" + Port() + "\"}"), "1");
    // The unit of the unopened line is reported down under that line's port.
    EXPECT_EQ(samples.at("zor_up" + Labels("cellar", "/dev/zorctl-no-such-port", 1) + "}"), "0");
}

// ---------------------------------------------------------------------------
// Prometheus

TEST_F(ServeTest, MetricsAnswerAtOnceWhileALineWaitsOutADeadUnitAndPromtoolPasses) {
    const int metrics = FreePort();
    config.metrics = metrics;
    config.interval = 0.05;
    StartServe();
    ASSERT_TRUE(WaitUntil(5s, [&] { return Exchanges(metrics, "hall", Port(), 3, "ok") >= 1; }));
    const HttpReply reply = Get(metrics, "/metrics");
    EXPECT_EQ(reply.status, 200);
    // The Prometheus text exposition format, version 0.0.4.
    EXPECT_EQ(reply.contentType, "text/plain; version=0.0.4; charset=utf-8");
    EXPECT_EQ(Get(metrics, "/").status, 404);
    EXPECT_EQ(Get(metrics, "/metrics/x").status, 404);
    const std::string file = scratch.Write("metrics.txt", reply.body);
    // promtool reads the scraped body from stdin; its output and the body are shown when it
    // objects.
    EXPECT_EQ(std::system(("promtool check metrics < " + file + " > " +
                           scratch.Path("promtool.out") + " 2>&1")
                              .c_str()),
              0)
        << scratch.Read("promtool.out") << reply.body;

    // With no unit number the fault applies to every unit, so each exchange waits out its full
    // reply time-out.
    ASSERT_TRUE(line.Command("fault silent")); // every unit: the line waits out each
    ASSERT_TRUE(WaitUntil(
        5s, [&] { return Exchanges(metrics, "office-207", Port(), 1, "no-reply") >= 2; }));
    Clock::duration longest{};
    // Forty scrapes 10 ms apart span several polling cycles; the slowest one must stay under 100
    // ms.
    for (int i = 0; i < 40; ++i) {
        const auto start = Clock::now();
        EXPECT_EQ(Get(metrics, "/metrics").status, 200);
        longest = std::max(longest, Clock::now() - start);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_LT(longest, 100ms) << "a reply time-out is 120 ms at 19200 baud";
}

TEST_F(ServeTest, PrometheusScrapesItAndDropsTheReadingsOfAUnitThatFails) {
    const int metrics = FreePort();
    const int prometheusPort = FreePort();
    config.metrics = metrics;
    config.interval = 0.2;
    StartServe();
    // Scrapes every second, so a change on the line shows up in queries within a few seconds.
    const std::string prometheusConfig =
        scratch.Write("prometheus.yml", "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
                                        "scrape_configs:\n  - job_name: zor\n    static_configs:\n"
                                        "      - targets: ['127.0.0.1:" +
                                            std::to_string(metrics) + "']\n");
    Child prometheus;
    ASSERT_TRUE(
        prometheus.Start({"prometheus", "--config.file=" + prometheusConfig,
                          "--storage.tsdb.path=" + scratch.Path("tsdb"),
                          "--web.listen-address=127.0.0.1:" + std::to_string(prometheusPort)},
                         scratch.Path("prometheus.out"), scratch.Path("prometheus.err")));
    // Returns data.result from the query API, or a null Json when the reply is empty, unparsable,
    // or lacks a data object.
    auto query = [&](const std::string& expression) {
        const HttpReply reply = Get(prometheusPort, "/api/v1/query?query=" + Encoded(expression));
        const Json answer = Json::parse(reply.body.empty() ? "{}" : reply.body, nullptr, false);
        if (!answer.is_object() || !answer.contains("data") || !answer["data"].is_object()) {
            return Json();
        }
        return answer["data"].value("result", Json());
    };
    // The value of the one matching sample as Prometheus returns it, a string such as "0.41"; an
    // empty string when zero or several series match.
    auto value = [&](const std::string& expression) -> std::string {
        const Json result = query(expression);
        return result.is_array() && result.size() == 1 ? result[0]["value"][1].get<std::string>()
                                                       : "";
    };
    // The first query passes only after Prometheus has started and scraped at least once, hence
    // the long wait.
    EXPECT_TRUE(WaitUntil(30s, [&] {
        return value("zor_temperature_celsius{name=\"office-208\"}") == "23";
    })) << scratch.Read("prometheus.err");
    // 41.00 %RH from the simulator appears as the ratio 0.41.
    EXPECT_EQ(value("zor_relative_humidity_ratio{name=\"hall\"}"), "0.41");
    EXPECT_EQ(value("zor_formaldehyde_ppb{name=\"hall\",serial=\"1003\"}"), "12.5");
    EXPECT_EQ(value("zor_up{name=\"office-207\"}"), "1");
    EXPECT_EQ(value("zor_line_up"), "1");
    ASSERT_TRUE(line.Command("unit 2 fault silent"));
    // Stale at once: the series is gone from the next scrape on.
    EXPECT_TRUE(WaitUntil(15s, [&] {
        const Json result = query("zor_temperature_celsius{name=\"office-208\"}");
        // Both must hold together: office-208's temperature series is gone while its zor_up still
        // reports 0.
        return result.is_array() && result.empty() && value("zor_up{name=\"office-208\"}") == "0";
    }));
    EXPECT_EQ(value("zor_temperature_celsius{name=\"office-207\"}"), "22.15");
    EXPECT_NE(value("zor_exchanges_total{name=\"office-208\",result=\"no-reply\"}"), "");
    // Prometheus is stopped before the test ends so it does not keep writing into the scratch tsdb
    // folder while that folder is removed.
    prometheus.Signal(SIGTERM);
    prometheus.Wait(10s);
}

} // namespace
