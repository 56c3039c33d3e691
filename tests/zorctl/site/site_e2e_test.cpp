// zorctl commission and audit as an installer runs them: a plan file, a
// bench where units come one at a time, and an installed multi-drop bus,
// against zorsim units on a line of the test's own.
#include "serve_lab.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <regex>
#include <sstream>
#include <vector>

namespace {

using namespace serve_lab;
using Json = nlohmann::json;
using test_programs::Lines;

constexpr int Done = 0;
constexpr int Usage = 2;
constexpr int OutputFailed = 7;
constexpr int Failed = 10;
constexpr int BusDiffers = 11;

// A run of zorctl ends within this; the slowest case here, the bench's
// search through a few passes, takes a few seconds.
constexpr auto RunLimit = 60s;

struct ZorctlRun {
    int status = -1;
    std::string out;
    std::string err;
};

class SiteTest : public ::testing::Test {
protected:
    // zorctl with these arguments to its end.
    ZorctlRun Zorctl(const std::vector<std::string>& arguments) {
        Child child;
        if (!Start(child, arguments)) {
            return {};
        }
        ZorctlRun run;
        run.status = child.Wait(RunLimit);
        run.out = scratch.Read(outName);
        run.err = scratch.Read(errName);
        return run;
    }

    bool Start(Child& child, const std::vector<std::string>& arguments) {
        std::vector<std::string> argv = {ZORCTL_EXE};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ++runs;
        outName = "zorctl" + std::to_string(runs) + ".out";
        errName = "zorctl" + std::to_string(runs) + ".err";
        return child.Start(argv, scratch.Path(outName), scratch.Path(errName));
    }

    std::string Plan(const std::string& text) { return scratch.Write("site.csv", text); }
    std::string Results() const { return scratch.Read("site.results.jsonl"); }

    Scratch scratch;
    std::string outName;
    std::string errName;
    int runs = 0;
};

// A unit as it leaves the factory: address 1, 19200 baud, even parity, on a
// line that answers only at the unit's own rate and parity, as a real one.
class BenchTest : public SiteTest {
protected:
    void SetUp() override { ASSERT_TRUE(unit.Ready()); }
    Line unit{scratch, "bench", {"--strict-line", "--serial", "70001"}, {}};
};

const std::string OneRowPlan = "name;serial;address;baud;parity;temperature_correction;"
                               "humidity_correction;location\n"
                               "T-201;70001;17;9600;none;-0,5;1,25;Room 201\n";

TEST_F(BenchTest, AFactoryUnitIsCommissionedEndToEnd) {
    const std::string plan = Plan(OneRowPlan);
    const ZorctlRun run = Zorctl({"commission", unit.Port(), plan, "--once", "--operator", "jan"});
    EXPECT_EQ(run.status, Done) << run.err;
    EXPECT_EQ(run.out, "PASS T-201 serial 70001: address 17, 9600 baud, none parity\n");
    // In force after the restart, as planned.
    EXPECT_EQ(unit.Value("address"), "17");
    EXPECT_EQ(unit.Value("baud"), "3");
    EXPECT_EQ(unit.Value("parity"), "0");
    EXPECT_EQ(unit.Value("tcorr"), "-50");
    EXPECT_EQ(unit.Value("hcorr"), "125");
    EXPECT_EQ(unit.Number("restarts"), 1);

    const std::vector<std::string> records = Lines(Results());
    ASSERT_EQ(records.size(), 1u);
    const Json record = Json::parse(records[0]);
    EXPECT_TRUE(std::regex_match(record["time"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
    EXPECT_EQ(record["result"], "pass");
    EXPECT_TRUE(record["reason"].is_null());
    EXPECT_EQ(record["name"], "T-201");
    EXPECT_EQ(record["location"], "Room 201");
    EXPECT_TRUE(record["line"].is_null());
    EXPECT_EQ(record["operator"], "jan");
    EXPECT_EQ(record["port"], unit.Port());
    EXPECT_EQ(record["serial"], 70001);
    EXPECT_EQ(record["firmware"], "1.12");
    EXPECT_EQ(record["found"], Json::parse(R"({"address":1,"baud":19200,"parity":"even"})"));
    EXPECT_EQ(record["left"], Json::parse(R"({"address":17,"baud":9600,"parity":"none"})"));
    EXPECT_EQ(record["corrections_written"],
              Json::parse(R"({"temperature_degC":-0.5,"humidity_percent":1.25})"));
    EXPECT_EQ(record["corrections_read"],
              Json::parse(R"({"temperature_degC":-0.5,"humidity_percent":1.25})"));
    // zorsim --still: its base values plus the corrections just written.
    EXPECT_EQ(record["reading"],
              Json::parse(R"({"temperature_degC":21.65,"humidity_percent":46.45,)"
                          R"("formaldehyde_ppb":35.0})"));
}

// What the bench writes is what the report reads: a pass, a fail and a
// refusal from real runs, into the point list.
TEST_F(SiteTest, TheReportReadsWhatTheBenchWrote) {
    const std::string plan = Plan("name,serial,address,baud,location\n"
                                  "T-1,70001,11,9600,\"Hall, east\"\nT-2,70002,12,9600,\n");
    Line passing(scratch, "passing", {"--strict-line", "--serial", "70001"}, {});
    Line failing(scratch, "failing", {"--strict-line", "--serial", "70002", "--fault", "norestart"},
                 {});
    Line unnamed(scratch, "unnamed", {"--strict-line", "--serial", "70009"}, {});
    ASSERT_TRUE(passing.Ready() && failing.Ready() && unnamed.Ready());
    EXPECT_EQ(Zorctl({"commission", passing.Port(), plan, "--once"}).status, Done);
    EXPECT_EQ(Zorctl({"commission", failing.Port(), plan, "--once"}).status, Failed);
    EXPECT_EQ(Zorctl({"commission", unnamed.Port(), plan, "--once"}).status, Failed);
    const ZorctlRun report =
        Zorctl({"report", scratch.Path("site.results.jsonl"), "--csv", scratch.Path("points.csv")});
    EXPECT_EQ(report.status, Done) << report.err;
    EXPECT_EQ(scratch.Read("points.csv"),
              "name,location,line,address,baud,parity,serial,firmware,quantity,register,function,"
              "type,scale,unit\n"
              "T-1,\"Hall, east\",,11,9600,even,70001,1.12,temperature,16,4,int16,0.01,degC\n"
              "T-1,\"Hall, east\",,11,9600,even,70001,1.12,humidity,17,4,int16,0.01,%RH\n"
              "T-1,\"Hall, east\",,11,9600,even,70001,1.12,formaldehyde,18,4,int16,0.1,ppb\n");
}

TEST_F(BenchTest, ARestartThatDoesNotTakeIsAFail) {
    ASSERT_TRUE(unit.Command("fault norestart"));
    const std::string plan = Plan(OneRowPlan);
    const ZorctlRun run = Zorctl({"commission", unit.Port(), plan, "--once"});
    EXPECT_EQ(run.status, Failed);
    EXPECT_EQ(run.out, "FAIL T-201 serial 70001: restart did not take: the unit still answers at "
                       "address 1, 19200 baud, even parity\n");
    const Json record = Json::parse(Results());
    EXPECT_EQ(record["result"], "fail");
    EXPECT_EQ(record["reason"], "restart did not take: the unit still answers at address 1, "
                                "19200 baud, even parity");
    EXPECT_TRUE(record["left"].is_null());
    EXPECT_TRUE(record["reading"].is_null());
}

// Nothing is written to a unit the plan does not name, nor to one whose
// serial number was not read alike twice.
TEST_F(SiteTest, UnitsThatCannotBeTakenAreRefusedWithNothingWritten) {
    struct Case {
        const char* what;
        std::vector<std::string> units; // --unit settings beside the first unit
        std::string out;
        Json name;
        Json serial;
    };
    const Case cases[] = {
        {"a unit no row names",
         {},
         "FAIL - serial 70009: no row of the plan names it; nothing written\n",
         nullptr,
         70009},
        {"two units connected at once",
         {"serial=70001"},
         "FAIL - serial unknown: the identity and serial number did not read alike twice (a "
         "reply to the identity read came damaged): two units connected, or a bad line; "
         "nothing written\n",
         nullptr,
         nullptr},
    };
    const std::string plan = Plan("name,serial,address\nT-201,70001,17\n");
    for (const Case& c : cases) {
        Line line(scratch, "bench", {"--strict-line", "--serial", "70009"}, c.units);
        ASSERT_TRUE(line.Ready()) << c.what;
        const ZorctlRun run = Zorctl({"commission", line.Port(), plan, "--once"});
        EXPECT_EQ(run.status, Failed) << c.what;
        EXPECT_EQ(run.out, c.out) << c.what;
        EXPECT_EQ(line.Number("writes"), 0) << c.what;
        EXPECT_EQ(line.Value("unit2.writes"), c.units.empty() ? "" : "0") << c.what;
        const std::vector<std::string> records = Lines(Results());
        ASSERT_FALSE(records.empty()) << c.what;
        const Json record = Json::parse(records.back());
        EXPECT_EQ(record["result"], "fail") << c.what;
        EXPECT_EQ(record["name"], c.name) << c.what;
        EXPECT_EQ(record["serial"], c.serial) << c.what;
    }
}

TEST_F(BenchTest, AUnitThatPassedBeforeIsLeftUntouched) {
    const std::string plan = Plan(OneRowPlan);
    ASSERT_EQ(Zorctl({"commission", unit.Port(), plan, "--once"}).status, Done);
    // The same unit on the bench again, back at the factory settings.
    ASSERT_TRUE(unit.Command("reset"));
    const long writes = unit.Number("writes");
    const std::string results = Results();
    const ZorctlRun run = Zorctl({"commission", unit.Port(), plan, "--once"});
    EXPECT_EQ(run.status, Done) << run.err;
    EXPECT_EQ(run.out, "DONE T-201 serial 70001: passed already; left untouched\n");
    EXPECT_EQ(unit.Number("writes"), writes);
    EXPECT_EQ(Results(), results);
}

// A plan that is not whole, or a results file that is not zorctl's, ends
// the command before the port is opened.
TEST_F(BenchTest, NothingIsSentForAPlanOrResultsFileThatCannotBeUsed) {
    struct Case {
        const char* what;
        std::string plan;
        std::string results; // the results file's contents before the run
        int status;
        std::string err;
    };
    const Case cases[] = {
        {"a plan with faults", "name,serial,address,floor\nT-1,70001,300,2\n", "", Usage,
         "zorctl: " + scratch.Path("site.csv") + ":1: unknown column \"floor\"\n"},
        {"a results file of something else", OneRowPlan, "time,value\n", OutputFailed,
         "zorctl: " + scratch.Path("site.results.jsonl") +
             ":1: not a JSON object: left untouched; give a new file or one of "
             "zorctl's own\n"},
        {"a results file whose last record is unfinished", OneRowPlan, "{\"result\":\"pa",
         OutputFailed,
         "zorctl: " + scratch.Path("site.results.jsonl") +
             " ends in an unfinished line: left untouched; give a new file or one of zorctl's "
             "own\n"},
    };
    for (const Case& c : cases) {
        const std::string plan = Plan(c.plan);
        scratch.Write("site.results.jsonl", c.results);
        const long requests = unit.Number("requests");
        const ZorctlRun run = Zorctl({"commission", unit.Port(), plan, "--once"});
        EXPECT_EQ(run.status, c.status) << c.what;
        EXPECT_EQ(run.err, c.err) << c.what;
        EXPECT_EQ(run.out, "") << c.what;
        EXPECT_EQ(unit.Number("requests"), requests) << c.what;
        EXPECT_EQ(Results(), c.results) << c.what;
    }
}

// The bench as it is used: a unit, its removal, the next unit, Ctrl-C.
TEST_F(BenchTest, UnitAfterUnitUntilCtrlC) {
    const std::string plan = Plan("name,serial,address\nT-1,70001,11\nT-2,*,12\n");
    Child bench;
    ASSERT_TRUE(Start(bench, {"commission", unit.Port(), plan, "--operator", "jan"}));
    const auto said = [this](const std::string& name, const std::string& text) {
        return WaitUntil(RunLimit,
                         [&] { return scratch.Read(name).find(text) != std::string::npos; });
    };
    const std::string out = outName;
    const std::string err = errName;
    ASSERT_TRUE(said(out, "PASS T-1 serial 70001: address 11")) << scratch.Read(err);
    ASSERT_TRUE(said(err, "disconnect the unit"));
    // Taken off the bus, and another unit at the factory settings put on:
    // made while it is silent, so that the bench never meets a half-made one.
    ASSERT_TRUE(unit.Command("fault silent"));
    ASSERT_TRUE(said(err, "waiting for a unit"));
    ASSERT_TRUE(unit.Command("set serial 70002"));
    ASSERT_TRUE(unit.Command("set address 1"));
    ASSERT_TRUE(unit.Command("fault none"));
    ASSERT_TRUE(said(out, "PASS T-2 serial 70002: address 12")) << scratch.Read(err);
    bench.Signal(SIGINT);
    EXPECT_EQ(bench.Wait(10s), Done) << scratch.Read(err);
    const std::vector<std::string> records = Lines(Results());
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(Json::parse(records[0])["name"], "T-1");
    EXPECT_EQ(Json::parse(records[1])["name"], "T-2");
    EXPECT_EQ(Json::parse(records[1])["serial"], 70002);
}

// The adapter pulled out and put back while the bench waits: the bench
// opens the port again and goes on with the next unit.
TEST_F(BenchTest, TheBenchWaitsForAnAdapterPulledOut) {
    const std::string plan = Plan("name,serial,address\nT-1,70001,11\nT-2,*,12\n");
    Child bench;
    ASSERT_TRUE(Start(bench, {"commission", unit.Port(), plan}));
    const std::string out = outName;
    const std::string err = errName;
    const auto said = [this](const std::string& name, const std::string& text) {
        return WaitUntil(RunLimit,
                         [&] { return scratch.Read(name).find(text) != std::string::npos; });
    };
    ASSERT_TRUE(said(out, "PASS T-1 serial 70001")) << scratch.Read(err);
    ASSERT_TRUE(said(err, "disconnect the unit"));
    ASSERT_TRUE(unit.Command("unplug"));
    ASSERT_TRUE(said(err, "waiting for port " + unit.Port() + " to come back"))
        << scratch.Read(err);
    // Plugged in again, with the next unit.
    ASSERT_TRUE(unit.Command("set serial 70002"));
    ASSERT_TRUE(unit.Command("set address 1"));
    ASSERT_TRUE(unit.Command("plug"));
    ASSERT_TRUE(said(out, "PASS T-2 serial 70002: address 12")) << scratch.Read(err);
    EXPECT_NE(scratch.Read(err).find("port " + unit.Port() + " is back"), std::string::npos);
    bench.Signal(SIGINT);
    EXPECT_EQ(bench.Wait(10s), Done) << scratch.Read(err);
    EXPECT_EQ(Lines(Results()).size(), 2u);
}

// One installed line at 9600 baud with a unit for each word of the audit,
// and one left at the factory settings, 19200 baud, on the same wires.
TEST_F(SiteTest, AuditTellsEachRowAsItIsInstalled) {
    Line bus(scratch, "bus",
             {"--strict-line", "--address", "11", "--serial", "1001", "--baud", "9600"},
             {"address=12,serial=9999", "address=14,serial=1004,tcorr=20", "address=15,serial=1005",
              "address=15,serial=1015", "address=1,serial=1006"});
    ASSERT_TRUE(bus.Ready());
    ASSERT_TRUE(bus.Command("unit 6 set baud 4"));
    const std::string plan = Plan(
        "name,serial,line,address,baud,temperature_correction\n"
        "ok,1001,f2,11,9600,0\nwrong,1002,f2,12,9600,\nmissing,1003,f2,13,9600,\n"
        "differs,1004,f2,14,9600,-0.5\nconflict,1005,f2,15,9600,\nelsewhere,1007,f3,11,9600,\n");
    const long writes = bus.Number("writes");
    const ZorctlRun run = Zorctl({"audit", bus.Port(), plan, "--line", "f2"});
    EXPECT_EQ(run.status, BusDiffers) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    const std::vector<std::string> expected = {
        "OK ok serial 1001 at address 11, 9600 baud, even parity",
        "WRONG-SERIAL wrong: serial 9999 answers at address 12, 9600 baud, even parity, not 1002",
        "MISSING missing: nothing answers at address 13, 9600 baud, even parity",
        "DIFFERS differs serial 1004 at address 14, 9600 baud, even parity: temperature "
        "correction 0.20 degC, planned -0.50 degC",
        "CONFLICT conflict: at address 15, 9600 baud, even parity replies come damaged: more "
        "than one unit answers there",
        "FACTORY-LEFT serial 1006",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(bus.Number("writes"), writes);
}

TEST_F(SiteTest, AuditOfABusAsPlannedIsDone) {
    Line bus(scratch, "bus", {"--address", "11", "--serial", "1001", "--baud", "9600"},
             {"address=12,serial=1002"});
    ASSERT_TRUE(bus.Ready());
    ASSERT_TRUE(bus.Command("set baud 3"));
    const std::string plan = Plan("name,serial,address,baud\nA,1001,11,9600\nB,*,12,9600\n");
    const ZorctlRun run = Zorctl({"audit", bus.Port(), plan});
    EXPECT_EQ(run.status, Done) << run.err;
    EXPECT_EQ(run.out, "OK A serial 1001 at address 11, 9600 baud, even parity\n"
                       "OK B serial 1002 at address 12, 9600 baud, even parity\n");
    // A plan with lines needs one named; no unit is asked without it.
    const std::string lines = Plan("name,serial,line,address\nA,1001,f1,11\n");
    const ZorctlRun unnamed = Zorctl({"audit", bus.Port(), lines});
    EXPECT_EQ(unnamed.status, Usage);
    EXPECT_EQ(unnamed.err, "zorctl: the plan names lines (f1): give --line NAME\n");
}

} // namespace
