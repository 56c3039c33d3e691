// zorctl run by a user outside the port's group (Linux): the kernel refuses
// the open with EACCES, and zorctl's one line says that the port is there,
// that this user may not use it, and how that is usually mended; for every
// command that opens a port, before anything is sent.
#include "foreign_port.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

constexpr int PortNotOpened = 3;
constexpr int NotStarted = 254;

struct AsNobodyRun {
    int exitCode = -1;
    std::string err;
};

// zorctl as nobody (in none of the port's groups) with these arguments.
AsNobodyRun ZorctlAsNobody(const ForeignPort& port, const std::vector<std::string>& arguments) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return {};
    }
    std::vector<std::string> argv = {ZORCTL_EXE};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (std::string& argument : argv) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    AsNobodyRun run;
    run.exitCode = port.AsNobody({}, [&] {
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        dup2(pipeEnds[1], STDERR_FILENO);
        execv(pointers[0], pointers.data());
        return NotStarted;
    });
    close(pipeEnds[1]);
    char chunk[512];
    for (ssize_t got; (got = read(pipeEnds[0], chunk, sizeof chunk)) > 0;) {
        run.err.append(chunk, static_cast<std::size_t>(got));
    }
    close(pipeEnds[0]);
    return run;
}

bool Ready(const ForeignPort& port) {
    if (!port.Usable() && LabRunsAsRoot()) {
        ADD_FAILURE() << "the lab runs as root, yet the pty could not be given to dialout";
    }
    return port.Usable();
}

TEST(ZorctlAsAnotherUser, APortRefusedForWantOfPermissionIsExplained) {
    ForeignPort port;
    if (!Ready(port)) {
        GTEST_SKIP() << "needs root";
    }
    const std::string line = "zorctl: cannot open port " + port.Path() +
                             ": permission denied: the port is there, but user nobody is not in "
                             "its group dialout; the usual mend is `sudo usermod -aG dialout "
                             "nobody`, then a new login\n";
    const std::vector<std::vector<std::string>> commands = {
        {"info", port.Path()},
        {"watch", port.Path(), "--count", "1"},
        {"correct", port.Path(), "--temperature", "1"},
        {"bus", port.Path()},
        {"scan", port.Path(), "--addresses", "1"},
        {"scan", port.Path(), "--addresses", "1", "--careful"},
    };
    for (const std::vector<std::string>& command : commands) {
        const AsNobodyRun run = ZorctlAsNobody(port, command);
        EXPECT_EQ(run.exitCode, PortNotOpened) << command[0] << ": " << run.err;
        EXPECT_EQ(run.err, line) << command[0];
    }
}

// No group may use the port: joining one would not help, so none is offered.
TEST(ZorctlAsAnotherUser, APortOnlyItsOwnerMayUseOffersNoGroupToJoin) {
    ForeignPort port(0600);
    if (!Ready(port)) {
        GTEST_SKIP() << "needs root";
    }
    const AsNobodyRun run = ZorctlAsNobody(port, {"info", port.Path()});
    EXPECT_EQ(run.exitCode, PortNotOpened);
    EXPECT_EQ(run.err, "zorctl: cannot open port " + port.Path() +
                           ": permission denied: the port is there, but its device (group "
                           "dialout, mode 0600) lets no group but its owner use it\n");
}

} // namespace
