#pragma once

// A program that a native test starts and waits for: a real zorctl, a
// broker, a browser. It runs in a process group of its own, so a signal to
// it reaches everything it started and nothing else, and it is tied to the
// test program (PR_SET_PDEATHSIG): killed when its object goes, and when the
// test program dies, so nothing outlives a test that fails or crashes.
#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace test_programs {

using Clock = std::chrono::steady_clock;

// Waits until the condition holds; false after the limit.
bool WaitUntil(std::chrono::milliseconds limit, const std::function<bool()>& holds);

// A program's output a line at a time, without the line ends.
std::vector<std::string> Lines(const std::string& text);

class Child {
public:
    Child() = default;
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // argv[0] is looked up on PATH; standard output and error go to the
    // files (emptied first), standard input is empty. A program that cannot
    // be started ends with the status NotStarted.
    bool Start(const std::vector<std::string>& argv, const std::string& out,
               const std::string& err);
    bool Running();
    void Signal(int number);
    // The exit status, or -1 when it did not end within the limit (then its
    // whole group is killed) or died of a signal.
    int Wait(std::chrono::milliseconds limit);
    void Kill();
    pid_t Pid() const { return pid; }

    static constexpr int NotStarted = 127;

private:
    pid_t pid = -1;
    int status = 0;
    bool reaped = false;
};

} // namespace test_programs
