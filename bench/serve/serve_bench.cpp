// zorctl serve's figures (bench/run), each printed beside its bound: the
// real zorctl serve against zorsim lines (paced as real lines, 19200 baud,
// even parity), a real mosquitto broker, its /metrics read over HTTP.
//   cycle     a cycle of 8 live units on one line against the wire time of
//             its exchanges (bound 1.15x);
//   dead      one dead unit among 8: the average cycle over 64 cycles
//             against the all-live one (bound: one reply time-out per 8
//             cycles more);
//   latency   from a reading to the broker handing its state on (median
//             under 20 ms);
//   metrics   GET /metrics while the line waits out dead units (under 10 ms);
//   soak      ZOR_BENCH_READINGS readings (100,000) on an unpaced line:
//             memory and descriptors at 10% and at the end; the CPU and
//             the wake-ups between two cycles;
//   lines     4 lines x 8 units polled at once: each line's cycle against
//             its wire time, and the CPU it all takes.
#include "serve_lab.h"

#include "bench/wire_time.h"
#include "device/modbus_line.h"
#include "device/transducer.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <numeric>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

using namespace serve_lab;
using Ms = std::chrono::duration<double, std::milli>;

constexpr double Baud = 19200;
constexpr int RequestBytes = 8;
constexpr int MeasurementReplyBytes = 11; // 3 registers
constexpr int Units = 8;
// A cycle may take at most 1.15 times WireCycleMs; for example, a wire time of 100 ms allows 115
// ms.
constexpr double CycleBound = 1.15;
// DeadUnit measures this many cycles, and LiveCycle takes the same number so the two means compare
// like for like.
constexpr int DeadCycles = 64;
constexpr double LatencyBoundMs = 20;
constexpr double MetricsBoundMs = 10;
// Used when ZOR_BENCH_READINGS is not set.
constexpr long DefaultReadings = 100000;
// Cycles start this far apart in the cycle figures: longer than a cycle
// with a dead unit in it and the master's wait for a quiet line after a
// failed exchange (two reply time-outs), as on a site (10 s by default).
constexpr double Interval = 0.5;

// Unit specs for addresses 2 through count, each with serial 1000 plus the address and extra
// appended. For example, MoreUnits(3) gives address=2,serial=1002 and address=3,serial=1003;
// address 1 is never produced here.
std::vector<std::string> MoreUnits(int count, const std::string& extra = "") {
    std::vector<std::string> units;
    for (int address = 2; address <= count; ++address) {
        units.push_back("address=" + std::to_string(address) +
                        ",serial=" + std::to_string(1000 + address) + extra);
    }
    return units;
}

// "l2u": the names of line 2's units begin so.
std::string LinePrefix(int line) {
    std::string prefix = "l";
    prefix += std::to_string(line);
    prefix += 'u';
    return prefix;
}

// One [[line]] table with units at addresses 1 through Units, each named prefix plus its address
// (prefix "u" gives u1 to u8). These names must match what WaitAllOnline and OkKey look up.
std::string LineToml(const std::string& port, double interval, const std::string& prefix) {
    std::ostringstream text;
    text << "[[line]]\nport = \"" << port << "\"\ninterval = " << interval << "\n";
    for (int address = 1; address <= Units; ++address) {
        text << "[[line.unit]]\nname = \"" << prefix << address << "\"\naddress = " << address
             << "\n";
    }
    return text.str();
}

std::map<std::string, std::string> Scrape(int port) {
    return Samples(Get(port, "/metrics").body);
}

// A missing sample reads as -1; the callers test for it, either by requiring a value of at least 0
// or exactly 1, or by clamping it to 0.
double Number(const std::map<std::string, std::string>& samples, const std::string& key) {
    const auto at = samples.find(key);
    return at == samples.end() ? -1 : std::stod(at->second);
}

std::string CycleKey(const std::string& port) {
    return "zor_cycle_duration_seconds{line=\"" + port + "\"}";
}

// Lookup in the scraped map is an exact string match, so the label order and quoting must be
// exactly what the server prints. DeadUnit passes "no-reply" to count a silent unit's exchanges.
std::string OkKey(const std::string& name, const std::string& port, int address,
                  const char* result = "ok") {
    return "zor_exchanges_total{name=\"" + name + "\",line=\"" + port + "\",address=\"" +
           std::to_string(address) + "\",result=\"" + result + "\"}";
}

// Each cycle's length as serve reports it, `count` of them.
std::vector<double> CycleLengths(int metrics, const std::string& port, int count) {
    // A new cycle shows only as a changed value of the cycle sample, so this polls every 5 ms and
    // records each change. The first value seen is only kept as the reference, because it
    // describes a cycle that ended before watching began.
    std::vector<double> lengths;
    double last = -1;
    // Allows 2 s per cycle plus 30 s, so a stalled line returns fewer than count lengths instead
    // of waiting forever.
    const auto deadline = Clock::now() + std::chrono::seconds(count * 2 + 30);
    while (static_cast<int>(lengths.size()) < count && Clock::now() < deadline) {
        const double now = Number(Scrape(metrics), CycleKey(port));
        if (now >= 0 && now != last) {
            if (last >= 0) {
                // Converts the sample from seconds to milliseconds.
                lengths.push_back(now * 1000);
            }
            last = now;
        }
        std::this_thread::sleep_for(5ms);
    }
    return lengths;
}

double Mean(const std::vector<double>& values) {
    return values.empty() ? 0 : std::accumulate(values.begin(), values.end(), 0.0) / values.size();
}

double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    // Takes the upper middle value: of 4 sorted values it returns the third, not the mean of the
    // middle two.
    return values[values.size() / 2];
}

double Max(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

const char* Verdict(bool met) {
    return met ? "met" : "NOT MET";
}

// True once every unit from 1 to count reports zor_up of exactly 1; a missing sample reads -1 and
// keeps it waiting, for up to 20 s.
bool WaitAllOnline(int metrics, const std::string& port, const std::string& prefix, int count) {
    return WaitUntil(20s, [&] {
        const auto samples = Scrape(metrics);
        for (int address = 1; address <= count; ++address) {
            if (Number(samples, "zor_up{name=\"" + prefix + std::to_string(address) + "\",line=\"" +
                                    port + "\",address=\"" + std::to_string(address) + "\"}") !=
                1) {
                return false;
            }
        }
        return true;
    });
}

// The line's limit for a cycle: each exchange's request, the unit's silence
// and its reply, and the frame silence a master keeps between one reply and
// its next request (7 of them between 8 exchanges).
double WireCycleMs() {
    return Units * wire::ExchangeMs(Baud, RequestBytes, MeasurementReplyBytes) +
           (Units - 1) * wire::SilenceCharacters * wire::CharacterMs(Baud);
}

struct Process {
    long rssKb = 0;
    int descriptors = 0;
    long cpuTicks = 0;
    long switches = 0; // context switches of all threads: wake-ups
};

// The process as it is: the bench's own last scrape is let go first (the
// server closes its end of that connection a moment after the reply).
Process Look(pid_t pid) {
    std::this_thread::sleep_for(300ms);
    Process look;
    const std::string base = "/proc/" + std::to_string(pid);
    std::ifstream status(base + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // VmRSS is given in kB, and atol skips the spaces that follow the six-character tag.
        if (line.rfind("VmRSS:", 0) == 0) {
            look.rssKb = std::atol(line.c_str() + 6);
        }
    }
    if (DIR* fds = opendir((base + "/fd").c_str())) {
        while (const dirent* entry = readdir(fds)) {
            // Counts every entry except . and .., that is, each open descriptor.
            look.descriptors += entry->d_name[0] != '.' ? 1 : 0;
        }
        closedir(fds);
    }
    std::ifstream stat(base + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name in stat can hold spaces or parentheses, so the text is split at the last
    // ')'; the +2 skips that character and the space after it.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::vector<std::string> rest{std::istream_iterator<std::string>(fields), {}};
    if (rest.size() > 13) {
        // rest[0] is the state field (field 3), so rest[11] and rest[12] are fields 14 and 15,
        // utime and stime, both in clock ticks.
        look.cpuTicks = std::atol(rest[11].c_str()) + std::atol(rest[12].c_str());
    }
    if (DIR* tasks = opendir((base + "/task").c_str())) {
        while (const dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] == '.') {
                continue;
            }
            std::ifstream task(base + "/task/" + entry->d_name + "/status");
            while (std::getline(task, line)) {
                // Matches both voluntary_ctxt_switches and nonvoluntary_ctxt_switches, so switches
                // ends up as their sum over every thread.
                if (line.find("ctxt_switches:") != std::string::npos) {
                    look.switches += std::atol(line.c_str() + line.find(':') + 1);
                }
            }
        }
        closedir(tasks);
    }
    return look;
}

// ---------------------------------------------------------------------------

double LiveCycle(const Scratch& scratch) {
    Line line(scratch, "live", {"--serial", "1001"}, MoreUnits(Units));
    const int metrics = FreePort();
    Serve serve(scratch, scratch.Write("live.toml", "[prometheus]\nlisten = \"127.0.0.1:" +
                                                        std::to_string(metrics) + "\"\n" +
                                                        LineToml(line.Port(), Interval, "u")));
    // A result of 0 also reaches DeadUnit, whose growth then becomes the whole dead-unit mean.
    if (!WaitAllOnline(metrics, line.Port(), "u", Units)) {
        std::printf("cycle: the units did not come online\n");
        return 0;
    }
    const std::vector<double> lengths = CycleLengths(metrics, line.Port(), DeadCycles);
    const double cycle = Mean(lengths);
    const double wire = WireCycleMs();
    std::printf("cycle of 8 live units, one paced line (19200 even): %.1f ms (median %.1f, max "
                "%.1f, %zu cycles); wire time %.1f ms; ratio %.3f (bound %.2f): %s\n",
                cycle, Median(lengths), Max(lengths), lengths.size(), wire, cycle / wire,
                CycleBound, Verdict(cycle / wire <= CycleBound));
    return cycle;
}

void DeadUnit(const Scratch& scratch, double liveCycle) {
    std::vector<std::string> units = MoreUnits(Units);
    // Index 3 is address 5, because MoreUnits starts at address 2.
    units[3] += ",fault=silent"; // address 5
    Line line(scratch, "dead", {"--serial", "1001"}, units);
    const int metrics = FreePort();
    Serve serve(scratch, scratch.Write("dead.toml", "[prometheus]\nlisten = \"127.0.0.1:" +
                                                        std::to_string(metrics) + "\"\n" +
                                                        LineToml(line.Port(), Interval, "u")));
    // Past its first three failures, into the back-off.
    WaitUntil(
        30s, [&] { return Number(Scrape(metrics), OkKey("u5", line.Port(), 5, "no-reply")) >= 4; });
    // Read after the back-off wait, so the unit's first failures are not counted as asks within
    // the measured cycles.
    const double askedBefore = Number(Scrape(metrics), OkKey("u5", line.Port(), 5, "no-reply"));
    const std::vector<double> lengths = CycleLengths(metrics, line.Port(), DeadCycles);
    const double asked =
        Number(Scrape(metrics), OkKey("u5", line.Port(), 5, "no-reply")) - askedBefore;
    if (std::getenv("ZOR_BENCH_SHOW") != nullptr) {
        for (double length : lengths) {
            std::printf("%.1f ", length);
        }
        std::printf("\n");
    }
    // The bound is one such wait per 8 cycles; for example, a 120 ms wait allows 15 ms of added
    // mean cycle.
    const double timeout =
        ModbusLine::LongestReadWait(static_cast<std::uint32_t>(Baud), IdentityReplyLength);
    const double growth = Mean(lengths) - liveCycle;
    const double bound = timeout / 8;
    // The cycles that asked it (the longest, one in eight) against the rest.
    std::vector<double> sorted = lengths;
    std::sort(sorted.begin(), sorted.end());
    // The asked longest cycles are taken as the ones that asked the dead unit, capped at the
    // number of cycles. For example, with 64 cycles and 8 asks, the 8 longest are set against the
    // other 56, and perAsk is the difference between their means.
    const std::size_t asks = std::min<std::size_t>(sorted.size(), static_cast<std::size_t>(asked));
    const std::vector<double> others(sorted.begin(), sorted.end() - static_cast<long>(asks));
    const std::vector<double> asking(sorted.end() - static_cast<long>(asks), sorted.end());
    const double perAsk = Mean(asking) - Mean(others);
    // It passes only if both the measured growth and perAsk spread over all cycles stay within the
    // bound; max(…, 1) keeps an empty list from dividing by zero.
    std::printf("one dead unit among 8: average cycle %.1f ms over %zu cycles, %.1f ms more than "
                "all live; the dead unit asked %.0f times, each ask %.1f ms on its cycle "
                "(%.1f ms per cycle); bound: one reply time-out (%.0f ms) per 8 cycles, %.1f ms: "
                "%s\n",
                Mean(lengths), lengths.size(), growth, asked, perAsk,
                perAsk * asked / std::max<std::size_t>(lengths.size(), 1), timeout, bound,
                Verdict(growth <= bound &&
                        perAsk * asked / std::max<std::size_t>(lengths.size(), 1) <= bound));
}

void Latency(const Scratch& scratch) {
    Line line(scratch, "latency", {"--serial", "1001"}, MoreUnits(Units));
    Broker broker(scratch, FreePort());
    if (!broker.Start()) {
        std::printf("latency: the broker did not start\n");
        return;
    }
    Subscriber subscriber(broker.Port());
    subscriber.Connected();
    Serve serve(scratch,
                scratch.Write("latency.toml", "[mqtt]\nbroker = \"" + broker.Url() + "\"\n" +
                                                  LineToml(line.Port(), 0.25, "u")));
    // Waits for 40 state messages from the last unit, or gives up after 60 s and measures whatever
    // has arrived.
    WaitUntil(60s, [&] { return subscriber.Count("zor/u8/state") >= 40; });
    std::vector<double> delays;
    for (const Message& message : subscriber.Messages()) {
        // Only topics ending in /state are measured; other topics are skipped.
        if (message.topic.size() < 6 ||
            message.topic.substr(message.topic.size() - 6) != "/state") {
            continue;
        }
        // With exceptions turned off, bad JSON parses to a discarded value, which is_object
        // rejects, so the message is skipped.
        const auto state = nlohmann::json::parse(message.payload, nullptr, false);
        if (!state.is_object()) {
            continue;
        }
        // The payload's time is taken as the reading's reply has been read.
        std::tm utc{};
        int millis = 0;
        const std::string time = state.value("time", "");
        // All seven fields, milliseconds included, must parse; a time without a fractional part is
        // skipped.
        if (std::sscanf(time.c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &utc.tm_year, &utc.tm_mon,
                        &utc.tm_mday, &utc.tm_hour, &utc.tm_min, &utc.tm_sec, &millis) != 7) {
            continue;
        }
        // tm counts years from 1900 and months from 0; timegm then reads the fields as UTC.
        utc.tm_year -= 1900;
        utc.tm_mon -= 1;
        const auto read = std::chrono::system_clock::from_time_t(timegm(&utc)) +
                          std::chrono::milliseconds(millis);
        // message.wall is when the subscriber received it, so the delay covers serve's publishing
        // and the broker's hand-on.
        delays.push_back(Ms(message.wall - read).count());
    }
    std::printf("from a reading to its state through the broker (%zu readings): median %.1f ms, "
                "max %.1f ms (bound: median under %.0f ms): %s\n",
                delays.size(), Median(delays), Max(delays), LatencyBoundMs,
                Verdict(!delays.empty() && Median(delays) < LatencyBoundMs));
}

void MetricsWhileWaiting(const Scratch& scratch) {
    // Every unit silent: once in their back-off they are asked in the same
    // cycle, which then waits out eight time-outs in a row.
    Line line(scratch, "silent", {"--serial", "1001", "--fault", "silent"}, MoreUnits(Units));
    const int metrics = FreePort();
    Serve serve(scratch, scratch.Write("silent.toml", "[prometheus]\nlisten = \"127.0.0.1:" +
                                                          std::to_string(metrics) + "\"\n" +
                                                          LineToml(line.Port(), 0.05, "u")));
    // Timing starts only once the last unit has had a no-reply, so the line is already waiting out
    // time-outs.
    WaitUntil(
        30s, [&] { return Number(Scrape(metrics), OkKey("u8", line.Port(), 8, "no-reply")) >= 1; });
    std::vector<double> times;
    const auto end = Clock::now() + 6s;
    while (Clock::now() < end) {
        const auto start = Clock::now();
        const HttpReply reply = Get(metrics, "/metrics");
        if (reply.status == 200) {
            times.push_back(Ms(Clock::now() - start).count());
        }
        std::this_thread::sleep_for(10ms);
    }
    std::sort(times.begin(), times.end());
    // Index size * 99 / 100: for 600 times that is index 594, the 595th smallest.
    const double p99 = times.empty() ? 0 : times[times.size() * 99 / 100];
    std::printf("GET /metrics while the line waits out dead units (%zu requests, a new "
                "connection each): median %.2f ms, 99th percentile %.2f ms, max %.2f ms (bound "
                "under %.0f ms, taken at the 99th percentile): %s\n",
                times.size(), Median(times), p99, Max(times), MetricsBoundMs,
                Verdict(!times.empty() && p99 < MetricsBoundMs));
}

void Soak(const Scratch& scratch) {
    const char* asked = std::getenv("ZOR_BENCH_READINGS");
    // atol yields 0 for text that is not a number, and with 0 the waits below end at once.
    const long readings = asked != nullptr ? std::atol(asked) : DefaultReadings;
    Line line(scratch, "soak", {"--serial", "1001"}, MoreUnits(Units), false);
    const int metrics = FreePort();
    Broker broker(scratch, FreePort());
    broker.Start();
    Subscriber subscriber(broker.Port());
    subscriber.Connected();
    Serve serve(scratch,
                scratch.Write("soak.toml", "[mqtt]\nbroker = \"" + broker.Url() +
                                               "\"\nhome_assistant = true\n[prometheus]\nlisten = "
                                               "\"127.0.0.1:" +
                                               std::to_string(metrics) + "\"\n" +
                                               LineToml(line.Port(), 0.001, "u")));
    // Sums the ok exchanges of the eight units; a missing sample counts as 0 instead of -1.
    auto total = [&] {
        const auto samples = Scrape(metrics);
        double sum = 0;
        for (int address = 1; address <= Units; ++address) {
            std::string name = "u";
            name += std::to_string(address);
            sum += std::max(0.0, Number(samples, OkKey(name, line.Port(), address)));
        }
        return static_cast<long>(sum);
    };
    const auto start = Clock::now();
    WaitUntil(std::chrono::hours(1), [&] {
        subscriber.Clear(); // the test's own client keeps no history
        return total() >= readings / 10;
    });
    // The first look is taken at a tenth of the readings, and the final one is compared against
    // it.
    const Process early = Look(serve.Pid());
    WaitUntil(std::chrono::hours(1), [&] {
        subscriber.Clear();
        return total() >= readings;
    });
    const Process late = Look(serve.Pid());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%ld readings (%.0f s, unpaced line, MQTT and /metrics on): resident memory %ld "
                "KB at %ld, %ld KB at the end; descriptors %d and %d (bound: no growth): %s\n",
                total(), seconds, early.rssKb, readings / 10, late.rssKb, early.descriptors,
                late.descriptors,
                Verdict(late.descriptors <= early.descriptors && late.rssKb <= early.rssKb + 64));
}

void Idle(const Scratch& scratch) {
    Line line(scratch, "idle", {"--serial", "1001"}, MoreUnits(Units));
    const int metrics = FreePort();
    Broker broker(scratch, FreePort());
    broker.Start();
    Serve serve(scratch, scratch.Write("idle.toml", "[mqtt]\nbroker = \"" + broker.Url() +
                                                        "\"\n[prometheus]\nlisten = \"127.0.0.1:" +
                                                        std::to_string(metrics) + "\"\n" +
                                                        LineToml(line.Port(), 2, "u")));
    // Its result is not checked; a unit that stays offline only changes which exchanges the cycle
    // makes.
    WaitAllOnline(metrics, line.Port(), "u", Units);
    // A cycle has just ended once its length changes; the next starts 2 s
    // after the one before, so the second after the change is between cycles.
    const double first = Number(Scrape(metrics), CycleKey(line.Port()));
    WaitUntil(10s, [&] { return Number(Scrape(metrics), CycleKey(line.Port())) != first; });
    const Process before = Look(serve.Pid()); // 0.3 s on
    std::this_thread::sleep_for(900ms);
    const Process after = Look(serve.Pid()); // 1.2 s after `before`
    // 1000 / ticks per second gives milliseconds per tick, e.g. 10 at 100 ticks a second. It
    // passes only with zero new ticks and zero new switches.
    std::printf("between cycles (1.2 s of a 2 s interval, MQTT and /metrics on): CPU %ld ticks "
                "of %ld ms, %ld wake-ups of its threads (bound: it sleeps, no CPU): %s\n",
                after.cpuTicks - before.cpuTicks, 1000 / sysconf(_SC_CLK_TCK),
                after.switches - before.switches,
                Verdict(after.cpuTicks == before.cpuTicks && after.switches == before.switches));
}

void FourLines(const Scratch& scratch) {
    std::vector<std::unique_ptr<Line>> lines;
    std::string config;
    const int metrics = FreePort();
    config = "[prometheus]\nlisten = \"127.0.0.1:" + std::to_string(metrics) + "\"\n";
    for (int i = 0; i < 4; ++i) {
        lines.push_back(std::make_unique<Line>(scratch, "four" + std::to_string(i),
                                               std::vector<std::string>{"--serial", "1001"},
                                               MoreUnits(Units)));
        // Line i gets the prefix l0u to l3u, so unit names stay distinct across the four lines.
        config += LineToml(lines.back()->Port(), 0.25, LinePrefix(i));
    }
    Serve serve(scratch, scratch.Write("four.toml", config));
    for (int i = 0; i < 4; ++i) {
        WaitAllOnline(metrics, lines[i]->Port(), LinePrefix(i), Units);
    }
    const Process before = Look(serve.Pid());
    const auto start = Clock::now();
    std::vector<std::vector<double>> lengths(4);
    std::vector<double> last(4, -1);
    // One scrape serves all four lines on each poll, using the same change detection as
    // CycleLengths, for 8 s.
    while (Clock::now() - start < 8s) {
        const auto samples = Scrape(metrics);
        for (int i = 0; i < 4; ++i) {
            const double now = Number(samples, CycleKey(lines[i]->Port()));
            if (now >= 0 && now != last[i]) {
                if (last[i] >= 0) {
                    lengths[i].push_back(now * 1000);
                }
                last[i] = now;
            }
        }
        std::this_thread::sleep_for(5ms);
    }
    const Process after = Look(serve.Pid());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double wire = WireCycleMs();
    bool met = true;
    std::printf("4 lines x 8 units at once:");
    for (int i = 0; i < 4; ++i) {
        const double cycle = Mean(lengths[i]);
        // A line with no lengths fails; without this check its mean of 0 would pass the bound.
        met = met && cycle / wire <= CycleBound && !lengths[i].empty();
        std::printf(" line %d %.1f ms (%.3fx);", i + 1, cycle, cycle / wire);
    }
    // Ticks divided by ticks per second give CPU seconds, and dividing by wall seconds gives the
    // share; for example, 40 ticks at 100 a second over 8 s is 5 %.
    std::printf(" wire time %.1f ms, bound %.2fx each; serve's CPU %.1f%% of one core: %s\n", wire,
                CycleBound,
                100.0 * (after.cpuTicks - before.cpuTicks) / sysconf(_SC_CLK_TCK) / seconds,
                Verdict(met));
}

} // namespace

int main(int argc, char** argv) {
    // The first argument picks one figure (cycle, dead, latency, metrics, idle, lines or soak);
    // with no argument all run, and an unknown name runs none.
    const std::string only = argc > 1 ? argv[1] : "all";
    Scratch scratch;
    // Line buffering makes each figure appear as soon as it is printed, even when stdout is a
    // pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    double live = 0;
    // dead needs the live cycle to compare against, so asking for dead also runs the live cycle
    // first.
    if (only == "all" || only == "cycle" || only == "dead") {
        live = LiveCycle(scratch);
    }
    if (only == "all" || only == "dead") {
        DeadUnit(scratch, live);
    }
    if (only == "all" || only == "latency") {
        Latency(scratch);
    }
    if (only == "all" || only == "metrics") {
        MetricsWhileWaiting(scratch);
    }
    if (only == "all" || only == "idle") {
        Idle(scratch);
    }
    if (only == "all" || only == "lines") {
        FourLines(scratch);
    }
    if (only == "all" || only == "soak") {
        Soak(scratch);
    }
    return 0;
}
