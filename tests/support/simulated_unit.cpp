/*
 * Drives a simulated unit through two files in the lab directory: command lines go into its
 * control FIFO, and its state is read back from a key=value state file. Command notes the unit's
 * "commands" counter, writes the line, then polls the state until the counter has risen. State,
 * Value, Number and WaitFor reread the whole file on every call, so nothing is cached between
 * calls.
 */
#include "support/simulated_unit.h"

#include "support/lab.h"

#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace {

constexpr DWORD PollMs = 10;
constexpr int ReadAttempts = 5; // the state file is briefly absent while it is replaced
constexpr DWORD ReadChunk = 4096;
constexpr const char* UnixRootDrive = "Z:";
constexpr const char* UnitsFolder = "\\units\\";

// The lab directory is a Unix path; Wine shows the Unix root as drive Z:.
std::string LabDirectory() {
    const char* lab = LabFolder();
    std::string path = UnixRootDrive;
    // A null lab folder gives just "Z:"; "/srv/lab" becomes "Z:\srv\lab", to which UnitsFolder
    // adds its own leading backslash.
    for (const char* c = lab != nullptr ? lab : ""; *c != '\0'; ++c) {
        path += *c == '/' ? '\\' : *c;
    }
    return path;
}

bool ReadWholeFile(const std::string& path, std::string& text) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    text.clear();
    char buffer[ReadChunk];
    DWORD got = 0;
    bool ok = true;
    // The loop ends on a failed read or on a read of zero bytes, which is the end of the file; a
    // failure returns false even if text already holds part of the file.
    while ((ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr) != FALSE) && got > 0) {
        text.append(buffer, got);
    }
    CloseHandle(file);
    return ok;
}

bool WriteLine(const std::string& path, const std::string& line) {
    HANDLE fifo = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (fifo == INVALID_HANDLE_VALUE) {
        return false;
    }
    std::string text = line + "\n";
    DWORD written = 0;
    BOOL ok = WriteFile(fifo, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(fifo);
    // A short write counts as failure, since the unit would get only part of the line.
    return ok != FALSE && written == text.size();
}

std::map<std::string, std::string> ParseState(const std::string& text) {
    std::map<std::string, std::string> state;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        auto equals = line.find('=');
        // Lines without '=' are skipped; the split is at the first '=', so a value may itself hold
        // '=', and a repeated key keeps its last value.
        if (equals != std::string::npos) {
            state[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return state;
}

} // namespace

SimulatedUnit::SimulatedUnit(const std::string& name)
    : controlPath_(LabDirectory() + UnitsFolder + name + ".ctl"),
      statePath_(LabDirectory() + UnitsFolder + name + ".state") {}

bool SimulatedUnit::Command(const std::string& line) {
    long before = Number("commands");
    // An unreadable state file or an absent counter sends nothing at all, so the wait below always
    // has a number to compare against.
    if (before == Missing || !WriteLine(controlPath_, line)) {
        return false;
    }
    return WaitFor("commands", [before](const std::string& value) {
        return std::strtol(value.c_str(), nullptr, 10) > before;
    });
}

std::map<std::string, std::string> SimulatedUnit::State() const {
    std::string text;
    for (int attempt = 0; attempt < ReadAttempts; ++attempt) {
        if (ReadWholeFile(statePath_, text)) {
            return ParseState(text);
        }
        Sleep(PollMs);
    }
    // After five failed reads, about 50 ms apart, the result is empty: Value then gives "" and
    // Number gives Missing.
    return {};
}

std::string SimulatedUnit::Value(const std::string& key) const {
    auto state = State();
    auto found = state.find(key);
    return found != state.end() ? found->second : std::string();
}

long SimulatedUnit::Number(const std::string& key) const {
    auto state = State();
    auto found = state.find(key);
    if (found == state.end() || found->second.empty()) {
        return Missing;
    }
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(found->second.c_str(), &end, 10);
    // Trailing text or an out-of-range value gives Missing: "0x0112" stops at 'x' and is refused.
    return (*end == '\0' && errno == 0) ? value : Missing;
}

bool SimulatedUnit::WaitFor(const std::string& key,
                            const std::function<bool(const std::string&)>& accept,
                            unsigned long timeoutMs) const {
    DWORD start = GetTickCount();
    for (;;) {
        auto state = State();
        auto found = state.find(key);
        if (found != state.end() && accept(found->second)) {
            return true;
        }
        // Unsigned subtraction keeps the elapsed time right across a GetTickCount wrap, and a
        // timeout of 0 still reads the state once.
        if (GetTickCount() - start >= timeoutMs) {
            return false;
        }
        Sleep(PollMs);
    }
}

bool SimulatedUnit::WaitFor(const std::string& key, const std::string& value,
                            unsigned long timeoutMs) const {
    return WaitFor(
        key, [&value](const std::string& seen) { return seen == value; }, timeoutMs);
}
