// zorctl as a user runs it, against the simulated unit: every command, its
// output, its exit code and what reached the unit. The same cases run for
// each build; ZorctlRunner hides how the program is started and the unit
// reached on each platform.
#include "bench_results.h"
#include "zorctl/zorctl_runner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

constexpr int Done = 0;
constexpr int Usage = 2;
constexpr int PortNotOpened = 3;
constexpr int NoAnswer = 4;
constexpr int Incompatible = 5;
constexpr int Refused = 6;
constexpr int OutputFailed = 7;
constexpr int NotKept = 8;

const std::string CsvHeaderRow = "time,temperature_degC,humidity_percent,formaldehyde_ppb,status\n";

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> Fields(const std::string& row) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream stream(row);
    while (std::getline(stream, field, ',')) {
        fields.push_back(field);
    }
    if (!row.empty() && row.back() == ',') {
        fields.emplace_back();
    }
    return fields;
}

// Local time with milliseconds and an offset: 2026-12-11T17:30:00.123+01:00.
const std::regex IsoTime(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)");

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Polls until the condition holds; false after some seconds.
template <typename Condition> bool Eventually(Condition holds) {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
    while (!holds()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

long Count(const std::string& text, const std::string& part) {
    long count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos;
         at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

#ifndef _WIN32
// zorctl on an adapter with a fault the lab's ptys lack (a library preloaded
// into it natively; FAULTY_ADAPTER names the fault).
class FaultyAdapter {
public:
    explicit FaultyAdapter(const char* fault) {
        setenv("FAULTY_ADAPTER", fault, 1);
        setenv("LD_PRELOAD", FAULTY_ADAPTER_LIBRARY, 1);
    }
    ~FaultyAdapter() {
        unsetenv("LD_PRELOAD");
        unsetenv("FAULTY_ADAPTER");
    }
    FaultyAdapter(const FaultyAdapter&) = delete;
    FaultyAdapter& operator=(const FaultyAdapter&) = delete;
};

#endif

class ZorctlTest : public ::testing::Test {
protected:
    // The unit's counters survive its reset: the cases count from here.
    void SetUp() override {
        ASSERT_TRUE(lab.UnitCommand("reset"));
        requestsBefore = lab.UnitNumber("requests");
        writesBefore = lab.UnitNumber("writes");
        restartsBefore = lab.UnitNumber("restarts");
        badFramesBefore = lab.UnitNumber("bad_frames");
    }
    // A case that stopped between Start and Wait leaves no zorctl behind (a
    // watch without a count would poll the unit into the next cases).
    void TearDown() override { lab.StopStarted(); }

    ZorctlRun Zorctl(std::vector<std::string> arguments) { return lab.Run(arguments); }
    // A scratch file of this test with the given contents.
    std::string ScratchFile(const std::string& name, const std::string& contents) {
        const std::string path = lab.ScratchPath(name);
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }
    std::string Port() const { return lab.UnitPort(); }
    long Requests() const { return lab.UnitNumber("requests") - requestsBefore; }
    long Writes() const { return lab.UnitNumber("writes") - writesBefore; }
    long Restarts() const { return lab.UnitNumber("restarts") - restartsBefore; }
    long BadFrames() const { return lab.UnitNumber("bad_frames") - badFramesBefore; }
    // Waits (a few seconds at most) until the unit's state shows `done`.
    template <typename Condition> bool WaitForUnit(Condition done) const {
        constexpr auto Step = std::chrono::milliseconds(20);
        constexpr int Steps = 500;
        for (int step = 0; step < Steps && !done(); ++step) {
            std::this_thread::sleep_for(Step);
        }
        return done();
    }

    ZorctlRunner& lab = Runner();
    long requestsBefore = 0;
    long writesBefore = 0;
    long restartsBefore = 0;
    long badFramesBefore = 0;
};

// ---------------------------------------------------------------------------
// ports, help

TEST_F(ZorctlTest, PortsListsTheMachinesPortsInOrder) {
    const ZorctlRun run = Zorctl({"ports"});
    ASSERT_EQ(run.exitCode, Done) << run.err;
    const std::vector<std::string> listed = Lines(run.out);
    std::size_t previous = 0;
    for (const std::string& port : lab.ListedPorts()) {
        const auto at = std::find(listed.begin(), listed.end(), port);
        ASSERT_NE(at, listed.end()) << port << " missing from\n" << run.out;
        EXPECT_GE(static_cast<std::size_t>(at - listed.begin()), previous) << port;
        previous = static_cast<std::size_t>(at - listed.begin());
    }
#ifndef _WIN32
    // Natively the whole list is known, so nothing else may be in it: none
    // of the lab's ptys (a terminal with no hardware behind it), no other
    // line. (It may be empty on a machine without serial hardware.)
    EXPECT_EQ(listed, lab.ListedPorts()) << run.out;
#endif
}

TEST_F(ZorctlTest, EverySubCommandHasHelpWithTheExitCodes) {
    for (const char* command :
         {"ports", "info", "watch", "correct", "bus", "scan", "serve", "report"}) {
        const ZorctlRun run = Zorctl({command, "--help"});
        EXPECT_EQ(run.exitCode, Done) << command;
        EXPECT_NE(run.out.find("Exit codes: 0 done, 2 usage error"), std::string::npos)
            << command << "\n"
            << run.out;
    }
    EXPECT_EQ(Requests(), 0);
}

// serve is for Linux gateways: the Windows builds say so in one line; the
// native build refuses a config it cannot read the same way, exit 2.
TEST_F(ZorctlTest, ServeWithoutItsConfig) {
    const ZorctlRun run = Zorctl({"serve", "no-such-site.toml"});
    EXPECT_EQ(run.exitCode, Usage);
    EXPECT_EQ(run.out, "");
#ifdef _WIN32
    EXPECT_EQ(run.err, "zorctl: serve is in the Linux builds of zorctl only (it runs on Linux "
                       "gateways); this Windows build does not have it\n");
#else
    EXPECT_EQ(run.err, "zorctl: no-such-site.toml: cannot be read: No such file or directory\n");
#endif
    EXPECT_EQ(Requests(), 0);
}

// ---------------------------------------------------------------------------
// report: pure file work, the same in every build

class ZorctlReportTest : public ::testing::Test {
protected:
    ZorctlRun Zorctl(std::vector<std::string> arguments) { return lab.Run(arguments); }
    std::string ScratchFile(const std::string& name, const std::string& contents) {
        const std::string path = lab.ScratchPath(name);
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }
    bool Exists(const std::string& name) const {
        return std::filesystem::exists(
            std::filesystem::path(lab.ScratchPath(".probe")).parent_path() / name);
    }
    // A temporary file of a write that did not end left in the scratch folder.
    std::vector<std::string> Unfinished() const {
        std::vector<std::string> left;
        const auto folder = std::filesystem::path(lab.ScratchPath(".probe")).parent_path();
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.find(".part-") != std::string::npos) {
                left.push_back(name);
            }
        }
        return left;
    }

    ZorctlRunner& lab = Runner();
    const std::string older =
        "name,location\nan older list, longer than the new one's first line\n";
};

TEST_F(ZorctlReportTest, WritesThePointListOfTheUnitsThatPassed) {
    const std::string results = ScratchFile("bench.jsonl", bench_results::Records);
    // An older list of the same name is replaced whole.
    for (const std::string& before : {std::string(), older}) {
        const std::string points = lab.ScratchPath("points.csv");
        if (!before.empty()) {
            ScratchFile("points.csv", before);
        }
        const ZorctlRun run = Zorctl({"report", results, "--csv", points});
        ASSERT_EQ(run.exitCode, Done) << run.err;
        EXPECT_EQ(lab.ReadScratch("points.csv"), bench_results::PointList);
        EXPECT_EQ(run.out, "point list: " + points + ": 6 points (units that passed: 2)\n");
        EXPECT_EQ(run.err, "");
    }
    EXPECT_EQ(lab.ReadScratch("bench.jsonl"), bench_results::Records) << "only read";
    EXPECT_EQ(Unfinished(), std::vector<std::string>{});
}

// A results file it cannot take costs one line naming the file (and the
// line), and neither output is written: an older list stays as it was.
TEST_F(ZorctlReportTest, RefusesResultsItCannotTakeAndWritesNothing) {
    struct Case {
        std::optional<std::string> results; // none: no such file
        std::string told;                   // after the file's name
    };
    const std::string first = bench_results::Records.substr(0, bench_results::Records.find('\n'));
    const Case cases[] = {
        {bench_results::Records + first.substr(0, first.size() / 2),
         ":8: an unfinished last line (no line end: cut short while written?)"},
        {first + "\n" + first.substr(0, first.find(",\"serial\"")) + "}\n",
         ":2: \"serial\" is missing"},
        {std::nullopt, ""},
    };
    for (const Case& c : cases) {
        const std::string results =
            c.results ? ScratchFile("bad.jsonl", *c.results) : lab.ScratchPath("bad.jsonl");
        const std::string points = ScratchFile("points.csv", older);
        const std::string certificate = lab.ScratchPath("certificate.html");
        const ZorctlRun run = Zorctl({"report", results, "--csv", points, "--html", certificate});
        EXPECT_EQ(run.exitCode, Usage) << run.err;
        EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
        if (c.results) {
            EXPECT_EQ(run.err, "zorctl: " + results + c.told + "\n");
        } else {
            EXPECT_EQ(run.err.rfind("zorctl: cannot read " + results + ": ", 0), 0u) << run.err;
        }
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(lab.ReadScratch("points.csv"), older);
        EXPECT_FALSE(Exists("certificate.html"));
    }
}

// A command line that names nothing to write, or an output over the results
// or both outputs in one file, is a usage error; nothing is read or written.
TEST_F(ZorctlReportTest, RefusesACommandLineThatWouldLoseWork) {
    const std::string results = ScratchFile("bench.jsonl", bench_results::Records);
    const std::string points = ScratchFile("points.csv", older);
    struct Case {
        std::vector<std::string> arguments;
        std::string told; // the start of the one line
    };
    const Case cases[] = {
        {{"report", results},
         "zorctl: report: nothing to write; give --csv FILE, --html FILE or both"},
        {{"report", "--csv", points}, "zorctl: RESULTS is required"},
        {{"report", results, "--csv", results},
         "zorctl: report: --csv " + results + " is the results file itself"},
        {{"report", results, "--html", results},
         "zorctl: report: --html " + results + " is the results file itself"},
        {{"report", results, "--csv", points, "--html", points},
         "zorctl: report: --csv and --html name the same file"},
    };
    for (const Case& c : cases) {
        const ZorctlRun run = Zorctl(c.arguments);
        EXPECT_EQ(run.exitCode, Usage) << c.told;
        EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
        EXPECT_EQ(run.err.rfind(c.told, 0), 0u) << run.err;
        EXPECT_EQ(lab.ReadScratch("bench.jsonl"), bench_results::Records);
        EXPECT_EQ(lab.ReadScratch("points.csv"), older);
    }
}

// An output that cannot be written costs one line and the output code; the
// other output, written before it, is whole.
TEST_F(ZorctlReportTest, AnOutputThatCannotBeWrittenIsOneLine) {
    const std::string results = ScratchFile("bench.jsonl", bench_results::Records);
    const std::string missing = lab.ScratchPath("no-such-folder") + "/points.csv";
    const ZorctlRun csv = Zorctl({"report", results, "--csv", missing});
    EXPECT_EQ(csv.exitCode, OutputFailed) << csv.err;
    EXPECT_EQ(Lines(csv.err).size(), 1u) << csv.err;
    EXPECT_EQ(csv.err.rfind("zorctl: cannot write " + missing + ": ", 0), 0u) << csv.err;

    const std::string points = lab.ScratchPath("points.csv");
    const ZorctlRun html = Zorctl({"report", results, "--csv", points, "--html", missing});
    EXPECT_EQ(html.exitCode, OutputFailed) << html.err;
    EXPECT_EQ(Lines(html.err).size(), 1u) << html.err;
    EXPECT_EQ(lab.ReadScratch("points.csv"), bench_results::PointList);
    EXPECT_EQ(Unfinished(), std::vector<std::string>{});
}

// A disk that fills half-way through the list: the older list stays whole
// under its name, and no part of the new one is left beside it.
TEST_F(ZorctlReportTest, AFullDiskLeavesTheOlderListAsItWas) {
    const std::string results = ScratchFile("bench.jsonl", bench_results::Records);
    const std::string points = ScratchFile("points.csv", older);
    constexpr long Limit = 200; // the header and part of the first row
    const ZorctlRun run = lab.RunWithFileSizeLimit({"report", results, "--csv", points}, Limit);
    EXPECT_EQ(run.exitCode, OutputFailed) << run.err;
    EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_EQ(run.err.rfind("zorctl: cannot write " + points + ": ", 0), 0u) << run.err;
    EXPECT_EQ(lab.ReadScratch("points.csv"), older);
    EXPECT_EQ(Unfinished(), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------
// info

TEST_F(ZorctlTest, InfoShowsEverythingByTheWindowToolsNumberRules) {
    for (const char* command :
         {"set temperature -5", "set humidity 455", "set formaldehyde -1", "set serial 4294967295",
          "set firmware 0x0A01", "set tcorr -150", "set hcorr 1234"}) {
        ASSERT_TRUE(lab.UnitCommand(command)) << command;
    }
    // The unit shows base + correction: -0.05 - 1.50 and 4.55 + 12.34.
    const ZorctlRun run = Zorctl({"info", Port()});
    ASSERT_EQ(run.exitCode, Done) << run.err;
    EXPECT_EQ(run.out, "port                    " + Port() +
                           "\n"
                           "line                    address 1, 19200 baud, even parity\n"
                           "identity                ZOR\n"
                           "firmware                0A.01\n"
                           "serial number           4294967295\n"
                           "bus address             1\n"
                           "bus baud rate           19200\n"
                           "bus parity              even\n"
                           "temperature             -1.55 degC\n"
                           "humidity                16.89 %RH\n"
                           "formaldehyde            -0.1 ppb\n"
                           "temperature correction  -1.50 degC\n"
                           "humidity correction     12.34 %RH\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Requests(), 6) << "identity, firmware, serial, bus, measurements, corrections";
}

TEST_F(ZorctlTest, InfoAsJson) {
    ASSERT_TRUE(lab.UnitCommand("set formaldehyde 123"));
    const ZorctlRun run = Zorctl({"info", Port(), "--json"});
    ASSERT_EQ(run.exitCode, Done) << run.err;
    const nlohmann::json info = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_FALSE(info.is_discarded()) << run.out;
    EXPECT_EQ(info["identity"], "ZOR");
    EXPECT_EQ(info["firmware"], "1.12");
    EXPECT_EQ(info["serial_number"], 65538);
    EXPECT_EQ(info["bus"]["address"], 1);
    EXPECT_EQ(info["bus"]["baud"], 19200);
    EXPECT_EQ(info["bus"]["parity"], "even");
    EXPECT_EQ(info["measurements"]["temperature_degC"], 22.15);
    EXPECT_EQ(info["measurements"]["humidity_percent"], 45.2);
    EXPECT_EQ(info["measurements"]["formaldehyde_ppb"], 12.3);
    EXPECT_EQ(info["corrections"]["temperature_degC"], 0.0);
}

#ifndef _WIN32
// A port path is any bytes the system allows; the JSON stays valid UTF-8.
// (Only here: a Windows port name comes from the registry's list.)
TEST_F(ZorctlTest, InfoAsJsonTakesAPortPathThatIsNoUtf8) {
    const std::string alias = lab.ScratchPath("port-\xFF\xFE.tty");
    ASSERT_EQ(symlink(Port().c_str(), alias.c_str()), 0);
    const ZorctlRun run = Zorctl({"info", alias, "--json"});
    unlink(alias.c_str());
    ASSERT_EQ(run.exitCode, Done) << run.err;
    const nlohmann::json info = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_FALSE(info.is_discarded()) << run.out;
    const std::string port = info["port"];
    EXPECT_NE(port.find("port-\xEF\xBF\xBD"), std::string::npos) << port;
    EXPECT_EQ(info["identity"], "ZOR");
}
#endif

TEST_F(ZorctlTest, InfoWithAnotherLineOrNoUnitTellsNoAnswer) {
    const ZorctlRun elsewhere = Zorctl({"info", Port(), "--address", "2"});
    EXPECT_EQ(elsewhere.exitCode, NoAnswer);
    EXPECT_NE(elsewhere.err.find("no answer"), std::string::npos) << elsewhere.err;
    ASSERT_TRUE(lab.UnitCommand("fault silent"));
    const ZorctlRun silent = Zorctl({"info", Port()});
    EXPECT_EQ(silent.exitCode, NoAnswer);
    EXPECT_EQ(silent.out, "");
}

TEST_F(ZorctlTest, APortThatDoesNotOpenIsReportedAsSuch) {
    const ZorctlRun run = Zorctl({"info", lab.UnopenablePort()});
    EXPECT_EQ(run.exitCode, PortNotOpened);
    EXPECT_EQ(run.err, "zorctl: cannot open port " + lab.UnopenablePort() + "\n");
}

// Another identity: reported, and nothing after the identity request.
TEST_F(ZorctlTest, AnIncompatibleUnitIsNeverWritten) {
    ASSERT_TRUE(lab.UnitCommand("identity ZOR1"));
    const std::vector<std::vector<std::string>> commands = {
        {"info", Port()},
        {"correct", Port(), "--temperature", "1"},
        {"bus", Port(), "--set-address", "5", "--restart"},
        {"watch", Port(), "--count", "1"},
    };
    long requests = Requests();
    for (const auto& command : commands) {
        const ZorctlRun run = Zorctl(command);
        EXPECT_EQ(run.exitCode, Incompatible) << command[0];
        EXPECT_NE(run.err.find("\"ZOR1\""), std::string::npos) << run.err;
        EXPECT_EQ(Requests(), requests + 1) << command[0];
        requests = Requests();
    }
    EXPECT_EQ(Writes(), 0);
}

// A unit that refuses the identity read is there, but tells nothing: every
// command that reaches one unit names the refusal, nothing is written.
TEST_F(ZorctlTest, ARefusedIdentityReadIsARefusalNotSilence) {
    const std::vector<std::vector<std::string>> commands = {
        {"info", Port()},
        {"info", Port(), "--json"},
        {"correct", Port(), "--temperature", "1"},
        {"bus", Port(), "--set-address", "5", "--restart", "--verify"},
        {"watch", Port(), "--count", "1"},
    };
    long requests = Requests();
    for (const auto& command : commands) {
        ASSERT_TRUE(lab.UnitCommand("once exception 2"));
        const ZorctlRun run = Zorctl(command);
        EXPECT_EQ(run.exitCode, Refused) << command[0];
        EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
        EXPECT_NE(run.err.find("refuses the identity read with exception 2 (illegal data address)"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.out, "") << command[0];
        EXPECT_EQ(Requests(), requests + 1) << command[0];
        requests = Requests();
    }
    EXPECT_EQ(Writes(), 0);
    EXPECT_EQ(Restarts(), 0);
}

// ---------------------------------------------------------------------------
// bad input

TEST_F(ZorctlTest, BadInputIsOneLineAndTheUsageCodeWithNothingSent) {
    const std::string port = Port();
    const std::vector<std::vector<std::string>> cases = {
        {"info", port, "--address", "0"},
        {"info", port, "--address", "248"},
        {"info", port, "--address", "abc"},
        {"info", port, "--baud", "1234"},
        {"info", port, "--parity", "space"},
        {"info", lab.UnknownPort()},
        {"info"},
        {"watch", port, "--interval", "0"},
        {"watch", port, "--interval", "-1"},
        {"watch", port, "--interval", "x"},
        {"watch", port, "--count", "0"},
        {"watch", port, "--interval", "1e10"}, // beyond what watch can keep
        {"watch", port, "--interval", "9999999999"},
        {"watch", port, "--interval", "3e38"},
        {"watch", port, "--interval", "inf"},
        {"watch", port, "--interval", "nan"},
        {"watch", port, "--interval", "86401"},
        {"correct", port, "--temperature", "abc"},
        {"correct", port, "--temperature", "327.68"},
        {"correct", port, "--humidity=-400"},
        {"correct", port},
        {"bus", port, "--set-address", "248"},
        {"bus", port, "--set-baud", "300"},
        {"bus", port, "--verify"},
        {"scan", port, "--addresses", "0-10"},
        {"scan", port, "--addresses", "20-10"},
        {"scan", port, "--baud", "9600,1"},
        {"frobnicate"},
        {"info", port, "--colour"},
    };
    for (const auto& arguments : cases) {
        std::string shown;
        for (const std::string& argument : arguments) {
            shown += argument + " ";
        }
        const ZorctlRun run = Zorctl(arguments);
        EXPECT_EQ(run.exitCode, Usage) << shown;
        EXPECT_EQ(Lines(run.err).size(), 1u) << shown << "\n" << run.err;
        EXPECT_EQ(run.err.rfind("zorctl: ", 0), 0u) << shown << "\n" << run.err;
        EXPECT_EQ(run.out, "") << shown;
    }
    EXPECT_EQ(Requests(), 0);
    EXPECT_EQ(BadFrames(), 0);
}

// ---------------------------------------------------------------------------
// correct

TEST_F(ZorctlTest, CorrectWritesWithTheWindowToolsRounding) {
    ASSERT_TRUE(lab.UnitCommand("limit 32767"));
    struct Case {
        const char* typed;
        long raw;
        const char* shown;
    };
    const Case cases[] = {
        {"1,5", 150, "1.50"},           {"-0.05", -5, "-0.05"},   {"0.125", 12, "0.12"},
        {"0.625", 62, "0.62"},          {"-0.125", -12, "-0.12"}, {"327.67", 32767, "327.67"},
        {"-327.67", -32767, "-327.67"}, {"0", 0, "0.00"},         {"-0", 0, "0.00"},
    };
    for (const Case& c : cases) {
        const ZorctlRun run = Zorctl({"correct", Port(), "--temperature", c.typed});
        ASSERT_EQ(run.exitCode, Done) << c.typed << ": " << run.err;
        EXPECT_EQ(run.out, std::string("temperature correction ") + c.shown +
                               " degC written (register value " + std::to_string(c.raw) + ")\n");
        EXPECT_EQ(lab.UnitNumber("tcorr"), c.raw) << c.typed;
    }
    // The last one written was -0, which the unit reports back as 0.
    const ZorctlRun info = Zorctl({"info", Port()});
    EXPECT_NE(info.out.find("temperature correction  0.00 degC\n"), std::string::npos) << info.out;
    const ZorctlRun both = Zorctl({"correct", Port(), "--temperature", "2", "--humidity", "-3.5"});
    ASSERT_EQ(both.exitCode, Done) << both.err;
    EXPECT_EQ(lab.UnitNumber("tcorr"), 200);
    EXPECT_EQ(lab.UnitNumber("hcorr"), -350);
}

TEST_F(ZorctlTest, ACorrectionTheUnitRefusesIsReportedAsARefusal) {
    // The unit takes at most +-50.00 by default.
    const ZorctlRun run = Zorctl({"correct", Port(), "--humidity", "60"});
    EXPECT_EQ(run.exitCode, Refused);
    EXPECT_NE(run.err.find("refused"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("exception 3"), std::string::npos) << run.err;
    EXPECT_EQ(lab.UnitNumber("hcorr"), 0);
}

// ---------------------------------------------------------------------------
// watch

TEST_F(ZorctlTest, WatchWritesARowPerReadingAndAFailedReadAsARowOfItsOwn) {
    const std::string csv = "watch.csv";
    ASSERT_TRUE(lab.Start(
        {"watch", Port(), "--interval", "0.2", "--count", "6", "--csv", lab.ScratchPath(csv)}));
    ASSERT_TRUE(lab.WaitForLines(csv, 3)); // header and two readings
    ASSERT_TRUE(lab.UnitCommand("fault silent"));
    ASSERT_TRUE(lab.WaitForLines(csv, 5));
    ASSERT_TRUE(lab.UnitCommand("fault none"));
    const ZorctlRun run = lab.Wait();
    ASSERT_EQ(run.exitCode, Done) << run.err;

    const std::vector<std::string> rows = Lines(lab.ReadScratch(csv));
    ASSERT_EQ(rows.size(), 7u) << lab.ReadScratch(csv);
    EXPECT_EQ(rows[0], "time,temperature_degC,humidity_percent,formaldehyde_ppb,status");
    int failed = 0;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const std::vector<std::string> fields = Fields(rows[i]);
        ASSERT_EQ(fields.size(), 5u) << rows[i];
        EXPECT_TRUE(std::regex_match(fields[0], IsoTime)) << rows[i];
        if (fields[4] == "ok") {
            EXPECT_EQ(fields[1] + "," + fields[2] + "," + fields[3], "22.15,45.20,35.0") << rows[i];
        } else {
            EXPECT_EQ(fields[4], "no answer") << rows[i];
            EXPECT_EQ(fields[1] + fields[2] + fields[3], "") << rows[i];
            ++failed;
        }
    }
    EXPECT_GE(failed, 1);
    EXPECT_EQ(Fields(rows[1])[4], "ok");
    EXPECT_EQ(Fields(rows[2])[4], "ok");
    // The console shows the same readings, one line each.
    const std::vector<std::string> shown = Lines(run.out);
    ASSERT_EQ(shown.size(), 6u) << run.out;
    EXPECT_EQ(shown[0], Fields(rows[1])[0] + "  22.15 degC  45.20 %RH  35.0 ppb");
}

TEST_F(ZorctlTest, CtrlCDuringWatchLeavesACompleteFile) {
    const std::string csv = "interrupted.csv";
    ASSERT_TRUE(lab.Start({"watch", Port(), "--interval", "0.1", "--csv", lab.ScratchPath(csv)}));
    ASSERT_TRUE(lab.WaitForLines(csv, 5));
    lab.Interrupt();
    const ZorctlRun run = lab.Wait();
    EXPECT_EQ(run.exitCode, Done) << run.err;
    EXPECT_NE(run.err.find("stopped by Ctrl-C"), std::string::npos) << run.err;

    const std::string text = lab.ReadScratch(csv);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n') << "the last row is whole";
    const std::vector<std::string> rows = Lines(text);
    ASSERT_GE(rows.size(), 5u);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        ASSERT_EQ(Fields(rows[i]).size(), 5u) << rows[i];
        EXPECT_NE(Fields(rows[i])[4], "") << rows[i];
    }
    // Every row was printed too, and every printed reading is in the file.
    EXPECT_EQ(Lines(run.out).size(), rows.size() - 1);
}

// The adapter pulled out while watching, and put back: the rows in between
// say so, the same port name is opened again once per interval, and the
// readings go on from the unit as it is now. The count leaves room for each
// phase to take a few seconds.
TEST_F(ZorctlTest, WatchTellsALostPortAndReadsOnWhenItIsBack) {
    const std::string csv = "pulled.csv";
    ASSERT_TRUE(lab.Start(
        {"watch", Port(), "--interval", "0.2", "--count", "40", "--csv", lab.ScratchPath(csv)}));
    ASSERT_TRUE(lab.WaitForLines(csv, 3)); // header and two readings
    ASSERT_TRUE(lab.UnitCommand("unplug"));
    ASSERT_TRUE(lab.UnitCommand("set temperature 2500"));
    ASSERT_TRUE(Eventually([&] { return Count(lab.ReadScratch(csv), ",port lost\n") >= 3; }))
        << lab.ReadScratch(csv);
    ASSERT_TRUE(lab.UnitCommand("plug"));
    const ZorctlRun run = lab.Wait();
    EXPECT_EQ(run.exitCode, Done) << run.err;

    // Readings before the pull, rows of the lost port, readings after it, in
    // this order and nothing else.
    const std::vector<std::string> rows = Lines(lab.ReadScratch(csv));
    std::string phases;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const std::vector<std::string> fields = Fields(rows[i]);
        ASSERT_EQ(fields.size(), 5u) << rows[i];
        const std::string values = fields[1] + "," + fields[2] + "," + fields[3];
        if (fields[4] == "port lost" && values == ",,") {
            phases += 'L';
        } else if (fields[4] == "ok" && values == "22.15,45.20,35.0") {
            phases += 'B';
        } else if (fields[4] == "ok" && values == "25.00,45.20,35.0") {
            phases += 'A';
        } else {
            ADD_FAILURE() << "unexpected row " << i << ": " << rows[i] << "\n"
                          << lab.ReadScratch(csv);
        }
    }
    EXPECT_TRUE(std::regex_match(phases, std::regex("B+L{3,}A+"))) << phases;
    EXPECT_EQ(Count(run.err, "port " + Port() + " lost"), 1) << run.err;
    EXPECT_EQ(Count(run.err, "port " + Port() + " is back"), 1) << run.err;
}

#ifndef _WIN32
// A minute between readings: an adapter pulled out meanwhile is let go of
// at once (on Linux an adapter plugged back while its old device is still
// held open comes back under another name), not at the next reading. Linux
// only: under Wine a COM port on a hung-up pty shows the loss to a transfer
// only, not to the driver's status call that tells a removed adapter on
// Windows.
TEST_F(ZorctlTest, WatchLetsGoOfALostPortBetweenReadings) {
    ASSERT_TRUE(lab.Start({"watch", Port(), "--interval", "60"}));
    ASSERT_TRUE(Eventually([&] { return !lab.ReadScratch("stdout.txt").empty(); }));
    ASSERT_TRUE(lab.UnitCommand("unplug"));
    const Clock::time_point pulled = Clock::now();
    const bool letGo = Eventually(
        [&] { return Count(lab.ReadScratch("stderr.txt"), "port " + Port() + " lost") == 1; });
    const double seconds = SecondsSince(pulled);
    lab.Interrupt();
    const ZorctlRun run = lab.Wait();
    ASSERT_TRUE(letGo) << run.err;
    // Within a second of the loss; the bound leaves a loaded machine room,
    // and is far below the interval at which the next reading would see it.
    EXPECT_LT(seconds, 10.0);
    EXPECT_EQ(Lines(run.out).size(), 1u) << run.out;
}
#endif

// A device plugged in under the port's name is read only once it is the
// unit watched: a ZOR unit with the serial number read at the start. Until
// then its rows say what it is, and standard error says so once.
TEST_F(ZorctlTest, WatchReadsOnOnlyFromTheUnitItWatched) {
    struct Case {
        const char* otherDevice; // what is plugged in under the port's name
        const char* backAgain;   // what makes it the unit watched again
        const char* status;
    };
    const Case cases[] = {
        {"set serial 99", "set serial 65538", "another unit (serial number 99)"},
        {"identity ABC", "identity ZOR", "not a ZOR unit"},
    };
    for (const Case& c : cases) {
        const std::string csv = "swapped.csv";
        ASSERT_TRUE(
            lab.Start({"watch", Port(), "--interval", "0.2", "--csv", lab.ScratchPath(csv)}));
        ASSERT_TRUE(lab.WaitForLines(csv, 3)) << c.status; // header and two readings
        ASSERT_TRUE(lab.UnitCommand("unplug"));
        ASSERT_TRUE(lab.UnitCommand(c.otherDevice));
        ASSERT_TRUE(lab.UnitCommand("set temperature 2500"));
        ASSERT_TRUE(lab.UnitCommand("plug"));
        const std::string otherRow = std::string(",,,") + c.status + "\n";
        ASSERT_TRUE(Eventually([&] { return Count(lab.ReadScratch(csv), otherRow) >= 2; }))
            << lab.ReadScratch(csv);
        ASSERT_TRUE(lab.UnitCommand(c.backAgain));
        const bool readsOn =
            Eventually([&] { return Count(lab.ReadScratch(csv), ",25.00,45.20,35.0,ok\n") >= 1; });
        lab.Interrupt();
        const ZorctlRun run = lab.Wait();
        ASSERT_TRUE(readsOn) << lab.ReadScratch(csv);
        EXPECT_EQ(run.exitCode, Done) << run.err;

        // Readings before, rows of the lost port (as many as the pull took
        // intervals), rows of the other device, readings of the unit again.
        std::string phases;
        for (const std::string& row : Lines(lab.ReadScratch(csv))) {
            const std::vector<std::string> fields = Fields(row);
            ASSERT_EQ(fields.size(), 5u) << row;
            const std::string values = fields[1] + "," + fields[2] + "," + fields[3];
            if (fields[4] == "status") {
                continue;
            }
            phases += fields[4] == "port lost" && values == ",,"          ? 'L'
                      : fields[4] == c.status && values == ",,"           ? 'O'
                      : fields[4] == "ok" && values == "22.15,45.20,35.0" ? 'B'
                      : fields[4] == "ok" && values == "25.00,45.20,35.0" ? 'A'
                                                                          : '?';
        }
        EXPECT_TRUE(std::regex_match(phases, std::regex("B+L*O{2,}A+"))) << phases;
        EXPECT_EQ(Count(run.err, std::string("the device there is ") + c.status), 1) << run.err;
        EXPECT_EQ(Count(run.err, "is back; reading on"), 1) << run.err;
        ASSERT_TRUE(lab.UnitCommand("reset"));
    }
}

TEST_F(ZorctlTest, AFileThatCannotBeWrittenStopsWatchBeforeTheLineIsUsed) {
    for (const std::string& path :
         {lab.FullDevicePath(), lab.ScratchPath("no-such-folder") + "/watch.csv"}) {
        const ZorctlRun run = Zorctl({"watch", Port(), "--count", "2", "--csv", path});
        EXPECT_EQ(run.exitCode, OutputFailed) << path;
        EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
        EXPECT_NE(run.err.find(path), std::string::npos) << run.err;
    }
    EXPECT_EQ(Requests(), 0);
}

// Last night's log survives tonight's run: zorctl's own file gets the new
// rows after its own, an empty one gets the header.
TEST_F(ZorctlTest, WatchAppendsToItsOwnFile) {
    const std::string lastNight =
        CsvHeaderRow + "2026-12-11T17:30:00.123+01:00,22.15,45.20,35.0,ok\n";
    for (const std::string& before : {lastNight, std::string()}) {
        const std::string path = ScratchFile("appended.csv", before);
        const ZorctlRun run =
            Zorctl({"watch", Port(), "--interval", "0.001", "--count", "3", "--csv", path});
        ASSERT_EQ(run.exitCode, Done) << run.err;
        const std::string text = lab.ReadScratch("appended.csv");
        const std::string kept = before.empty() ? CsvHeaderRow : before;
        ASSERT_EQ(text.substr(0, kept.size()), kept);
        const std::vector<std::string> added = Lines(text.substr(kept.size()));
        ASSERT_EQ(added.size(), 3u) << text;
        for (const std::string& row : added) {
            EXPECT_EQ(Fields(row).size(), 5u) << row;
            EXPECT_EQ(Fields(row)[4], "ok") << row;
        }
        EXPECT_EQ(Lines(run.out).size(), 3u) << run.out;
    }
    // A mistyped address reaches no unit: the log stays as it was.
    const std::string path = ScratchFile("appended.csv", lastNight);
    const ZorctlRun wrong = Zorctl({"watch", Port(), "--address", "2", "--csv", path});
    EXPECT_EQ(wrong.exitCode, NoAnswer) << wrong.err;
    EXPECT_EQ(lab.ReadScratch("appended.csv"), lastNight);
}

// Anything else is refused before the line is touched, and left as it was.
TEST_F(ZorctlTest, WatchRefusesAFileThatIsNotItsOwnAndLeavesItAlone) {
    const std::string cases[] = {
        "Quarterly figures\n1,2,3\n",
        "time,temperature_degC\n",
        CsvHeaderRow + "2026-12-11T17:30:00.123+01:00,22.",
    };
    for (const std::string& before : cases) {
        const std::string path = ScratchFile("foreign.csv", before);
        const ZorctlRun run = Zorctl({"watch", Port(), "--count", "2", "--csv", path});
        EXPECT_EQ(run.exitCode, OutputFailed) << before;
        EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
        EXPECT_NE(run.err.find("left untouched"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(lab.ReadScratch("foreign.csv"), before);
    }
    EXPECT_EQ(Requests(), 0);
}

// A full disk in the middle of a row: the row is taken back, so the file
// ends with the last whole row, and watch ends with the output code.
TEST_F(ZorctlTest, ARowThatDoesNotFitIsTakenBack) {
    const std::string path = lab.ScratchPath("full.csv");
    // The header, two rows of about 50 bytes, and part of a third.
    constexpr long Limit = 190;
    const ZorctlRun run = lab.RunWithFileSizeLimit(
        {"watch", Port(), "--interval", "0.001", "--count", "10", "--csv", path}, Limit);
    EXPECT_EQ(run.exitCode, OutputFailed) << run.err;
    EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_NE(run.err.find("taken back"), std::string::npos) << run.err;
    const std::string text = lab.ReadScratch("full.csv");
    ASSERT_GT(text.size(), CsvHeaderRow.size());
    EXPECT_LT(text.size(), static_cast<std::size_t>(Limit));
    EXPECT_EQ(text.back(), '\n') << text;
    const std::vector<std::string> rows = Lines(text);
    EXPECT_EQ(rows[0] + "\n", CsvHeaderRow);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        EXPECT_EQ(Fields(rows[i]).size(), 5u) << rows[i];
    }
    // Every row in the file was shown, and no other.
    EXPECT_EQ(Lines(run.out).size(), rows.size() - 1);
}

#ifndef _WIN32
// A log rotated under a running watch, then a full disk: the row that does
// not fit is taken back in the file watch writes to, as it is now. Copied
// and truncated, the file is shorter than the rows watch wrote to it;
// moved away and created anew, watch writes on to the moved file, and the
// new one is not watch's to cut.
TEST_F(ZorctlTest, ARowThatDoesNotFitIsTakenBackInARotatedLog) {
    struct Case {
        const char* rotation;
        const char* written; // the file watch's rows went to
    };
    const Case cases[] = {{"copy and truncate", "night.csv"}, {"move and create", "night.csv.1"}};
    for (const Case& c : cases) {
        const std::string path = lab.ScratchPath("night.csv");
        const std::string moved = lab.ScratchPath("night.csv.1");
        // Rows are 50 bytes and the header 63: the limit cuts a row in either
        // file (the truncated one holds 8 rows and 20 bytes of a ninth, the
        // moved one the header, 7 rows and 7 bytes of an eighth).
        constexpr long Limit = 420;
        ASSERT_TRUE(lab.StartWithFileSizeLimit(
            {"watch", Port(), "--interval", "0.3", "--count", "100", "--csv", path}, Limit));
        ASSERT_TRUE(lab.WaitForLines("night.csv", 3)) << c.rotation; // header and two rows
        if (std::string(c.rotation) == "copy and truncate") {
            std::filesystem::resize_file(path, 0);
        } else {
            std::filesystem::rename(path, moved);
            std::ofstream created(path, std::ios::binary);
        }
        const ZorctlRun run = lab.Wait();
        EXPECT_EQ(run.exitCode, OutputFailed) << c.rotation << "\n" << run.err;
        EXPECT_NE(run.err.find("taken back"), std::string::npos) << run.err;

        const std::string text = lab.ReadScratch(c.written);
        ASSERT_FALSE(text.empty()) << c.rotation;
        EXPECT_EQ(text.find('\0'), std::string::npos) << c.rotation << ": padded with zero bytes";
        EXPECT_EQ(text.back(), '\n') << c.rotation << "\n" << text;
        for (const std::string& row : Lines(text)) {
            EXPECT_EQ(Fields(row).size(), 5u) << c.rotation << ": " << row;
        }
        if (std::string(c.rotation) == "move and create") {
            EXPECT_EQ(lab.ReadScratch("night.csv"), "") << "the new file is left as it was made";
        }
    }
}
#endif

// ---------------------------------------------------------------------------
// bus

TEST_F(ZorctlTest, BusShowsTheStoredSettings) {
    const ZorctlRun run = Zorctl({"bus", Port()});
    ASSERT_EQ(run.exitCode, Done) << run.err;
    EXPECT_EQ(run.out, "stored: address 1, 19200 baud, even parity\n");
    EXPECT_EQ(Writes(), 0);
}

TEST_F(ZorctlTest, BusStoresRestartsAndVerifiesAtTheNewSettings) {
    const ZorctlRun run = Zorctl({"bus", Port(), "--set-address", "17", "--set-baud", "9600",
                                  "--set-parity", "odd", "--restart", "--verify"});
    ASSERT_EQ(run.exitCode, Done) << run.err;
    EXPECT_EQ(run.out, "stored: address 17, 9600 baud, odd parity\n"
                       "restart sent\n"
                       "verified: the ZOR unit answers at address 17, 9600 baud, odd parity\n");
    EXPECT_EQ(Restarts(), 1);
    EXPECT_EQ(lab.UnitValue("line"), "9600 O");
    EXPECT_EQ(lab.UnitNumber("address"), 17);
    // The old line reaches nobody now; the new one does.
    EXPECT_EQ(Zorctl({"info", Port()}).exitCode, NoAnswer);
    EXPECT_EQ(
        Zorctl({"info", Port(), "--address", "17", "--baud", "9600", "--parity", "odd"}).exitCode,
        Done);
}

// A site's unit on the bench, from the factory settings to its plan, and
// the audit of it where it was put (more cases: tests/zorctl/site).
TEST_F(ZorctlTest, CommissionTakesAFactoryUnitToItsPlanAndTheAuditFindsItThere) {
    const std::string plan = ScratchFile("site.csv", "name;serial;address;baud;parity;"
                                                     "temperature_correction\n"
                                                     "T-201;65538;17;9600;odd;-0,5\n");
    lab.ScratchPath("site.results.jsonl"); // an earlier run's results removed
    const ZorctlRun run = Zorctl({"commission", Port(), plan, "--once", "--operator", "jan"});
    ASSERT_EQ(run.exitCode, Done) << run.err;
    EXPECT_EQ(run.out, "PASS T-201 serial 65538: address 17, 9600 baud, odd parity\n");
    EXPECT_EQ(Restarts(), 1);
    EXPECT_EQ(lab.UnitValue("line"), "9600 O");
    EXPECT_EQ(lab.UnitNumber("address"), 17);
    EXPECT_EQ(lab.UnitNumber("tcorr"), -50);
    const nlohmann::json record = nlohmann::json::parse(lab.ReadScratch("site.results.jsonl"));
    EXPECT_EQ(record["result"], "pass");
    EXPECT_EQ(record["operator"], "jan");
    EXPECT_EQ(record["left"]["baud"], 9600);

    const long writes = Writes();
    const ZorctlRun audit = Zorctl({"audit", Port(), plan});
    EXPECT_EQ(audit.exitCode, Done) << audit.err;
    EXPECT_EQ(audit.out, "OK T-201 serial 65538 at address 17, 9600 baud, odd parity\n");
    EXPECT_EQ(Writes(), writes);
}

// A record that does not fit on the disk is taken back: the results file
// holds whole records only, the unit's line is still told, and the code
// says the file was not written.
TEST_F(ZorctlTest, CommissionTakesBackARecordThatDoesNotFit) {
    const std::string plan = ScratchFile("site.csv", "name,serial,address\nT-201,65538,17\n");
    const std::string earlier =
        R"({"time":"2026-12-13T08:00:00Z","result":"fail","reason":"no answer to the address )"
        R"(write","name":"T-201","line":null,"location":null,"operator":"jan","zorctl":"1.01",)"
        R"("port":"COM11","serial":65538,"firmware":"1.12","found":{"address":1,"baud":19200,)"
        R"("parity":"even"},"left":null,"corrections_written":{"temperature_degC":null,)"
        R"("humidity_percent":null},"corrections_read":null,"reading":null})"
        "\n";
    ScratchFile("site.results.jsonl", earlier);
    const ZorctlRun run = lab.RunWithFileSizeLimit({"commission", Port(), plan, "--once"},
                                                   static_cast<long>(earlier.size()) + 100);
    EXPECT_EQ(run.exitCode, OutputFailed) << run.err;
    EXPECT_EQ(run.out, "PASS T-201 serial 65538: address 17, 19200 baud, even parity\n");
    EXPECT_NE(run.err.find("the unfinished record was taken back"), std::string::npos) << run.err;
    EXPECT_EQ(lab.ReadScratch("site.results.jsonl"), earlier);
}

TEST_F(ZorctlTest, BusWithoutRestartOnlyStores) {
    const ZorctlRun run = Zorctl({"bus", Port(), "--set-address", "9"});
    ASSERT_EQ(run.exitCode, Done) << run.err;
    EXPECT_EQ(run.out, "stored: address 9, 19200 baud, even parity (in force after a restart)\n");
    EXPECT_EQ(lab.UnitNumber("stored_address"), 9);
    EXPECT_EQ(lab.UnitNumber("address"), 1);
    EXPECT_EQ(Restarts(), 0);
}

// A unit that restarts before its echo goes out: --verify still finds it.
TEST_F(ZorctlTest, BusVerifiesARestartWhoseEchoNeverCame) {
    ASSERT_TRUE(lab.UnitCommand("fault mute 6"));
    const ZorctlRun unverified = Zorctl({"bus", Port(), "--restart"});
    EXPECT_EQ(unverified.exitCode, NoAnswer) << unverified.err;
    EXPECT_EQ(Restarts(), 1);
    // The restart silence ends before the next command begins.
    ASSERT_TRUE(WaitForUnit([this] { return lab.UnitNumber("restarting") == 0; }));
    const ZorctlRun run = Zorctl({"bus", Port(), "--restart", "--verify"});
    ASSERT_EQ(run.exitCode, Done) << run.err;
    EXPECT_EQ(run.out, "stored: address 1, 19200 baud, even parity\n"
                       "restart sent; no echo came, verifying anyway\n"
                       "verified: the ZOR unit answers at address 1, 19200 baud, even parity\n");
    EXPECT_EQ(Restarts(), 2);
}

// A unit that confirms a write and ignores it is not verified, and is not
// restarted into settings nobody asked for.
TEST_F(ZorctlTest, BusTellsAUnitThatDidNotKeepTheSettings) {
    ASSERT_TRUE(lab.UnitCommand("fault forget"));
    const ZorctlRun run = Zorctl(
        {"bus", Port(), "--set-address", "17", "--set-parity", "odd", "--restart", "--verify"});
    EXPECT_EQ(run.exitCode, NotKept) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "zorctl: the unit confirmed the writes but stores address 1, 19200 baud, "
                       "even parity, not address 17, odd parity; no restart sent\n");
    EXPECT_EQ(lab.UnitNumber("stored_address"), 1);
    EXPECT_EQ(Requests(), 4) << "identity, two writes, the bus settings read";
}

// A unit that comes back from its restart with other settings than it
// stored: here parity none where even was stored, which a pty cannot tell
// apart on the line, so the unit still answers where it is verified.
TEST_F(ZorctlTest, BusVerifyComparesTheSettingsAfterTheRestart) {
    // Long enough a silence to change the unit within it, well below the
    // 5 s that --verify waits.
    ASSERT_TRUE(lab.UnitCommand("restart-silence 2000"));
    ASSERT_TRUE(lab.Start({"bus", Port(), "--restart", "--verify"}));
    ASSERT_TRUE(WaitForUnit([this] { return Restarts() == 1; }));
    ASSERT_TRUE(lab.UnitCommand("set parity 0"));
    const ZorctlRun run = lab.Wait();
    EXPECT_EQ(run.exitCode, NotKept) << run.err;
    EXPECT_EQ(run.err, "zorctl: not verified: the unit answers at address 1, 19200 baud, even "
                       "parity but stores address 1, 19200 baud, none parity after its restart\n");
}

#ifndef _WIN32
// The adapter goes just as the restart is written: nothing went out, so no
// restart is told as sent, and --verify has nothing to verify.
TEST_F(ZorctlTest, BusTellsNoRestartWhereNoneWentOut) {
    ZorctlRun run;
    {
        const FaultyAdapter adapter("gone-before-restart");
        run = Zorctl({"bus", Port(), "--restart", "--verify"});
    }
    EXPECT_EQ(run.exitCode, PortNotOpened) << run.err;
    EXPECT_EQ(run.out, "stored: address 1, 19200 baud, even parity\n");
    EXPECT_EQ(run.err,
              "zorctl: port " + Port() + " lost: its device has gone (adapter pulled out?)\n");
    EXPECT_EQ(Restarts(), 0);
}
#endif

// ---------------------------------------------------------------------------
// a port lost in the middle of a command

// Every command but watch ends at once when the adapter is pulled out while it
// works: one line, exit 3. The unit answers slowly here (at 1200 baud, each
// reply 250 ms late), so the pull comes in the middle of the command.
struct LostCase {
    const char* name;
    std::vector<std::string> arguments; // after the port
    long requestsBeforePull;
};

class PortLostMidway : public ZorctlTest, public ::testing::WithParamInterface<LostCase> {
protected:
    static constexpr std::chrono::milliseconds ReplyDelay{250};
};

TEST_P(PortLostMidway, EndsAtOnceWithOneLine) {
    ASSERT_TRUE(lab.UnitCommand("set baud 0"));
    ASSERT_TRUE(lab.UnitCommand("fault delay " + std::to_string(ReplyDelay.count())));
    std::vector<std::string> arguments = {GetParam().arguments[0], Port()};
    arguments.insert(arguments.end(), GetParam().arguments.begin() + 1, GetParam().arguments.end());
    ASSERT_TRUE(lab.Start(arguments));
    ASSERT_TRUE(Eventually([&] { return Requests() >= GetParam().requestsBeforePull; }));
    ASSERT_TRUE(lab.UnitCommand("unplug"));
    const Clock::time_point pulled = Clock::now();
    const ZorctlRun run = lab.Wait();
    const double seconds = SecondsSince(pulled);
    EXPECT_EQ(run.exitCode, PortNotOpened) << run.out << run.err;
    EXPECT_EQ(Count(run.err, "zorctl: port " + Port() + " lost: its device has gone"), 1)
        << run.err;
    EXPECT_EQ(Count(run.err, "zorctl: "), 1) << run.err;
    // A zorctl that ends at once does so within milliseconds of the pull,
    // and 5 s leaves Wine's end of the process a loaded machine's worth of
    // room. One that waited for a quiet line on the dead port after each
    // failed exchange (up to four reply time-outs, 1.6 s at 1200 baud) takes
    // longer with info's four exchanges still to go, and the scan's probes
    // (hundreds to go at 1200 baud) far longer.
    EXPECT_LT(seconds, 5.0);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, PortLostMidway,
    ::testing::Values(
        LostCase{"Info", {"info", "--baud", "1200"}, 2},
        LostCase{
            "Correct", {"correct", "--baud", "1200", "--temperature", "0.5", "--humidity", "1"}, 1},
        LostCase{"Bus", {"bus", "--baud", "1200", "--set-address", "9"}, 1},
        LostCase{"Scan", {"scan", "--baud", "1200", "--all"}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A read that failed before the pull is not told beside the loss: the loss
// is the one line and the code. The unit gives no answer to holding-register
// reads: the bus settings (info's fourth request) fail with the port still
// there, and the pull comes while info waits for the corrections (its
// sixth), at 1200 baud, where the wait is long.
TEST_F(ZorctlTest, InfoTellsALossAfterAFailedReadAsTheLossAlone) {
    ASSERT_TRUE(lab.UnitCommand("set baud 0"));
    ASSERT_TRUE(lab.UnitCommand("fault mute 3"));
    ASSERT_TRUE(lab.Start({"info", Port(), "--baud", "1200"}));
    ASSERT_TRUE(Eventually([&] { return Requests() >= 6; }));
    ASSERT_TRUE(lab.UnitCommand("unplug"));
    const ZorctlRun run = lab.Wait();
    EXPECT_EQ(run.exitCode, PortNotOpened) << run.err;
    EXPECT_EQ(run.err,
              "zorctl: port " + Port() + " lost: its device has gone (adapter pulled out?)\n");
    EXPECT_EQ(run.out, "");
}

// The restart's silence is where a pulled adapter used to keep --verify
// spinning on the dead port for its whole 5 s. The pull comes once the unit,
// silent, has heard the first request of the verification: zorctl has read
// the restart's echo by then (pulled any sooner, a zorctl that had not yet
// read it would lose it with the line).
TEST_F(ZorctlTest, BusVerifyEndsAtOnceWhenThePortIsLostDuringTheRestart) {
    ASSERT_TRUE(lab.UnitCommand("restart-silence 20000"));
    const long ignored = lab.UnitNumber("ignored");
    ASSERT_TRUE(lab.Start({"bus", Port(), "--restart", "--verify"}));
    ASSERT_TRUE(Eventually([&] { return lab.UnitNumber("ignored") > ignored; }));
    ASSERT_EQ(Restarts(), 1);
    ASSERT_TRUE(lab.UnitCommand("unplug"));
    const Clock::time_point pulled = Clock::now();
    const ZorctlRun run = lab.Wait();
    const double seconds = SecondsSince(pulled);
    EXPECT_EQ(run.exitCode, PortNotOpened) << run.out << run.err;
    EXPECT_EQ(run.out, "stored: address 1, 19200 baud, even parity\nrestart sent\n");
    EXPECT_EQ(Count(run.err, "zorctl: port " + Port() + " lost: its device has gone"), 1)
        << run.err;
    // Verifying waits up to 5 s from the restart, which came before the pull
    // by no more than the first request of the verification and the few tens
    // of milliseconds this test takes to see it and unplug: a zorctl that
    // waited it out on the dead port takes over 4.9 s here. One that ends at
    // once is left 4 s for Wine to end its process on a loaded machine.
    EXPECT_LT(seconds, 4.0);
}

// ---------------------------------------------------------------------------
// scan

// What a unit that keeps its stored settings is told to be configured with.
std::string Configure(const std::string& line) {
    return "  configure: " + line + ", now and after the unit's next restart\n";
}

class ZorctlScanTest : public ZorctlTest {
protected:
    void SetUp() override {
        ZorctlTest::SetUp();
        ignoredBefore = lab.UnitNumber("ignored");
        badFramesBefore = lab.UnitNumber("bad_frames");
    }

    // Requests for other addresses, and (the unit hears only its own line)
    // requests made at another rate or parity.
    long Ignored() const { return lab.UnitNumber("ignored") - ignoredBefore; }
    long OtherLine() const { return lab.UnitNumber("bad_frames") - badFramesBefore; }

    long ignoredBefore = 0;
    long badFramesBefore = 0;
};

// The unit as it leaves the factory is found at the first pass: nothing
// goes out at another line, and the unit hears the probe, its confirmation
// and the reads of its serial number and stored settings. (The first probe
// comes first: see the trace of a scan. How many probes go out before the
// reply is read is the scheduler's to decide, as the design allows, so it
// is not counted here.)
TEST_F(ZorctlScanTest, TriesTheFactorySettingsFirst) {
    const ZorctlRun run = Zorctl({"scan", Port(), "--baud", "all", "--parity", "all"});
    ASSERT_EQ(run.exitCode, Done) << run.err;
    EXPECT_EQ(run.out, "found: address 1, 19200 baud, even parity; serial number 65538\n" +
                           Configure("address 1, 19200 baud, even parity"));
    EXPECT_GE(Requests(), 4);
    EXPECT_EQ(OtherLine(), 0);
}

// 19200 at every parity (even, none, odd, mark), then 9600 at even and none,
// then 9600 odd: 6 probes at lines the unit does not hear. One address, so
// that each probe is a pass of its own, apart from the others by the wait
// for a late reply: on a pty the unit tells frames apart only by when it
// reads them, and may take two probes read at once for one damaged frame.
TEST_F(ZorctlScanTest, GoesThroughTheCommonRatesAndParitiesFirst) {
    for (const char* command : {"set address 17", "set baud 3", "set parity 1"}) {
        ASSERT_TRUE(lab.UnitCommand(command)) << command;
    }
    const ZorctlRun run =
        Zorctl({"scan", Port(), "--addresses", "17", "--baud", "all", "--parity", "all"});
    ASSERT_EQ(run.exitCode, Done) << run.err;
    EXPECT_EQ(run.out, "found: address 17, 9600 baud, odd parity; serial number 65538\n" +
                           Configure("address 17, 9600 baud, odd parity"));
    EXPECT_EQ(OtherLine(), 6);
}

// A unit that answers 60 ms late, while later probes are already out, is
// found all the same, as is one found by a probe at a time (--careful).
// The fast scan has sent the probe after it before the reply came; the
// careful one never sends a probe while a reply may still come. (Few
// probes back to back here and below: on a pty the unit tells frames apart
// only by when it reads them, and on a loaded machine it now and then reads
// two probes 9 ms apart at once, as one damaged frame.)
TEST_F(ZorctlScanTest, FindsASlowUnitProbingFastOrCarefully) {
    struct Case {
        bool careful;
        long ignored; // probes to address 3
    };
    for (const Case c : {Case{false, 1}, Case{true, 0}}) {
        ASSERT_TRUE(lab.UnitCommand("reset"));
        for (const char* command : {"set address 2", "fault delay 60"}) {
            ASSERT_TRUE(lab.UnitCommand(command)) << command;
        }
        const long ignored = lab.UnitNumber("ignored");
        std::vector<std::string> arguments = {"scan", Port(), "--addresses", "2-3"};
        if (c.careful) {
            arguments.push_back("--careful");
        }
        const ZorctlRun run = Zorctl(arguments);
        ASSERT_EQ(run.exitCode, Done) << c.careful << run.err;
        EXPECT_EQ(run.out, "found: address 2, 19200 baud, even parity; serial number 65538\n" +
                               Configure("address 2, 19200 baud, even parity"))
            << c.careful;
        EXPECT_EQ(lab.UnitNumber("ignored") - ignored, c.ignored) << c.careful;
    }
}

// The slow unit among more addresses at every line: 9600 odd, address 17.
TEST_F(ZorctlScanTest, FindsASlowUnitAtItsOwnLine) {
    for (const char* command : {"set address 17", "set baud 3", "set parity 1", "fault delay 60"}) {
        ASSERT_TRUE(lab.UnitCommand(command)) << command;
    }
    const ZorctlRun run =
        Zorctl({"scan", Port(), "--addresses", "10-20", "--baud", "all", "--parity", "all"});
    ASSERT_EQ(run.exitCode, Done) << run.err;
    EXPECT_EQ(run.out, "found: address 17, 9600 baud, odd parity; serial number 65538\n" +
                           Configure("address 17, 9600 baud, odd parity"));
}

// A sound reply names its unit: the scan asks that address again. Bytes
// that are no sound reply (here noise before it, as a collision leaves)
// send it back over every recent address, each asked with full time-outs.
TEST_F(ZorctlScanTest, GoesBackOverTheRecentAddressesWhenItHearsGarbage) {
    struct Case {
        const char* fault;
        long ignored; // address 16: probed, and probed again when gone back over
    };
    for (const Case& c : {Case{"fault none", 1}, Case{"once garbage 4", 2}}) {
        ASSERT_TRUE(lab.UnitCommand("reset"));
        ASSERT_TRUE(lab.UnitCommand("set address 17"));
        ASSERT_TRUE(lab.UnitCommand(c.fault));
        const long ignored = lab.UnitNumber("ignored");
        const long requests = lab.UnitNumber("requests");
        const ZorctlRun run = Zorctl({"scan", Port(), "--addresses", "16-17"});
        ASSERT_EQ(run.exitCode, Done) << c.fault << run.err;
        EXPECT_EQ(run.out, "found: address 17, 19200 baud, even parity; serial number 65538\n" +
                               Configure("address 17, 19200 baud, even parity"))
            << c.fault;
        EXPECT_EQ(lab.UnitNumber("ignored") - ignored, c.ignored) << c.fault;
        // The probe, the confirmation, the serial number, the stored settings.
        EXPECT_EQ(lab.UnitNumber("requests") - requests, 4) << c.fault;
    }
}

// On a half-duplex line paced as a real one, the reply of a unit with a
// 60 ms turnaround comes while a later probe is on the wire: both are
// garbled. The scan hears garbage, goes back over the recent addresses with
// full time-outs and finds the unit. At 1200 baud a probe's request (73 ms)
// and the reply (119 ms) are long enough for them to meet even when the
// machine is slow to send a probe.
TEST_F(ZorctlScanTest, FindsASlowUnitWhoseReplyCollidesWithALaterProbe) {
    ASSERT_TRUE(lab.PacedUnitCommand("reset"));
    for (const char* command : {"set address 17", "set baud 0", "set parity 1", "turnaround 60"}) {
        ASSERT_TRUE(lab.PacedUnitCommand(command)) << command;
    }
    const long badFrames = lab.PacedUnitNumber("bad_frames");
    const ZorctlRun run = Zorctl(
        {"scan", lab.PacedUnitPort(), "--addresses", "15-20", "--baud", "1200", "--parity", "odd"});
    ASSERT_EQ(run.exitCode, Done) << run.err;
    EXPECT_EQ(run.out, "found: address 17, 1200 baud, odd parity; serial number 65538\n" +
                           Configure("address 17, 1200 baud, odd parity"));
    // A probe met the unit's reply on the line.
    EXPECT_GE(lab.PacedUnitNumber("bad_frames") - badFrames, 1);
}

TEST_F(ZorctlScanTest, TellsWhatAUnitStoresForItsNextRestart) {
    ASSERT_TRUE(lab.UnitCommand("set address 3"));
    ASSERT_EQ(Zorctl({"bus", Port(), "--address", "3", "--set-address", "4"}).exitCode, Done);
    const ZorctlRun run = Zorctl({"scan", Port(), "--addresses", "3", "--all"});
    ASSERT_EQ(run.exitCode, Done) << run.err;
    EXPECT_EQ(run.out, "found: address 3, 19200 baud, even parity; serial number 65538\n"
                       "  configure now: address 3, 19200 baud, even parity; after the unit's "
                       "next restart: address 4, 19200 baud, even parity (stored, not yet in "
                       "use)\n");
}

// The lab's line is a pseudo-terminal: it carries no parity, so a unit set
// to none answers an even request and one set to even a request without
// parity. The scan says so and names the stored parity, which reaches the
// unit now and after a restart.
TEST_F(ZorctlScanTest, WhereTheLineDoesNotTellParitiesApartNamesTheStoredOne) {
    struct Case {
        const char* unitParity;
        const char* scanned;
        const char* answered;
        const char* stored;
    };
    const Case cases[] = {{"set parity 0", "all", "even", "none"},
                          {"set parity 2", "none,odd", "none", "even"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(lab.UnitCommand("reset"));
        ASSERT_TRUE(lab.UnitCommand(c.unitParity));
        const ZorctlRun run = Zorctl({"scan", Port(), "--addresses", "1", "--parity", c.scanned});
        ASSERT_EQ(run.exitCode, Done) << c.scanned << run.err;
        const std::string answered = c.answered;
        const std::string stored = c.stored;
        EXPECT_EQ(run.out, "found: address 1, 19200 baud, " + answered +
                               " parity; serial number 65538\n"
                               "  note: the unit answers at " +
                               answered + " and at " + stored +
                               " parity alike; this line does not tell them apart (a "
                               "pseudo-terminal carries no parity, some units ignore parity "
                               "errors), so its stored " +
                               stored + " parity is the one to set\n" +
                               Configure("address 1, 19200 baud, " + stored + " parity"))
            << c.scanned;
    }
}

// A device of another kind at address 6 refuses the identity read: it is
// told, and the scan goes on to the last address.
TEST_F(ZorctlScanTest, TellsOfAModbusUnitThatRefusesTheIdentityReadAndGoesOn) {
    ASSERT_TRUE(lab.StartRefusing(6, 2));
    const ZorctlRun run = Zorctl({"scan", lab.RefusingPort(), "--addresses", "4-9"});
    const std::vector<std::uint8_t> requests = lab.StopRefusing();
    EXPECT_EQ(run.exitCode, NoAnswer);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "zorctl: a Modbus unit at address 6, 19200 baud, even parity refuses the "
                       "identity read (exception 2): not a ZOR unit\n"
                       "zorctl: no ZOR unit answered on " +
                           lab.RefusingPort() + " (6 tries)\n");
    // Asked again with full time-outs once its refusal was heard; every
    // address asked.
    EXPECT_EQ(std::count(requests.begin(), requests.end(), 6), 2);
    for (const std::uint8_t address : {4, 5, 7, 8, 9}) {
        EXPECT_EQ(std::count(requests.begin(), requests.end(), address), 1) << int(address);
    }
}

TEST_F(ZorctlScanTest, WithNoUnitTellsNoAnswer) {
    const ZorctlRun run = Zorctl({"scan", Port(), "--addresses", "2-4"});
    EXPECT_EQ(run.exitCode, NoAnswer);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "zorctl: no ZOR unit answered on " + Port() + " (3 tries)\n");
}

#ifndef _WIN32
// A pass the adapter cannot make is skipped with one line, and the scan goes
// on: the unit at 9600 even, a pass after 19200 mark, is found, probing fast
// or carefully.
TEST_F(ZorctlScanTest, SkipsAPassTheAdapterCannotMakeAndGoesOn) {
    for (const char* command : {"set baud 3", "set parity 2"}) {
        ASSERT_TRUE(lab.UnitCommand(command)) << command;
    }
    for (const char* mode : {"--addresses", "--careful"}) {
        std::vector<std::string> arguments = {"scan",       Port(),     "--baud",
                                              "19200,9600", "--parity", "even,mark"};
        if (std::string(mode) == "--careful") {
            arguments.push_back(mode);
        }
        arguments.insert(arguments.end(), {"--addresses", "1"});
        ZorctlRun run;
        {
            const FaultyAdapter adapter("no-mark-parity");
            run = Zorctl(arguments);
        }
        EXPECT_EQ(run.exitCode, Done) << mode << "\n" << run.err;
        EXPECT_EQ(run.out, "found: address 1, 9600 baud, even parity; serial number 65538\n" +
                               Configure("address 1, 9600 baud, even parity"))
            << mode;
        EXPECT_EQ(run.err, "zorctl: port " + Port() +
                               " does not take 19200 baud, mark parity: 1 tries skipped\n")
            << mode;
    }
}

// Only when no pass at all could be made does the scan end as a port that
// cannot be used.
TEST_F(ZorctlScanTest, AnAdapterThatTakesNoPassIsAPortNotUsable) {
    ZorctlRun run;
    {
        const FaultyAdapter adapter("no-mark-parity");
        run = Zorctl(
            {"scan", Port(), "--baud", "19200,9600", "--parity", "mark", "--addresses", "1-2"});
    }
    EXPECT_EQ(run.exitCode, PortNotOpened);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "zorctl: port " + Port() +
                           " does not take 19200 baud, mark parity: 2 tries skipped\n"
                           "zorctl: port " +
                           Port() +
                           " does not take 9600 baud, mark parity: 2 tries skipped\n"
                           "zorctl: port " +
                           Port() + " took none of the scan's line settings\n");
}
#endif

#ifndef _WIN32
// Ctrl-C in the middle of a long scan: the port is given back with the
// settings it had, not left at the scan's 1200 baud, odd parity (the unit
// shows the line its pty holds).
TEST_F(ZorctlScanTest, CtrlCGivesThePortBackAsItWas) {
    const std::string before = lab.UnitValue("tool_line");
    const std::string scanned = "1200 O";
    ASSERT_NE(before, scanned);
    ASSERT_TRUE(lab.Start({"scan", Port(), "--baud", "1200", "--parity", "odd", "--careful",
                           "--addresses", "1-247"}));
    ASSERT_TRUE(Eventually([&] { return lab.UnitValue("tool_line") == scanned; }));
    lab.Interrupt();
    lab.Wait();
    EXPECT_TRUE(Eventually([&] { return lab.UnitValue("tool_line") == before; }))
        << lab.UnitValue("tool_line") << " where it was " << before;
}
#endif

// ---------------------------------------------------------------------------
// behind USB RS-485 adapters

using Adapter = ZorctlRunner::Adapter;

// The info output below its first line, which names the port.
std::string BelowThePortLine(const std::string& out) {
    const std::size_t end = out.find('\n');
    return end == std::string::npos ? out : out.substr(end + 1);
}

// A paced unit behind an adapter of each kind: one that echoes every
// request, one whose latency timer holds what it receives, one that does
// both. Everything works as it does without the adapter.
class ZorctlBehindAnAdapter : public ZorctlTest, public ::testing::WithParamInterface<Adapter> {
protected:
    void SetUp() override {
        ZorctlTest::SetUp();
        ASSERT_TRUE(UnitCommand("reset"));
    }
    std::string AdapterPort() const { return lab.AdapterPort(GetParam()); }
    bool UnitCommand(const std::string& line) { return lab.AdapterUnitCommand(GetParam(), line); }
    long UnitNumber(const std::string& key) const { return lab.AdapterUnitNumber(GetParam(), key); }
};

TEST_P(ZorctlBehindAnAdapter, ReadsAndWritesAsWithoutIt) {
    const ZorctlRun direct = Zorctl({"info", Port()});
    const ZorctlRun behind = Zorctl({"info", AdapterPort()});
    ASSERT_EQ(behind.exitCode, Done) << behind.err;
    EXPECT_EQ(BelowThePortLine(behind.out), BelowThePortLine(direct.out));
    const long writes = UnitNumber("writes");
    const ZorctlRun correct = Zorctl({"correct", AdapterPort(), "--temperature", "-1.25"});
    ASSERT_EQ(correct.exitCode, Done) << correct.err;
    EXPECT_EQ(UnitNumber("tcorr"), -125);
    EXPECT_EQ(UnitNumber("writes") - writes, 1);
}

// A unit that carries a write out and never answers it (mute 6), and one
// that answers nothing at all: behind an echoing adapter the request's own
// copy comes back all the same, and is no answer.
TEST_P(ZorctlBehindAnAdapter, NoWriteIsConfirmedByAnEchoAlone) {
    ASSERT_TRUE(UnitCommand("fault mute 6"));
    const long writes = UnitNumber("writes");
    const ZorctlRun correct = Zorctl({"correct", AdapterPort(), "--temperature", "2"});
    EXPECT_EQ(correct.exitCode, NoAnswer) << correct.err;
    EXPECT_EQ(correct.out, "");
    EXPECT_NE(correct.err.find("no answer"), std::string::npos) << correct.err;
    EXPECT_EQ(UnitNumber("writes") - writes, 1) << "the write reached the unit";
    const ZorctlRun bus = Zorctl({"bus", AdapterPort(), "--set-address", "5"});
    EXPECT_EQ(bus.exitCode, NoAnswer) << bus.err;
    EXPECT_EQ(bus.out, "");

    ASSERT_TRUE(UnitCommand("fault silent"));
    const ZorctlRun info = Zorctl({"info", AdapterPort()});
    EXPECT_EQ(info.exitCode, NoAnswer) << info.err;
    EXPECT_EQ(info.out, "");
}

// The scan finds the unit at its own address and line (9600 odd among the
// common rates and parities) as it finds the same unit without the adapter.
TEST_P(ZorctlBehindAnAdapter, ScanFindsWhatItFindsWithoutIt) {
    const std::vector<std::string> settings = {"set address 17", "set baud 3", "set parity 1"};
    ASSERT_TRUE(lab.PacedUnitCommand("reset"));
    for (const std::string& command : settings) {
        ASSERT_TRUE(UnitCommand(command)) << command;
        ASSERT_TRUE(lab.PacedUnitCommand(command)) << command;
    }
    // Traced: the requests on the line are the same, and a failure shows them.
    const std::vector<std::string> options = {"--addresses", "15-20",    "--baud", "19200,9600",
                                              "--parity",    "even,odd", "--trace"};
    std::vector<std::string> direct = {"scan", lab.PacedUnitPort()};
    std::vector<std::string> behind = {"scan", AdapterPort()};
    direct.insert(direct.end(), options.begin(), options.end());
    behind.insert(behind.end(), options.begin(), options.end());
    const ZorctlRun without = Zorctl(direct);
    const ZorctlRun with = Zorctl(behind);
    ASSERT_EQ(without.exitCode, Done) << without.err;
    ASSERT_EQ(with.exitCode, Done) << with.err;
    EXPECT_EQ(with.out, "found: address 17, 9600 baud, odd parity; serial number 65538\n" +
                            Configure("address 17, 9600 baud, odd parity"));
    EXPECT_EQ(with.out, without.out);
}

// The unit answers one reading later than the wait (once delay 200) while
// watch reads back to back: the late reply reaches the port, later still
// where the adapter holds it, and is thrown away as the master waits for a
// quiet line; it is never read as the next reading's reply.
TEST_P(ZorctlBehindAnAdapter, ALateReplyIsThrownAwayNotShownAsTheNextReading) {
    const long requests = UnitNumber("requests");
    ASSERT_TRUE(
        lab.Start({"watch", AdapterPort(), "--interval", "0.001", "--count", "40", "--trace"}));
    ASSERT_TRUE(Eventually([&] { return UnitNumber("requests") - requests >= 2; }));
    ASSERT_TRUE(UnitCommand("once delay 200"));
    const ZorctlRun run = lab.Wait();
    ASSERT_EQ(run.exitCode, Done) << run.err;
    const std::vector<std::string> shown = Lines(run.out);
    ASSERT_EQ(shown.size(), 40u) << run.out;
    int failed = 0;
    for (const std::string& line : shown) {
        const bool ok = line.find("  22.15 degC  45.20 %RH  35.0 ppb") != std::string::npos;
        EXPECT_TRUE(ok || line.find("  no answer") != std::string::npos) << line;
        failed += ok ? 0 : 1;
    }
    EXPECT_EQ(failed, 1) << run.out;
    EXPECT_NE(run.err.find("discarded after-failure"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("crc-error 0, cut-short 0, other-request 0, no-reply 1"),
              std::string::npos)
        << run.err;
}

std::string AdapterName(const ::testing::TestParamInfo<Adapter>& info) {
    static const char* const names[] = {"Echoing", "Holding", "EchoingHolding"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Adapters, ZorctlBehindAnAdapter,
                         ::testing::Values(Adapter::Echoing, Adapter::Holding,
                                           Adapter::EchoingHolding),
                         AdapterName);

// DTR and RTS for a converter that needs them: held on, the unit is read as
// before. RTS keyed while sending is the driver's on Windows and the
// kernel's RS-485 mode on Linux; a port that cannot do it (Wine's COM port
// refuses RTS_CONTROL_TOGGLE, as many USB adapters' drivers do, and a pty's
// driver has no RS-485 mode) does not take the line, and nothing is sent.
TEST_F(ZorctlTest, TheConvertersLinesAreSetOnRequest) {
    const ZorctlRun on = Zorctl({"info", Port(), "--dtr", "on", "--rts", "on"});
    EXPECT_EQ(on.exitCode, Done) << on.err;
    const long requests = Requests();
    const ZorctlRun toggle = Zorctl({"info", Port(), "--rts", "toggle"});
    EXPECT_EQ(toggle.exitCode, PortNotOpened);
    EXPECT_EQ(toggle.err, "zorctl: port " + Port() +
                              " did not take the line settings 19200 baud, even parity, RTS "
                              "toggle (the adapter cannot do them)\n");
    EXPECT_EQ(toggle.out, "");
    EXPECT_EQ(Requests(), requests);
    const ZorctlRun wrong = Zorctl({"info", Port(), "--rts", "half"});
    EXPECT_EQ(wrong.exitCode, Usage);
    EXPECT_EQ(wrong.err, "zorctl: --rts: \"half\" is not on, off or toggle\n");
}

// ---------------------------------------------------------------------------
// --trace

// The trace's grammar as README gives it: the time in seconds to 0.1 ms, a
// tag, and what that tag carries.
const std::regex TraceLine(
    R"( *(\d+\.\d{4}) )"
    R"((tx( [0-9A-F]{2})+( \(\d+ of \d+ written\))?)"
    R"(|rx( [0-9A-F]{2})+)"
    R"(|ok in \d+\.\d ms)"
    R"(|exception \d+ [a-z ]+ in \d+\.\d ms)"
    R"(|crc-error \d+ bytes in \d+\.\d ms)"
    R"(|cut-short \d+ of \d+ bytes, waited \d+\.\d ms)"
    R"(|other-request (unit|function|byte-count|register|value) \d+ expected \d+ in \d+\.\d ms)"
    R"(|no-reply waited \d+\.\d ms)"
    R"(|discarded (before-request|after-failure) \d+ bytes:( [0-9A-F]{2})+)"
    R"(|line address \d+, \d+ baud, [a-z]+ parity)"
    R"(|probes \d+ baud, [a-z]+ parity)"
    R"(|summary exchanges \d+, ok \d+, exception \d+, crc-error \d+, cut-short \d+, )"
    R"(other-request \d+, no-reply \d+, discarded \d+ bytes)"
    R"(|summary reply-time (none|min \d+\.\d ms, median \d+\.\d ms, max \d+\.\d ms)))");
const std::regex Milliseconds(R"(\d+\.\d ms)");

struct Trace {
    std::vector<std::string> lines; // without their times, every time in ms as "T ms"
    std::vector<double> waits;      // the ms of each line that has them, in order
};

// Standard error split into the trace and zorctl's own problem lines; every
// other line, a trace line that breaks the grammar or a time that runs
// backwards fails the test.
Trace TraceOf(const ZorctlRun& run) {
    Trace trace;
    double last = 0;
    for (const std::string& line : Lines(run.err)) {
        if (line.rfind("zorctl: ", 0) == 0) {
            continue;
        }
        std::smatch match;
        EXPECT_TRUE(std::regex_match(line, match, TraceLine)) << line;
        if (match.empty()) {
            continue;
        }
        const double time = std::stod(match[1].str());
        EXPECT_GE(time, last) << line;
        last = time;
        const std::string text = match[2].str();
        for (auto it = std::sregex_iterator(text.begin(), text.end(), Milliseconds);
             it != std::sregex_iterator(); ++it) {
            trace.waits.push_back(std::stod(it->str()));
        }
        trace.lines.push_back(std::regex_replace(text, Milliseconds, "T ms"));
    }
    return trace;
}

std::string Summary(int exchanges, int ok, int exception, int crc, int cut, int other, int none,
                    int discarded) {
    return "summary exchanges " + std::to_string(exchanges) + ", ok " + std::to_string(ok) +
           ", exception " + std::to_string(exception) + ", crc-error " + std::to_string(crc) +
           ", cut-short " + std::to_string(cut) + ", other-request " + std::to_string(other) +
           ", no-reply " + std::to_string(none) + ", discarded " + std::to_string(discarded) +
           " bytes";
}

const std::string DefaultLine = "line address 1, 19200 baud, even parity";
const std::string IdentityRequest = "tx 01 04 00 00 00 04 F1 C9";
const std::string IdentityReply = "rx 01 04 08 5A 4F 52 00 00 00 00 00 12 38";

// The trace goes to standard error only: what a command prints and its exit
// code are the same with it, and the unit sees the same requests.
TEST_F(ZorctlTest, TraceLeavesOutputAndExitCodeAsTheyAre) {
    const std::vector<std::vector<std::string>> commands = {
        {"info", Port()},
        {"info", Port(), "--json"},
        {"bus", Port()},
        {"correct", Port(), "--temperature", "1.5"},
        {"correct", Port(), "--humidity", "60"},
        {"info", Port(), "--address", "2"},
        {"scan", Port(), "--addresses", "1-3", "--all"},
    };
    for (std::vector<std::string> command : commands) {
        const std::string shown = command[0] + " " + command.back();
        ASSERT_TRUE(lab.UnitCommand("reset"));
        const long before = lab.UnitNumber("requests");
        const ZorctlRun plain = Zorctl(command);
        const long plainRequests = lab.UnitNumber("requests") - before;
        ASSERT_TRUE(lab.UnitCommand("reset"));
        command.push_back("--trace");
        const ZorctlRun traced = Zorctl(command);
        EXPECT_EQ(traced.out, plain.out) << shown;
        EXPECT_EQ(traced.exitCode, plain.exitCode) << shown;
        EXPECT_EQ(lab.UnitNumber("requests") - before - plainRequests, plainRequests) << shown;
        EXPECT_EQ(TraceOf(plain).lines.size(), 0u) << shown << "\n" << plain.err;
        // Its problem lines stay as they were, among the trace's.
        std::string problems;
        for (const std::string& line : Lines(traced.err)) {
            if (line.rfind("zorctl: ", 0) == 0) {
                problems += line + "\n";
            }
        }
        EXPECT_EQ(problems, plain.err) << shown;
        const Trace trace = TraceOf(traced);
        ASSERT_GE(trace.lines.size(), 2u) << shown;
        EXPECT_EQ(trace.lines[trace.lines.size() - 2].rfind("summary exchanges ", 0), 0u) << shown;
    }
}

TEST_F(ZorctlTest, TraceOfWatchKeepsItsReadings) {
    const std::vector<std::string> command = {"watch", Port(), "--count", "3", "--interval", "0.1"};
    const ZorctlRun plain = Zorctl(command);
    std::vector<std::string> traced = command;
    traced.push_back("--trace");
    const ZorctlRun run = Zorctl(traced);
    ASSERT_EQ(run.exitCode, Done) << run.err;
    // Each reading after its time stamp, which differs from run to run.
    const auto readings = [](const std::string& out) {
        std::vector<std::string> values;
        for (const std::string& line : Lines(out)) {
            values.push_back(line.substr(line.find(' ')));
        }
        return values;
    };
    EXPECT_EQ(readings(run.out), readings(plain.out));
    EXPECT_EQ(Lines(run.out).size(), 3u);
    const Trace trace = TraceOf(run);
    ASSERT_FALSE(trace.lines.empty());
    // The identity, the serial number (a unit plugged back must report it
    // again) and three readings.
    EXPECT_EQ(trace.lines[trace.lines.size() - 2], Summary(5, 5, 0, 0, 0, 0, 0, 0));
}

// A whole info: the identity read of the worked frame and five more, all
// answered; the restart as the worked write frame, echoed.
TEST_F(ZorctlTest, TraceOfTheWorkedFrames) {
    const ZorctlRun info = Zorctl({"info", Port(), "--trace"});
    ASSERT_EQ(info.exitCode, Done) << info.err;
    const Trace trace = TraceOf(info);
    ASSERT_EQ(trace.lines.size(), 1 + 6 * 3 + 2u) << info.err;
    EXPECT_EQ(
        std::vector<std::string>(trace.lines.begin(), trace.lines.begin() + 4),
        (std::vector<std::string>{DefaultLine, IdentityRequest, IdentityReply, "ok in T ms"}));
    EXPECT_EQ(trace.lines[4], "tx 01 04 00 04 00 01 70 0B") << "the firmware version";
    EXPECT_EQ(trace.lines[19], Summary(6, 6, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(trace.waits.size(), 6 + 3u);
    EXPECT_EQ(Requests(), 6);

    const ZorctlRun restart = Zorctl({"bus", Port(), "--restart", "--trace"});
    ASSERT_EQ(restart.exitCode, Done) << restart.err;
    const std::vector<std::string> lines = TraceOf(restart).lines;
    const std::vector<std::string> write = {"tx 01 06 04 10 55 AA 36 10",
                                            "rx 01 06 04 10 55 AA 36 10", "ok in T ms"};
    ASSERT_EQ(lines.size(), 1 + 3 * 3 + 2u) << restart.err;
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 7, lines.begin() + 10), write);
    EXPECT_EQ(Restarts(), 1);
}

// Each of the unit's faults once, on the identity read (the first reply).
struct FaultCase {
    const char* fault;
    std::vector<std::string> arguments; // after the port
    int exitCode;
    std::vector<std::string> trace; // up to the summary; T for a time
    std::string summary;
};

const FaultCase faultCases[] = {
    {"once badcrc",
     {"bus"},
     NoAnswer,
     {DefaultLine, IdentityRequest, "rx 01 04 08 5A 4F 52 00 00 00 00 00 ED C7",
      "crc-error 13 bytes in T ms"},
     Summary(1, 0, 0, 1, 0, 0, 0, 0)},
    {"once short 6",
     {"bus"},
     NoAnswer,
     {DefaultLine, IdentityRequest, "rx 01 04 08 5A 4F 52", "cut-short 6 of 13 bytes, waited T ms"},
     Summary(1, 0, 0, 0, 1, 0, 0, 0)},
    {"once address 2",
     {"bus"},
     NoAnswer,
     {DefaultLine, IdentityRequest, "rx 02 04 08 5A 4F 52 00 00 00 00 00 1D 7C",
      "other-request unit 2 expected 1 in T ms"},
     Summary(1, 0, 0, 0, 0, 1, 0, 0)},
    {"once function 3",
     {"bus"},
     NoAnswer,
     {DefaultLine, IdentityRequest, "rx 01 03 08 5A 4F 52 00 00 00 00 00 A3 E2",
      "other-request function 3 expected 4 in T ms"},
     Summary(1, 0, 0, 0, 0, 1, 0, 0)},
    {"once surplus 3",
     {"bus"},
     Done,
     {DefaultLine, IdentityRequest, IdentityReply, "ok in T ms",
      "discarded before-request 3 bytes: FF FF FF", "tx 01 03 02 00 00 03 04 73",
      "rx 01 03 06 00 01 00 04 00 02 DC B5", "ok in T ms"},
     Summary(2, 2, 0, 0, 0, 0, 0, 3)},
    {"reset",
     {"correct", "--humidity", "60"},
     Refused,
     {DefaultLine, IdentityRequest, IdentityReply, "ok in T ms", "tx 01 06 01 01 17 70 D7 E2",
      "rx 01 86 03 02 61", "exception 3 illegal data value in T ms"},
     Summary(2, 1, 1, 0, 0, 0, 0, 0)},
};

TEST_F(ZorctlTest, TraceOfEachFault) {
    for (const FaultCase& c : faultCases) {
        ASSERT_TRUE(lab.UnitCommand("reset"));
        ASSERT_TRUE(lab.UnitCommand(c.fault)) << c.fault;
        std::vector<std::string> arguments = {c.arguments[0], Port()};
        arguments.insert(arguments.end(), c.arguments.begin() + 1, c.arguments.end());
        arguments.push_back("--trace");
        const ZorctlRun run = Zorctl(arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.fault << "\n" << run.err;
        std::vector<std::string> expected = c.trace;
        expected.push_back(c.summary);
        std::vector<std::string> lines = TraceOf(run).lines;
        ASSERT_FALSE(lines.empty()) << c.fault;
        lines.pop_back(); // the reply times, which vary
        EXPECT_EQ(lines, expected) << c.fault << "\n" << run.err;
    }
}

// A reply later than the wait: that exchange has no reply after the read
// time-out (about 120 ms at 19200 baud); the late frame is on the line when
// the next poll comes, and the master throws it away before that request,
// which is answered as usual.
TEST_F(ZorctlTest, TraceOfALateReply) {
    ASSERT_TRUE(lab.Start({"watch", Port(), "--interval", "0.5", "--count", "3", "--trace"}));
    // The identity read, the serial number and the first reading are
    // answered; the next reply is late.
    ASSERT_TRUE(Eventually([&] { return Requests() >= 3; }));
    ASSERT_TRUE(lab.UnitCommand("once delay 200"));
    const ZorctlRun run = lab.Wait();
    EXPECT_EQ(run.exitCode, Done) << run.err;
    const Trace trace = TraceOf(run);
    const auto failed = std::find(trace.lines.begin(), trace.lines.end(), "no-reply waited T ms");
    ASSERT_NE(failed, trace.lines.end()) << run.err;
    ASSERT_GE(trace.lines.end() - failed, 5) << run.err;
    EXPECT_EQ(failed[1].rfind("discarded after-failure 11 bytes: 01 04 06 ", 0), 0u) << run.err;
    EXPECT_EQ(failed[2].rfind("tx 01 04 00 10 00 03 ", 0), 0u) << run.err;
    EXPECT_EQ(failed[3].rfind("rx 01 04 06 ", 0), 0u) << run.err;
    EXPECT_EQ(failed[4], "ok in T ms") << run.err;
    EXPECT_EQ(trace.lines[trace.lines.size() - 2], Summary(5, 4, 0, 0, 0, 0, 1, 11)) << run.err;
}

// The scan's own probes show as the master's exchanges do: the rate and
// parity of each pass, each probe and its verdict; the unit that answered
// is then asked through the master at its line.
// The order is checked, not the count: on a loaded machine the unit's reply
// may come after the fast window, and a second probe goes out before it is
// read, as the design allows.
TEST_F(ZorctlTest, TraceOfAScan) {
    const ZorctlRun run = Zorctl({"scan", Port(), "--addresses", "1-2", "--trace"});
    ASSERT_EQ(run.exitCode, Done) << run.err;
    const Trace trace = TraceOf(run);
    ASSERT_GE(trace.lines.size(), 6u) << run.err;
    const auto startsWith = [](const std::string& prefix) {
        return [prefix](const std::string& line) { return line.rfind(prefix, 0) == 0; };
    };
    // One pass, at the factory settings, whose first probe is to address 1.
    EXPECT_EQ(trace.lines[0], "probes 19200 baud, even parity") << run.err;
    EXPECT_EQ(std::count_if(trace.lines.begin(), trace.lines.end(), startsWith("probes ")), 1)
        << run.err;
    EXPECT_EQ(*std::find_if(trace.lines.begin(), trace.lines.end(), startsWith("tx ")),
              IdentityRequest)
        << run.err;
    EXPECT_NE(std::find(trace.lines.begin(), trace.lines.end(), IdentityReply), trace.lines.end())
        << run.err;
    // The unit that answered is then asked through the master at its line.
    const auto asked = std::find(trace.lines.begin(), trace.lines.end(), DefaultLine);
    ASSERT_GE(trace.lines.end() - asked, 4) << run.err;
    EXPECT_EQ(std::vector<std::string>(asked, asked + 4),
              (std::vector<std::string>{DefaultLine, IdentityRequest, IdentityReply, "ok in T ms"}))
        << run.err;
}

} // namespace
