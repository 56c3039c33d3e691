/*
 * Runs a test's helper program as a forked child and ends it. Start forks, wires the child's
 * standard streams and execs the program. Running polls with WNOHANG and keeps the exit status,
 * which Wait then decodes. Kill and the destructor SIGKILL the group and reap it, and the shared
 * reaped flag makes sure a process is waited for only once.
 */
#include "zorctl/child_program.h"

#include <csignal>
#include <sstream>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace test_programs {

namespace {

constexpr auto PollStep = std::chrono::milliseconds(10);

} // namespace

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    // getline drops each '\n' and still keeps a last line that has none: "a\n\nb" gives "a", "",
    // "b", and "" gives no lines.
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

bool WaitUntil(std::chrono::milliseconds limit, const std::function<bool()>& holds) {
    const auto deadline = Clock::now() + limit;
    while (!holds()) {
        // The condition is checked before the deadline, so it runs at least once even with a zero
        // limit.
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(PollStep);
    }
    return true;
}

Child::~Child() {
    Kill();
}

bool Child::Start(const std::vector<std::string>& argv, const std::string& out,
                  const std::string& err) {
    std::vector<char*> pointers;
    for (const std::string& argument : argv) {
        pointers.push_back(const_cast<char*>(argument.c_str()));
    }
    pointers.push_back(nullptr);
    const pid_t parent = getpid();
    pid = fork();
    if (pid == 0) {
        // A group of its own (a signal to it reaches nothing else), and gone
        // with the test program whatever ends that.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the test program died between fork and prctl, the child was already adopted and the
        // death signal would never come.
        if (getppid() != parent) {
            _exit(NotStarted);
        }
        const int in = open("/dev/null", O_RDONLY);
        const int outFile = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errFile = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || outFile < 0 || errFile < 0 || dup2(in, STDIN_FILENO) < 0 ||
            dup2(outFile, STDOUT_FILENO) < 0 || dup2(errFile, STDERR_FILENO) < 0) {
            _exit(NotStarted);
        }
        sigset_t none;
        sigemptyset(&none);
        // The blocked-signal mask survives fork and exec; it is cleared so that the program can be
        // signalled.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execvp(pointers[0], pointers.data());
        _exit(NotStarted);
    }
    reaped = false;
    return pid > 0;
}

bool Child::Running() {
    if (pid <= 0 || reaped) {
        return false;
    }
    // WNOHANG returns 0 while the child runs; the status kept here is the one Wait decodes.
    if (waitpid(pid, &status, WNOHANG) == pid) {
        reaped = true;
        return false;
    }
    return true;
}

void Child::Signal(int number) {
    if (Running()) {
        kill(pid, number);
    }
}

int Child::Wait(std::chrono::milliseconds limit) {
    if (pid <= 0) {
        return -1;
    }
    if (!WaitUntil(limit, [this] { return !Running(); })) {
        Kill();
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Child::Kill() {
    if (pid > 0 && !reaped) {
        // The negative pid reaches the whole group made by setpgid, and the second kill covers a
        // child that has not made its group yet. The blocking waitpid then reaps it.
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        reaped = true;
    }
}

} // namespace test_programs
