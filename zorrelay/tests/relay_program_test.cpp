// zorrelay itself between ptys of the test's own: the test plays the unit on
// one pty pair (the relay opens its terminal end, as it opens a zorsim's
// line) and the program on the relay's end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr int ArrivalWaitMs = 2000;
constexpr auto StartWait = std::chrono::seconds(10);

class RelayProgram : public ::testing::Test {
protected:
    void TearDown() override {
        if (relay > 0) {
            kill(relay, SIGTERM);
            waitpid(relay, nullptr, 0);
        }
        for (const int fd : {tool, unitMaster, unitSlave}) {
            if (fd >= 0) {
                close(fd);
            }
        }
        unlink(link.c_str());
    }

    // The relay in front of a unit line the test plays; the test opens the
    // program's end.
    void Start(std::vector<std::string> options) {
        char name[128] = {};
        ASSERT_EQ(openpty(&unitMaster, &unitSlave, name, nullptr, nullptr), 0);
        link = "/tmp/zorrelay-test-" + std::to_string(getpid()) + ".tty";
        std::vector<std::string> argv = {ZORRELAY_PATH, "--link", link, "--unit", name};
        argv.insert(argv.end(), options.begin(), options.end());
        std::vector<char*> pointers;
        for (std::string& argument : argv) {
            pointers.push_back(argument.data());
        }
        pointers.push_back(nullptr);
        ASSERT_EQ(posix_spawn(&relay, pointers[0], nullptr, nullptr, pointers.data(), environ), 0);
        const auto deadline = Clock::now() + StartWait;
        struct stat info {};
        while (lstat(link.c_str(), &info) != 0 && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        tool = open(link.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(tool, 0) << link;
        termios raw{};
        ASSERT_EQ(tcgetattr(tool, &raw), 0);
        cfmakeraw(&raw);
        ASSERT_EQ(tcsetattr(tool, TCSANOW, &raw), 0);
    }

    static void Send(int fd, const Bytes& bytes) {
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // `count` bytes from fd, the arrival of each noted.
    static Bytes Receive(int fd, std::size_t count, std::vector<Clock::time_point>* arrivals) {
        Bytes bytes;
        pollfd entry{fd, POLLIN, 0};
        while (bytes.size() < count && poll(&entry, 1, ArrivalWaitMs) > 0) {
            std::uint8_t chunk[256];
            const ssize_t got = read(fd, chunk, std::min(sizeof chunk, count - bytes.size()));
            if (got <= 0) {
                break;
            }
            bytes.insert(bytes.end(), chunk, chunk + got);
            const Clock::time_point at = Clock::now();
            for (ssize_t i = 0; arrivals != nullptr && i < got; ++i) {
                arrivals->push_back(at);
            }
        }
        return bytes;
    }

    std::string link;
    pid_t relay = -1;
    int tool = -1;
    int unitMaster = -1;
    int unitSlave = -1;
};

const Bytes Request = {0x01, 0x04, 0x00, 0x00, 0x00, 0x04, 0xF1, 0xC9};
// A unit sending a byte every 2 ms for 48 ms, three latency periods, and
// how early a chunk may follow the one before (a wake-up a little late).
constexpr int UnitBytes = 24;
constexpr auto Spacing = std::chrono::milliseconds(2);
constexpr double LatencyMs = 16;
constexpr double JitterMs = 4;
const Bytes Refusal = {0x01, 0x84, 0x02, 0xC2, 0xC1};

// The request reaches the unit; the program gets its own request back
// first, then the unit's reply.
TEST_F(RelayProgram, AnEchoingAdapterHandsTheRequestBackBeforeTheReply) {
    Start({"--echo"});
    Send(tool, Request);
    EXPECT_EQ(Receive(unitMaster, Request.size(), nullptr), Request);
    Send(unitMaster, Refusal);
    Bytes expected = Request;
    expected.insert(expected.end(), Refusal.begin(), Refusal.end());
    EXPECT_EQ(Receive(tool, expected.size(), nullptr), expected);
}

// Bytes the unit sends 2 ms apart reach the program held back, in chunks:
// some byte waits most of a latency period, and bytes come several at once
// (a loaded machine only lengthens the waits). Without the echo the
// request does not come back.
TEST_F(RelayProgram, ALatencyTimerHandsBytesOnInChunks) {
    Start({"--latency", "16"});
    Send(tool, Request);
    EXPECT_EQ(Receive(unitMaster, Request.size(), nullptr), Request);
    std::vector<Clock::time_point> sent;
    std::thread unit([this, &sent] {
        for (int i = 0; i < UnitBytes; ++i) {
            const std::uint8_t byte = static_cast<std::uint8_t>(i + 1);
            sent.push_back(Clock::now());
            if (write(unitMaster, &byte, 1) != 1) {
                return;
            }
            std::this_thread::sleep_for(Spacing);
        }
    });
    std::vector<Clock::time_point> arrivals;
    const Bytes got = Receive(tool, UnitBytes, &arrivals);
    unit.join();
    ASSERT_EQ(got.size(), static_cast<std::size_t>(UnitBytes));
    EXPECT_EQ(got.front(), 1) << "no echo";
    double longestHoldMs = 0;
    int chunks = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        longestHoldMs =
            std::max(longestHoldMs,
                     std::chrono::duration<double, std::milli>(arrivals[i] - sent[i]).count());
        chunks += i == 0 || arrivals[i] != arrivals[i - 1] ? 1 : 0;
    }
    EXPECT_GE(longestHoldMs, LatencyMs - JitterMs);
    EXPECT_LT(chunks, UnitBytes / 2);
}

// The unit's line takes the rate and parity the program set on its end.
TEST_F(RelayProgram, TheProgramsLineSettingsReachTheUnitsLine) {
    Start({});
    termios line{};
    ASSERT_EQ(tcgetattr(tool, &line), 0);
    cfsetispeed(&line, B9600);
    cfsetospeed(&line, B9600);
    line.c_cflag |= PARENB | PARODD;
    ASSERT_EQ(tcsetattr(tool, TCSANOW, &line), 0);
    Send(tool, Request);
    EXPECT_EQ(Receive(unitMaster, Request.size(), nullptr), Request);
    termios unit{};
    ASSERT_EQ(tcgetattr(unitSlave, &unit), 0);
    EXPECT_EQ(cfgetospeed(&unit), static_cast<speed_t>(B9600));
    EXPECT_NE(unit.c_cflag & PARODD, 0U);
}

} // namespace
