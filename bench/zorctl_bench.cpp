// zorctl's own figures, its commands run in this process as the program
// runs them (RunZorctl), their output sent to a scratch file:
//   info PORT ZORCTL_EXE  - the whole info command against a paced unit next
//                           to the wire time of its six exchanges, and with
//                           --trace next to without (runs taken in turns, so
//                           that both see the same machine); then the
//                           process itself: its start alone (--version) and
//                           a whole `zorctl info` run as a separate program;
//   scan KIND PORT[,HELD] COUNT [ZORCTL_EXE] - scans, each next to the line's
//                           limit (a probe is the request, the unit's silence
//                           and the first reply character) with the ratio;
//                           with HELD, the same again on a port whose adapter
//                           holds what it receives for its 16 ms latency
//                           timer (the lab's zorrelay), printed beside:
//     silent   addresses 1..COUNT at 19200 even, no unit answering;
//     sweep    addresses 1..COUNT at every rate and parity, no unit answering;
//     factory  every rate and parity against a unit on its factory settings,
//              in process and (with ZORCTL_EXE) as a whole process;
//     find     every rate and parity over 1..COUNT, the unit at the last
//              line setting of the order, at address COUNT;
//     slow     every rate and parity over 1..COUNT, a unit that answers late.
#include "wire_time.h"
#include "zorctl/scan/probe_timing.h"
#include "zorctl/scan/scan_order.h"
#include "zorctl/program/zorctl_program.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr int InfoRuns = 11;
constexpr int ProcessRuns = 5;
constexpr std::uint32_t BaudRate = 19200;
constexpr int RequestCharacters = 8;
constexpr int ReadReplyOverhead = 5;
constexpr double InfoBound = 1.2;
// The goals: a factory-set unit within 0.5 s, 247 silent addresses at 19200
// within 3 s, the whole sweep (every rate and parity, 247 addresses) within 5 min.
constexpr double FactoryGoalMs = 500;
constexpr double SilentGoalMs = 3000;
constexpr double SweepGoalMs = 300000;
constexpr int AllAddresses = 247;
constexpr std::uint8_t Baud19200 = 4;
// The slow unit bench/run starts: 9600 baud, odd parity, address 17, and
// 60 ms from the end of a request to its reply.
constexpr LineSettings SlowUnit = {3, ParityOdd, 17};
constexpr double SlowTurnaroundMs = 60;
// Registers of the six reads of info: identity, firmware, serial number, bus
// settings, measurements, corrections.
constexpr int InfoReadRegisters[] = {4, 1, 2, 3, 3, 2};
constexpr const char* SinkFile = "zorctl_bench.out";

// Standard output and error go to a scratch file while it lives (under Wine
// the null device is a server object, and each write to it a round trip).
class Silence {
public:
    Silence() {
        std::fflush(stdout);
        std::fflush(stderr);
        savedOut = _dup(_fileno(stdout));
        savedErr = _dup(_fileno(stderr));
        const int sink = _open(SinkFile, _O_WRONLY | _O_CREAT | _O_TRUNC, _S_IREAD | _S_IWRITE);
        _dup2(sink, _fileno(stdout));
        _dup2(sink, _fileno(stderr));
        _close(sink);
    }
    ~Silence() {
        std::fflush(stdout);
        std::fflush(stderr);
        _dup2(savedOut, _fileno(stdout));
        _dup2(savedErr, _fileno(stderr));
        _close(savedOut);
        _close(savedErr);
        std::remove(SinkFile);
    }

    // What the command wrote so far.
    static std::string Text() {
        std::fflush(stdout);
        std::fflush(stderr);
        std::ifstream file(SinkFile, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

private:
    int savedOut;
    int savedErr;
};

struct Timed {
    double ms;
    int status;
    std::string output;
};

Timed RunInProcess(const std::vector<std::string>& arguments) {
    std::vector<const char*> argv = {"zorctl"};
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    Silence silence;
    const auto start = std::chrono::steady_clock::now();
    const int status = RunZorctl(static_cast<int>(argv.size()), argv.data());
    const double ms = Milliseconds(std::chrono::steady_clock::now() - start).count();
    return {ms, status, Silence::Text()};
}

// The whole program as a separate process, its output to the null device.
Timed RunProcess(const std::string& commandLine) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE null =
        CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = null;
    startup.hStdError = null;
    PROCESS_INFORMATION process{};
    std::string line = commandLine;
    const auto start = std::chrono::steady_clock::now();
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        CloseHandle(null);
        return {0, -1, {}};
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    const double ms = Milliseconds(std::chrono::steady_clock::now() - start).count();
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    CloseHandle(null);
    return {ms, static_cast<int>(code), {}};
}

Timed MedianOf(std::vector<double> times, int status) {
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], status, {}};
}

// Two ways of one command, run in turns.
template <typename First, typename Second>
std::pair<Timed, Timed> MediansInTurn(int runs, First first, Second second) {
    std::vector<double> firstTimes;
    std::vector<double> secondTimes;
    int status = 0;
    for (int i = 0; i < runs; ++i) {
        const Timed a = first();
        const Timed b = second();
        firstTimes.push_back(a.ms);
        secondTimes.push_back(b.ms);
        status = std::max({status, a.status, b.status});
    }
    return {MedianOf(firstTimes, status), MedianOf(secondTimes, status)};
}

template <typename Run> Timed Median(int runs, Run run) {
    std::vector<double> times;
    int status = 0;
    for (int i = 0; i < runs; ++i) {
        const Timed timed = run();
        times.push_back(timed.ms);
        status = std::max(status, timed.status);
    }
    return MedianOf(times, status);
}

double InfoWireMs() {
    double total = 0;
    for (const int registers : InfoReadRegisters) {
        total += wire::ExchangeMs(BaudRate, RequestCharacters, 2 * registers + ReadReplyOverhead);
    }
    return total;
}

int Info(const std::string& port, const std::string& program) {
    const auto plain = [&] { return RunInProcess({"info", port}); };
    const auto withTrace = [&] { return RunInProcess({"info", port, "--trace"}); };
    const auto [info, traced] = MediansInTurn(InfoRuns, plain, withTrace);
    const double wire = InfoWireMs();
    std::printf("zorctl info against a paced unit on %s, %u baud even, median of %d\n",
                port.c_str(), static_cast<unsigned>(BaudRate), InfoRuns);
    std::printf("  in process (open, 6 exchanges, output): %7.1f ms, wire time %6.1f ms, ratio "
                "%.2f (bound %.1f)\n",
                info.ms, wire, info.ms / wire, InfoBound);
    std::printf(
        "  in process with --trace (to a file):    %7.1f ms, ratio to without --trace %.3f\n",
        traced.ms, traced.ms / info.ms);
    const std::string quoted = "\"" + program + "\"";
    const Timed start = Median(ProcessRuns, [&] { return RunProcess(quoted + " --version"); });
    const Timed whole = Median(ProcessRuns, [&] { return RunProcess(quoted + " info " + port); });
    std::printf("  process start alone (zorctl --version): %7.1f ms, median of %d\n", start.ms,
                ProcessRuns);
    std::printf("  whole process (zorctl info %s):       %7.1f ms\n", port.c_str(), whole.ms);
    return info.status != 0 || traced.status != 0 || whole.status != 0 ? 1 : 0;
}

// The line's limit for the probes of these passes: each probe's request,
// the unit's silence and the first character of a reply.
double LimitMs(const std::vector<ScanPass>& passes) {
    double total = 0;
    for (const ScanPass& pass : passes) {
        total += static_cast<double>(pass.addresses.size()) *
                 probe_timing::LimitMs(pass.baudIndex, pass.parityIndex);
    }
    return total;
}

// The limit up to and including the probe that reaches `unit`, and its turnaround.
double LimitUntilMs(const std::vector<ScanPass>& passes, const LineSettings& unit,
                    double turnaroundMs) {
    double total = turnaroundMs;
    for (const ScanPass& pass : passes) {
        for (const std::uint8_t address : pass.addresses) {
            total += probe_timing::LimitMs(pass.baudIndex, pass.parityIndex);
            if (pass.baudIndex == unit.baudIndex && pass.parityIndex == unit.parityIndex &&
                address == unit.unitAddress) {
                return total;
            }
        }
    }
    return total;
}

std::vector<std::uint8_t> Indices(int count) {
    std::vector<std::uint8_t> indices;
    for (int i = 0; i < count; ++i) {
        indices.push_back(static_cast<std::uint8_t>(i));
    }
    return indices;
}

std::vector<std::uint8_t> Addresses(int count) {
    std::vector<std::uint8_t> addresses;
    for (int a = 1; a <= count; ++a) {
        addresses.push_back(static_cast<std::uint8_t>(a));
    }
    return addresses;
}

void Figure(const char* what, double ms, double limitMs, double goalMs) {
    std::printf("  %-34s %9.0f ms, line limit %9.0f ms, ratio %.2f", what, ms, limitMs,
                ms / limitMs);
    if (goalMs > 0) {
        std::printf(" (goal < %.0f ms: %s)", goalMs, ms < goalMs ? "met" : "NOT met");
    }
    std::printf("\n");
}

void Output(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::printf("    | %s\n", line.c_str());
    }
}

// One scan of the kind; `held` tells it is made through an adapter's latency.
int Scan(const std::string& kind, const std::string& port, int count, const std::string& program,
         bool held) {
    const char* through = held ? ", through a 16 ms latency timer" : "";
    const std::string addresses = "1-" + std::to_string(count);
    const std::vector<std::string> everyLine = {"--baud", "all", "--parity", "all"};
    const auto all = scan_order::Passes(Addresses(count), Indices(BaudRateCount), Indices(4));
    if (kind == "silent") {
        const Timed scan = RunInProcess({"scan", port, "--addresses", addresses});
        const double limit = LimitMs({{Baud19200, ParityEven, Addresses(count)}});
        std::printf("zorctl scan %s --addresses %s (19200 even), no unit answering%s:\n",
                    port.c_str(), addresses.c_str(), through);
        Figure((std::to_string(count) + " silent addresses").c_str(), scan.ms, limit,
               count == AllAddresses ? SilentGoalMs : 0);
        return scan.status == 4 ? 0 : 1;
    }
    if (kind == "sweep") {
        std::vector<std::string> arguments = {"scan", port, "--addresses", addresses};
        arguments.insert(arguments.end(), everyLine.begin(), everyLine.end());
        const Timed scan = RunInProcess(arguments);
        std::printf("zorctl scan %s --addresses %s --baud all --parity all, no unit answering%s:\n",
                    port.c_str(), addresses.c_str(), through);
        Figure(("whole sweep, " + std::to_string(all.size() * count) + " probes").c_str(), scan.ms,
               LimitMs(all), count == AllAddresses ? SweepGoalMs : 0);
        return scan.status == 4 ? 0 : 1;
    }
    if (kind == "factory") {
        std::vector<std::string> arguments = {"scan", port};
        arguments.insert(arguments.end(), everyLine.begin(), everyLine.end());
        const Timed scan = RunInProcess(arguments);
        const double probe = probe_timing::LimitMs(Baud19200, ParityEven);
        std::printf("zorctl scan %s --baud all --parity all, a unit on its factory settings%s:\n",
                    port.c_str(), through);
        Figure("whole command, in process", scan.ms, probe, FactoryGoalMs);
        Output(scan.output);
        int status = scan.status;
        if (!program.empty()) {
            std::string line = "\"" + program + "\" scan " + port;
            for (const std::string& argument : everyLine) {
                line += " " + argument;
            }
            const Timed whole = Median(ProcessRuns, [&] { return RunProcess(line); });
            const Timed start =
                Median(ProcessRuns, [&] { return RunProcess("\"" + program + "\" --version"); });
            Figure("whole process (median)", whole.ms, probe, FactoryGoalMs);
            std::printf("  %-34s %9.0f ms\n", "of which the process start", start.ms);
            status = std::max(status, whole.status);
        }
        return status;
    }
    if (kind == "find" || kind == "slow") {
        std::vector<std::string> arguments = {"scan", port, "--addresses", addresses};
        arguments.insert(arguments.end(), everyLine.begin(), everyLine.end());
        const Timed scan = RunInProcess(arguments);
        std::printf("zorctl scan %s --addresses %s --baud all --parity all, %s%s:\n", port.c_str(),
                    addresses.c_str(),
                    kind == "find" ? "the unit at the last line setting, last address"
                                   : "a unit that answers late",
                    through);
        if (kind == "find") {
            Figure("found after the whole sweep", scan.ms, LimitMs(all), 0);
        } else {
            Figure("found, 60 ms turnaround", scan.ms,
                   LimitUntilMs(all, SlowUnit, SlowTurnaroundMs), 0);
        }
        Output(scan.output);
        return scan.status;
    }
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "info" && argc > 3) {
        return Info(argv[2], argv[3]);
    }
    if (mode == "scan" && argc > 4) {
        const std::string ports = argv[3];
        const std::size_t comma = ports.find(',');
        const int count = std::atoi(argv[4]);
        const std::string program = argc > 5 ? argv[5] : "";
        int status = Scan(argv[2], ports.substr(0, comma), count, program, false);
        if (comma != std::string::npos) {
            status = std::max(status, Scan(argv[2], ports.substr(comma + 1), count, program, true));
        }
        return status;
    }
    std::printf("usage: zorctl_bench info PORT ZORCTL_EXE | scan KIND PORT[,HELD] COUNT "
                "[ZORCTL_EXE]\n");
    return 2;
}
