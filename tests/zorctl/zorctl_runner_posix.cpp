// The native zorctl on a pty of its own unit: the runner starts a zorsim for
// the whole test program (strict line, still readings) and a second one that
// sends at the pace of a real line (half-duplex, as RS-485), three more paced
// ones each behind a simulated adapter (zorrelay), runs zorctl as a child
// tied to the test program, its output in scratch files, and sends Ctrl-C as
// SIGINT.
#include "zorctl/zorctl_runner.h"

#include "refusing_device.h"
#include "zorctl/ports/sysfs_port_list.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr auto PollStep = 10ms;
constexpr auto StartWait = 10s;
constexpr auto CommandWait = 5s;
constexpr auto FileWait = 30s;
constexpr auto RunWait = 120s;
constexpr int KilledStatus = 255;
constexpr int PeerPollMs = 5;
constexpr const char* UnitName = "unit";
constexpr const char* PacedName = "paced";
// The units behind adapters, and each adapter's own options, in the order of
// ZorctlRunner::Adapter.
struct AdapterSetUp {
    const char* unit;
    const char* adapter;
    std::vector<std::string> options;
};
const AdapterSetUp AdapterSetUps[] = {
    {"echoed", "echoing", {"--echo"}},
    {"held", "holding", {"--latency", "16"}},
    {"echoheld", "echoholding", {"--echo", "--latency", "16"}},
};
constexpr std::size_t PeerChunk = 256;
constexpr const char* KeepScratchVariable = "ZOR_KEEP_SCRATCH";
constexpr const char* ScratchPrefix = "zorctl-tests-";
constexpr const char* OwnerFile = "owner";

// The units write their state file and a log line after every frame, before
// they answer. On a disk busy writing back (just after a build) one such
// write was seen to stall for over 200 ms, longer than zorctl waits for a
// reply, so the scratch folder is in memory where the machine has one.
//
// Each folder names the test program that made it (a file "owner" with its
// process number); one whose program is gone (killed outright) is removed
// by the next one, so that a killed run leaves nothing in memory for long.
void RemoveOrphanedFolders(const std::string& base) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(base, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(ScratchPrefix, 0) != 0) {
            continue;
        }
        std::ifstream ownerFile(entry.path() / OwnerFile);
        pid_t owner = 0;
        if (ownerFile >> owner && owner > 0 && kill(owner, 0) != 0 && errno == ESRCH) {
            std::filesystem::remove_all(entry.path(), error);
        }
    }
}

std::string MakeScratchFolder() {
    for (const char* base : {"/dev/shm", "/tmp"}) {
        RemoveOrphanedFolders(base);
        std::string folder = std::string(base) + "/" + ScratchPrefix + "XXXXXX";
        if (mkdtemp(folder.data()) != nullptr) {
            std::ofstream(folder + "/" + OwnerFile) << getpid() << "\n";
            return folder + "/";
        }
    }
    return {}; // no folder: every test fails on its first run, and nothing is removed
}

std::string ReadFileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

template <typename Condition> bool WaitUntil(std::chrono::milliseconds limit, Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(PollStep);
    }
    return true;
}

// A child tied to this test program: it gets SIGTERM when the program ends
// in any way (a crash, a ctest time-out's SIGKILL), so no unit or zorctl
// outlives it to hold a pty and spoil a later run.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& out, const std::string& err) {
    std::vector<char*> pointers;
    for (const std::string& argument : argv) {
        pointers.push_back(const_cast<char*>(argument.c_str()));
    }
    pointers.push_back(nullptr);
    // Opened (and emptied) here, before the child exists: a test that reads
    // them once Start has returned never sees an earlier run's output.
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int outFile = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int errFile = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t parent = getpid();
    const pid_t pid = in < 0 || outFile < 0 || errFile < 0 ? -1 : fork();
    if (pid != 0) {
        for (const int file : {in, outFile, errFile}) {
            if (file >= 0) {
                close(file);
            }
        }
        return pid;
    }
    // The parent may have ended before the tie was made.
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent ||
        dup2(in, STDIN_FILENO) < 0 || dup2(outFile, STDOUT_FILENO) < 0 ||
        dup2(errFile, STDERR_FILENO) < 0) {
        _exit(KilledStatus);
    }
    execv(pointers[0], pointers.data());
    _exit(KilledStatus);
}

// The exit status, or KilledStatus when it did not end in time or died of a signal.
int Reap(pid_t pid, std::chrono::milliseconds limit) {
    int status = 0;
    const bool ended = WaitUntil(limit, [&] { return waitpid(pid, &status, WNOHANG) == pid; });
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return KilledStatus;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : KilledStatus;
}

class PosixRunner : public ZorctlRunner {
public:
    PosixRunner() {
        scratch = MakeScratchFolder();
        lockedPty = posix_openpt(O_RDWR | O_NOCTTY); // never unlocked: its slave never opens
        started.push_back(StartUnit(UnitName, {}));
        started.push_back(StartUnit(PacedName, {"--pace"}));
        for (const AdapterSetUp& setUp : AdapterSetUps) {
            started.push_back(StartUnit(setUp.unit, {"--pace"}));
            started.push_back(StartAdapter(setUp));
        }
    }

    ~PosixRunner() override {
        EndRefusing();
        for (const pid_t process : started) {
            if (process > 0) {
                kill(process, SIGTERM);
                waitpid(process, nullptr, 0);
            }
        }
        if (lockedPty >= 0) {
            close(lockedPty);
        }
        if (scratch.empty()) {
            return;
        }
        if (std::getenv(KeepScratchVariable) != nullptr) {
            std::fprintf(stderr, "zorctl tests: the units' logs and files are kept in %s\n",
                         scratch.c_str());
            return;
        }
        std::error_code ignored;
        std::filesystem::remove_all(scratch, ignored);
    }

    std::string UnitPort() const override { return scratch + UnitName + ".tty"; }
    std::string UnopenablePort() const override { return lockedPty >= 0 ? ptsname(lockedPty) : ""; }
    std::string UnknownPort() const override { return "/dev/zorctl-no-such-port"; }
    // What the kernel describes of this machine, by the rule that the
    // sysfs_port_list tests hold on trees of their own; here it is the
    // program's output that is checked against it.
    std::vector<std::string> ListedPorts() const override {
        return sysfs_port_list::Ports(sysfs_port_list::Folders{});
    }

    ZorctlRun Run(const std::vector<std::string>& arguments) override {
        return Start(arguments) ? Wait() : ZorctlRun{};
    }

    bool Start(const std::vector<std::string>& arguments) override {
        std::vector<std::string> argv = {ZORCTL_EXE};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        pid = Spawn(argv, scratch + "stdout.txt", scratch + "stderr.txt");
        return pid > 0;
    }

    void Interrupt() override { kill(pid, SIGINT); }

    ZorctlRun Wait() override {
        ZorctlRun run;
        run.exitCode = Reap(pid, RunWait);
        pid = -1;
        run.out = ReadFileText(scratch + "stdout.txt");
        run.err = ReadFileText(scratch + "stderr.txt");
        return run;
    }

    void StopStarted() override {
        if (pid > 0) {
            Reap(pid, std::chrono::milliseconds(0));
            pid = -1;
        }
    }

    bool WaitForLines(const std::string& name, int lines) const override {
        return WaitUntil(FileWait, [&] {
            const std::string text = ReadScratch(name);
            return std::count(text.begin(), text.end(), '\n') >= lines;
        });
    }

    std::string ScratchPath(const std::string& name) const override {
        std::remove((scratch + name).c_str());
        return scratch + name;
    }
    std::string ReadScratch(const std::string& name) const override {
        return ReadFileText(scratch + name);
    }
    std::string FullDevicePath() const override { return "/dev/full"; }

    // The limit is set in the child between fork and exec; a write past it
    // fails with EFBIG as on a full disk, once zorctl has made sure that
    // SIGXFSZ does not end it first.
    ZorctlRun RunWithFileSizeLimit(const std::vector<std::string>& arguments, long bytes) override {
        return StartWithFileSizeLimit(arguments, bytes) ? Wait() : ZorctlRun{};
    }

    bool StartWithFileSizeLimit(const std::vector<std::string>& arguments, long bytes) override {
        std::vector<std::string> argv = {ZORCTL_EXE};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> pointers;
        for (const std::string& argument : argv) {
            pointers.push_back(const_cast<char*>(argument.c_str()));
        }
        pointers.push_back(nullptr);
        const std::string out = scratch + "stdout.txt";
        const std::string err = scratch + "stderr.txt";
        pid = fork();
        if (pid == 0) {
            const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
            const int outFile = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int errFile = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || outFile < 0 || errFile < 0 ||
                dup2(outFile, STDOUT_FILENO) < 0 || dup2(errFile, STDERR_FILENO) < 0) {
                _exit(KilledStatus);
            }
            execv(pointers[0], pointers.data());
            _exit(KilledStatus);
        }
        return pid > 0;
    }

    std::string RefusingPort() const override { return peerName; }

    // A pty of the test's own: zorctl opens its slave, the device serves
    // its master; the test holds the slave open too, so that zorctl closing
    // and opening it again never hangs the line up.
    bool StartRefusing(std::uint8_t address, std::uint8_t exception) override {
        peer = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (peer < 0 || grantpt(peer) != 0 || unlockpt(peer) != 0) {
            return false;
        }
        peerName = ptsname(peer);
        peerSlave = open(peerName.c_str(), O_RDWR | O_NOCTTY);
        if (peerSlave < 0) {
            close(peer);
            peer = -1;
            return false;
        }
        device.emplace(address, exception);
        serving = true;
        server = std::thread([this] { Serve(); });
        return true;
    }

    std::vector<std::uint8_t> StopRefusing() override {
        EndRefusing();
        return device ? device->requestsTo : std::vector<std::uint8_t>{};
    }

    bool UnitCommand(const std::string& line) override { return Command(UnitName, line); }
    long UnitNumber(const std::string& key) const override { return Number(UnitName, key); }
    std::string UnitValue(const std::string& key) const override { return Value(UnitName, key); }

    std::string PacedUnitPort() const override { return scratch + PacedName + ".tty"; }
    bool PacedUnitCommand(const std::string& line) override { return Command(PacedName, line); }
    long PacedUnitNumber(const std::string& key) const override { return Number(PacedName, key); }

    std::string AdapterPort(Adapter adapter) const override {
        return scratch + SetUp(adapter).adapter + ".tty";
    }
    bool AdapterUnitCommand(Adapter adapter, const std::string& line) override {
        return Command(SetUp(adapter).unit, line);
    }
    long AdapterUnitNumber(Adapter adapter, const std::string& key) const override {
        return Number(SetUp(adapter).unit, key);
    }

private:
    // Also when a test ended before it stopped the device itself: a thread
    // left running at the end would end the program with std::terminate.
    void EndRefusing() {
        serving = false;
        if (server.joinable()) {
            server.join();
        }
        for (int* descriptor : {&peerSlave, &peer}) {
            if (*descriptor >= 0) {
                close(*descriptor);
                *descriptor = -1;
            }
        }
    }

    void Serve() {
        std::uint8_t bytes[PeerChunk];
        while (serving) {
            pollfd entry{peer, POLLIN, 0};
            if (poll(&entry, 1, PeerPollMs) <= 0) {
                continue;
            }
            const ssize_t got = read(peer, bytes, sizeof bytes);
            if (got <= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(PeerPollMs));
                continue;
            }
            const std::vector<std::uint8_t> replies =
                device->Hear(bytes, static_cast<std::size_t>(got));
            if (!replies.empty() && write(peer, replies.data(), replies.size()) < 0) {
                continue;
            }
        }
    }

    // A zorsim of the test program's own, on a strict line with still readings.
    pid_t StartUnit(const std::string& name, std::vector<std::string> extra) {
        const std::string base = scratch + name;
        std::vector<std::string> argv = {ZORSIM_EXE,    "--link",  base + ".tty",   "--control",
                                         base + ".ctl", "--state", base + ".state", "--log",
                                         base + ".log", "--still", "--strict-line"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        const pid_t unit = Spawn(argv, base + ".out", base + ".err");
        WaitUntil(StartWait, [&] { return !State(name).empty(); });
        return unit;
    }

    static const AdapterSetUp& SetUp(Adapter adapter) {
        return AdapterSetUps[static_cast<int>(adapter)];
    }

    // A simulated adapter in front of its unit's line; the program's end is
    // its link.
    pid_t StartAdapter(const AdapterSetUp& setUp) {
        const std::string base = scratch + setUp.adapter;
        std::vector<std::string> argv = {ZORRELAY_EXE, "--link", base + ".tty", "--unit",
                                         scratch + setUp.unit + ".tty"};
        argv.insert(argv.end(), setUp.options.begin(), setUp.options.end());
        const pid_t adapter = Spawn(argv, base + ".out", base + ".err");
        WaitUntil(StartWait, [&] { return access((base + ".tty").c_str(), F_OK) == 0; });
        return adapter;
    }

    bool Command(const std::string& name, const std::string& line) {
        const long before = Number(name, "commands");
        std::ofstream fifo(scratch + name + ".ctl");
        fifo << line << "\n";
        fifo.close();
        return before != LONG_MIN &&
               WaitUntil(CommandWait, [&] { return Number(name, "commands") > before; });
    }

    long Number(const std::string& name, const std::string& key) const {
        const std::string value = Value(name, key);
        char* end = nullptr;
        const long number = std::strtol(value.c_str(), &end, 10);
        return value.empty() || *end != '\0' ? LONG_MIN : number;
    }

    std::string Value(const std::string& name, const std::string& key) const {
        const std::map<std::string, std::string> state = State(name);
        const auto found = state.find(key);
        return found == state.end() ? "" : found->second;
    }

    std::map<std::string, std::string> State(const std::string& name) const {
        std::map<std::string, std::string> state;
        std::istringstream lines(ReadFileText(scratch + name + ".state"));
        std::string line;
        while (std::getline(lines, line)) {
            const std::size_t equals = line.find('=');
            if (equals != std::string::npos) {
                state[line.substr(0, equals)] = line.substr(equals + 1);
            }
        }
        return state;
    }

    std::string scratch;
    int lockedPty = -1;
    // The units and adapters of the whole program, stopped at its end.
    std::vector<pid_t> started;
    pid_t pid = -1;
    int peer = -1;
    int peerSlave = -1;
    std::string peerName;
    std::optional<RefusingDevice> device;
    std::atomic<bool> serving{false};
    std::thread server;
};

} // namespace

ZorctlRunner& Runner() {
    static PosixRunner runner;
    return runner;
}
