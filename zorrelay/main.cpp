// zorrelay: a USB RS-485 adapter in software, between a program's serial
// port (a pty it makes) and a unit's line (see README.md).
#include "relay.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

constexpr int UsageError = 2;
constexpr int LongestLatencyMs = 255;
// As the simulated unit: the adapter is hardware of its own and keeps its
// time whatever the programs under test do, so it asks to be scheduled
// before them (and runs as it is without the right to).
constexpr int AdapterNiceness = -10;

constexpr const char* Usage =
    "usage: zorrelay --link PATH --unit DEVICE [--echo] [--latency MS]\n"
    "  --link PATH     symlink PATH to the program's end of the relay (a new pty)\n"
    "  --unit DEVICE   the unit's line, e.g. a zorsim's --link\n"
    "  --echo          hand every byte the program sends back to it, before what\n"
    "                  the line carries after it (a receiver on while sending)\n"
    "  --latency MS    hold what goes to the program until the latency timer runs\n"
    "                  out, every MS ms from the start (1..255; 0, the default: none),\n"
    "                  or a 62-byte packet is full\n";

volatile std::sig_atomic_t stopRequested = 0;

void RequestStop(int) {
    stopRequested = 1;
}

bool ParseLatency(std::string_view text, int& latency) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), latency);
    return error == std::errc{} && end == text.data() + text.size() && latency >= 0 &&
           latency <= LongestLatencyMs;
}

bool ParseOptions(int argc, char** argv, zorrelay::RelayOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (option == "--echo") {
            options.adapter.echo = true;
        } else if (option == "--link" && hasValue) {
            options.link = argv[++i];
        } else if (option == "--unit" && hasValue) {
            options.unitPath = argv[++i];
        } else if (option == "--latency" && hasValue) {
            if (!ParseLatency(argv[++i], options.adapter.latencyMs)) {
                return false;
            }
        } else {
            return false;
        }
    }
    return !options.link.empty() && !options.unitPath.empty();
}

// Ends with whoever started it: a test program that dies leaves no relay.
void StopWithParent() {
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) {
        stopRequested = 1;
    }
}

} // namespace

int main(int argc, char** argv) {
    zorrelay::RelayOptions options;
    if (!ParseOptions(argc, argv, options)) {
        std::fputs(Usage, stderr);
        return UsageError;
    }
    struct sigaction action = {};
    action.sa_handler = RequestStop;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
    StopWithParent();
    setpriority(PRIO_PROCESS, 0, AdapterNiceness);
    zorrelay::Relay relay(options);
    std::string error;
    if (!relay.Start(error)) {
        std::fprintf(stderr, "zorrelay: %s\n", error.c_str());
        return 1;
    }
    relay.Run(stopRequested);
    return 0;
}
