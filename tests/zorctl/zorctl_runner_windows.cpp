// zorctl.exe under Wine: started with CreateProcess, its output in scratch
// files, Ctrl-C sent through a console of its own, the unit reached through
// the lab (scripts/lab.sh: COM11 the unit "zorctl", COM13 the paced unit
// "zorscan", COM12 a port whose device never opens, COM21..COM23 the units
// "echoed", "held" and "echoheld" behind simulated adapters). For a full disk, it is
// started through a shell of the machine that limits the size of its files.
#include "zorctl/zorctl_runner.h"

#include "refusing_device.h"
#include "support/simulated_unit.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

namespace {

constexpr DWORD RunTimeoutMs = 120000;
constexpr DWORD PollMs = 20;
constexpr DWORD FileWaitMs = 30000;
constexpr UINT KilledExitCode = 255;
// COM5 and COM6 are the two ends of one pty pair in the lab: zorctl takes
// COM5, the test plays the device on COM6.
constexpr const char* RefusingPortName = "COM5";
constexpr const char* PeerDevicePath = "\\\\.\\COM6";
// A read of the device's end returns once the line is quiet this long
// after bytes came, or after the longer wait when none came.
constexpr DWORD PeerQuietMs = 2;
constexpr DWORD PeerWaitMs = 5;
constexpr DWORD PeerChunk = 256;
// COM21, COM22, COM23: the units behind the echoing, the holding and the
// echoing and holding adapter.
constexpr int FirstAdapterPort = 21;

// A path of the machine as Wine's drive Z: shows it.
std::string MachinePath(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return "Z:" + path;
}

// The program, built at a path of the machine.
std::string ProgramPath() {
    return MachinePath(ZORCTL_EXE);
}

std::string Quoted(const std::string& text) {
    std::string quoted(1, '"');
    quoted.append(text).push_back('"');
    return quoted;
}

std::string CommandLine(const std::vector<std::string>& arguments) {
    std::string line = Quoted(ProgramPath());
    for (const std::string& argument : arguments) {
        line += ' ';
        line += argument.find(' ') == std::string::npos ? argument : Quoted(argument);
    }
    return line;
}

// One word for the shell, whatever it holds.
std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::string ReadFileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A console program's lines end in CR LF on Windows; the cases compare lines.
std::string WithoutCarriageReturns(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

HANDLE InheritableFile(const std::string& path) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

BOOL WINAPI IgnoreCtrlC(DWORD event) {
    return event == CTRL_C_EVENT ? TRUE : FALSE;
}

class WindowsRunner : public ZorctlRunner {
public:
    WindowsRunner() : unit("zorctl"), paced("zorscan") {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        scratch = std::string(temp) + "zorctl-tests\\";
        CreateDirectoryA(scratch.c_str(), nullptr);
    }

    // The scratch folder goes with its files, whatever the cases left there
    // (a folder left by a run that was killed is reused, and goes then).
    ~WindowsRunner() override {
        StopStarted();
        WIN32_FIND_DATAA entry;
        HANDLE search = FindFirstFileA((scratch + "*").c_str(), &entry);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                    DeleteFileA((scratch + entry.cFileName).c_str());
                }
            } while (FindNextFileA(search, &entry));
            FindClose(search);
        }
        RemoveDirectoryA(scratch.c_str());
    }

    std::string UnitPort() const override { return "COM11"; }
    std::string UnopenablePort() const override { return "COM12"; }
    std::string UnknownPort() const override { return "COM99"; }

    std::vector<std::string> ListedPorts() const override { return {"COM11", "COM12"}; }

    ZorctlRun Run(const std::vector<std::string>& arguments) override {
        return Launch(arguments, 0) ? Finish(RunTimeoutMs) : ZorctlRun{};
    }

    // Ctrl-C reaches the processes of a console: the program gets one of its
    // own, and Interrupt joins it just to send the event.
    bool Start(const std::vector<std::string>& arguments) override {
        return Launch(arguments, CREATE_NEW_CONSOLE);
    }

    // The event reaches this process too, later and on a thread of its own:
    // the test program ignores Ctrl-C from here on, for good. Through a
    // handler of its own: ignoring by a null handler would be inherited by
    // every zorctl started afterwards, which would then ignore its Ctrl-C.
    void Interrupt() override {
        SetConsoleCtrlHandler(IgnoreCtrlC, TRUE);
        FreeConsole();
        if (AttachConsole(process.dwProcessId)) {
            GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
            FreeConsole();
        }
    }

    ZorctlRun Wait() override { return Finish(RunTimeoutMs); }

    void StopStarted() override {
        if (process.hProcess != nullptr) {
            Finish(0);
        }
    }

    bool WaitForLines(const std::string& name, int lines) const override {
        for (DWORD waited = 0; waited < FileWaitMs; waited += PollMs) {
            const std::string text = ReadScratch(name);
            if (std::count(text.begin(), text.end(), '\n') >= lines) {
                return true;
            }
            Sleep(PollMs);
        }
        return false;
    }

    std::string ScratchPath(const std::string& name) const override {
        DeleteFileA((scratch + name).c_str());
        return scratch + name;
    }
    std::string ReadScratch(const std::string& name) const override {
        return ReadFileText(scratch + name);
    }
    std::string FullDevicePath() const override { return "Z:\\dev\\full"; }
    // Wine has no quota on its drives, but it starts a program of the
    // machine (no Windows program) as a process of the machine. So a shell
    // caps the size of the files that zorctl may write (prlimit, SIGXFSZ
    // ignored) and starts it through Wine, in the same prefix and lab. Wine
    // gives such a process neither the handles given nor a process handle
    // back: the shell sends zorctl's output to files of its own and leaves
    // its exit status in one.
    ZorctlRun RunWithFileSizeLimit(const std::vector<std::string>& arguments, long bytes) override {
        const std::string stem = "/tmp/zorctl-tests-limit-" + std::to_string(GetCurrentProcessId());
        const std::string script = stem + ".sh";
        const std::string status = stem + ".status";
        const std::string out = stem + ".out";
        const std::string err = stem + ".err";
        for (const std::string& name : {status, out, err}) {
            DeleteFileA(MachinePath(name).c_str());
        }
        {
            std::ofstream file(MachinePath(script), std::ios::binary);
            file << "prlimit --fsize=" << bytes << " sh -c 'trap \"\" XFSZ; exec wine \"$@\"' sh "
                 << ShellQuoted(ZORCTL_EXE);
            for (const std::string& argument : arguments) {
                file << ' ' << ShellQuoted(argument);
            }
            // Written whole, then renamed: never read half-written.
            file << " > " << out << " 2> " << err << "\necho $? > " << status << ".part && mv "
                 << status << ".part " << status << "\n";
        }
        ZorctlRun run;
        if (!Launch("Z:\\bin\\sh " + script, 0)) {
            return run;
        }
        CloseProcessHandles();
        std::string code;
        for (DWORD waited = 0; waited < RunTimeoutMs && code.empty(); waited += PollMs) {
            Sleep(PollMs);
            code = ReadFileText(MachinePath(status));
        }
        run.exitCode = code.empty() ? static_cast<int>(KilledExitCode) : std::atoi(code.c_str());
        run.out = WithoutCarriageReturns(ReadFileText(MachinePath(out)));
        run.err = WithoutCarriageReturns(ReadFileText(MachinePath(err)));
        for (const std::string& name : {script, status, out, err}) {
            DeleteFileA(MachinePath(name).c_str());
        }
        return run;
    }

    std::string RefusingPort() const override { return RefusingPortName; }

    bool StartRefusing(std::uint8_t address, std::uint8_t exception) override {
        peer = CreateFileA(PeerDevicePath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           0, nullptr);
        if (peer == INVALID_HANDLE_VALUE) {
            return false;
        }
        COMMTIMEOUTS timeouts{};
        timeouts.ReadIntervalTimeout = PeerQuietMs;
        timeouts.ReadTotalTimeoutConstant = PeerWaitMs;
        SetCommTimeouts(peer, &timeouts);
        device.emplace(address, exception);
        serving = true;
        server = CreateThread(nullptr, 0, Serve, this, 0, nullptr);
        return server != nullptr;
    }

    std::vector<std::uint8_t> StopRefusing() override {
        serving = false;
        WaitForSingleObject(server, INFINITE);
        CloseHandle(server);
        CloseHandle(peer);
        return device->requestsTo;
    }

    bool UnitCommand(const std::string& line) override { return unit.Command(line); }
    long UnitNumber(const std::string& key) const override { return unit.Number(key); }
    std::string UnitValue(const std::string& key) const override { return unit.Value(key); }

    std::string PacedUnitPort() const override { return "COM13"; }
    bool PacedUnitCommand(const std::string& line) override { return paced.Command(line); }
    long PacedUnitNumber(const std::string& key) const override { return paced.Number(key); }

    std::string AdapterPort(Adapter adapter) const override {
        return "COM" + std::to_string(FirstAdapterPort + static_cast<int>(adapter));
    }
    bool AdapterUnitCommand(Adapter adapter, const std::string& line) override {
        return behindAdapters[static_cast<int>(adapter)].Command(line);
    }
    long AdapterUnitNumber(Adapter adapter, const std::string& key) const override {
        return behindAdapters[static_cast<int>(adapter)].Number(key);
    }

private:
    bool Launch(const std::vector<std::string>& arguments, DWORD flags) {
        return Launch(CommandLine(arguments), flags);
    }

    bool Launch(std::string line, DWORD flags) {
        HANDLE out = InheritableFile(scratch + "stdout.txt");
        HANDLE err = InheritableFile(scratch + "stderr.txt");
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nullptr;
        startup.hStdOutput = out;
        startup.hStdError = err;
        const BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, flags,
                                            nullptr, nullptr, &startup, &process);
        CloseHandle(out);
        CloseHandle(err);
        return started != FALSE;
    }

    ZorctlRun Finish(DWORD timeoutMs) {
        ZorctlRun run;
        if (WaitForSingleObject(process.hProcess, timeoutMs) != WAIT_OBJECT_0) {
            TerminateProcess(process.hProcess, KilledExitCode);
            WaitForSingleObject(process.hProcess, INFINITE);
        }
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
        process = {};
        run.exitCode = static_cast<int>(code);
        run.out = WithoutCarriageReturns(ReadFileText(scratch + "stdout.txt"));
        run.err = WithoutCarriageReturns(ReadFileText(scratch + "stderr.txt"));
        return run;
    }

    // A program of the machine comes without handles; a Windows one with both.
    void CloseProcessHandles() {
        if (process.hProcess != nullptr) {
            CloseHandle(process.hProcess);
        }
        if (process.hThread != nullptr) {
            CloseHandle(process.hThread);
        }
        process = {};
    }

    static DWORD WINAPI Serve(void* self) {
        auto* runner = static_cast<WindowsRunner*>(self);
        std::uint8_t bytes[PeerChunk];
        while (runner->serving) {
            DWORD got = 0;
            if (!ReadFile(runner->peer, bytes, sizeof bytes, &got, nullptr) || got == 0) {
                continue;
            }
            const std::vector<std::uint8_t> replies = runner->device->Hear(bytes, got);
            DWORD written = 0;
            if (!replies.empty()) {
                WriteFile(runner->peer, replies.data(), static_cast<DWORD>(replies.size()),
                          &written, nullptr);
            }
        }
        return 0;
    }

    PROCESS_INFORMATION process{};
    HANDLE peer = INVALID_HANDLE_VALUE;
    HANDLE server = nullptr;
    std::optional<RefusingDevice> device;
    std::atomic<bool> serving{false};
    SimulatedUnit unit;
    SimulatedUnit paced;
    SimulatedUnit behindAdapters[3] = {SimulatedUnit("echoed"), SimulatedUnit("held"),
                                       SimulatedUnit("echoheld")};
    std::string scratch;
};

} // namespace

ZorctlRunner& Runner() {
    static WindowsRunner runner;
    return runner;
}
