#include "options.h"
#include "simulator.h"

#include <sys/resource.h>

#include <cstdio>
#include <string_view>
#include <vector>

namespace {
constexpr int UnitNiceness = -10;
} // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> arguments(argv + 1, argv + argc);
    zorsim::ParsedOptions parsed = zorsim::ParseOptions(arguments);
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "zorsim: %s\n%s", parsed.error.c_str(), zorsim::UsageText);
        return 2;
    }
    if (parsed.options.help) {
        std::fputs(zorsim::UsageText, stdout);
        return 0;
    }
    // A real unit is hardware of its own and answers whatever the master's
    // machine is doing; the simulated one shares the CPU with the programs
    // under test, so it asks to be scheduled before them. Without the right
    // to (an unprivileged user) it runs as it is.
    setpriority(PRIO_PROCESS, 0, UnitNiceness);
    zorsim::Simulator simulator(parsed.options);
    std::string error;
    if (!simulator.Start(error)) {
        std::fprintf(stderr, "zorsim: %s\n", error.c_str());
        return 1;
    }
    return simulator.Run();
}
