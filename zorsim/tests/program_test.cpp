// The zorsim program itself on its own pty: what the line loop adds to the
// Unit — framing by silence, pacing, and the timing faults.
#include "bytes.h"
#include "crc16.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zorsim {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const Bytes ReadIdentity = {0x01, 0x04, 0x00, 0x00, 0x00, 0x04, 0xF1, 0xC9};
constexpr std::size_t IdentityReplySize = 13;

// What came back, with the moments its first and last bytes were read and
// how many bytes that first read took (more than one when the reader was
// late for the first byte).
struct Arrival {
    Bytes bytes;
    Clock::time_point first{};
    Clock::time_point last{};
    std::size_t firstRead = 0;
};

class RunningUnit {
public:
    explicit RunningUnit(std::vector<std::string> options) {
        // In memory where the machine has it: the unit writes its state file
        // before each reply, and a disk busy writing back can hold that up
        // for longer than a test's timing allows.
        for (const char* base : {"/dev/shm", "/tmp"}) {
            std::string pattern = std::string(base) + "/zorsim-test-XXXXXX";
            if (mkdtemp(pattern.data()) != nullptr) {
                directory_ = pattern;
                break;
            }
        }
        if (directory_.empty()) {
            return;
        }
        options.insert(options.end(),
                       {"--state", StatePath(), "--control", ControlPath(), "--link", LinkPath()});
        int out[2];
        if (pipe(out) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            std::vector<char*> argv{const_cast<char*>(ZORSIM_PATH)};
            for (auto& option : options) {
                argv.push_back(option.data());
            }
            argv.push_back(nullptr);
            execv(ZORSIM_PATH, argv.data());
            _exit(127);
        }
        close(out[1]);
        std::string path;
        char c = 0;
        while (read(out[0], &c, 1) == 1 && c != '\n') {
            path += c;
        }
        close(out[0]);
        OpenToolEnd(path);
    }

    ~RunningUnit() {
        if (tty_ >= 0) {
            close(tty_);
        }
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        rmdir(directory_.c_str());
    }

    bool Ready() const { return tty_ >= 0; }

    // The tool's end again, by the link's name, as a port is opened anew.
    void Reopen() {
        close(tty_);
        OpenToolEnd(LinkPath());
    }

    bool LinkExists() const {
        struct stat info {};
        return lstat(LinkPath().c_str(), &info) == 0;
    }

    // Whether the tool's end sees a hang-up within the time.
    bool HungUp(std::chrono::milliseconds limit) const {
        pollfd slot{tty_, POLLIN, 0};
        return poll(&slot, 1, static_cast<int>(limit.count())) > 0 && (slot.revents & POLLHUP) != 0;
    }

    // Writes one control line and waits until the unit has counted it.
    bool Command(const std::string& line) const {
        std::string before = State()["commands"];
        int fifo = open(ControlPath().c_str(), O_WRONLY);
        if (fifo < 0) {
            return false;
        }
        std::string text = line + "\n";
        bool written = write(fifo, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        close(fifo);
        return written && Eventually([&] { return State()["commands"] != before; });
    }

    // Waits (2 s at most) until the unit's state file shows the value.
    bool StateBecomes(const std::string& key, const std::string& value) const {
        return Eventually([&] { return State()[key] == value; });
    }

    // Writes the bytes; the moment just before the write, which comes before
    // anything the unit does with them, so a delay counted from it can only
    // come out longer than the unit's, however late this thread runs.
    Clock::time_point Send(const Bytes& bytes) const {
        const Clock::time_point before = Clock::now();
        EXPECT_EQ(write(tty_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        return before;
    }

    // Collects what arrives until `size` bytes are in or the time is up.
    Arrival Receive(std::size_t size, std::chrono::milliseconds limit) const {
        Arrival arrival;
        auto start = Clock::now();
        while (arrival.bytes.size() < size && Clock::now() - start < limit) {
            pollfd slot{tty_, POLLIN, 0};
            poll(&slot, 1, 5);
            std::uint8_t buffer[64];
            ssize_t got = read(tty_, buffer, sizeof buffer);
            if (got > 0) {
                if (arrival.bytes.empty()) {
                    arrival.first = Clock::now();
                    arrival.firstRead = static_cast<std::size_t>(got);
                }
                arrival.last = Clock::now();
                arrival.bytes.insert(arrival.bytes.end(), buffer, buffer + got);
            }
        }
        return arrival;
    }

    std::map<std::string, std::string> State() const {
        std::map<std::string, std::string> state;
        std::ifstream in(StatePath());
        std::string line;
        while (std::getline(in, line)) {
            auto equals = line.find('=');
            state[line.substr(0, equals)] = line.substr(equals + 1);
        }
        return state;
    }

private:
    template <typename Condition> static bool Eventually(Condition holds) {
        auto start = Clock::now();
        while (!holds()) {
            if (Clock::now() - start > 2s) {
                return false;
            }
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    std::string StatePath() const { return directory_ + "/state"; }
    std::string ControlPath() const { return directory_ + "/ctl"; }
    std::string LinkPath() const { return directory_ + "/tty"; }

    void OpenToolEnd(const std::string& path) {
        tty_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (tty_ >= 0) {
            termios settings{};
            tcgetattr(tty_, &settings);
            cfmakeraw(&settings);
            tcsetattr(tty_, TCSANOW, &settings);
        }
    }

    std::string directory_;
    pid_t pid_ = -1;
    int tty_ = -1;
};

double Ms(Clock::duration span) {
    return std::chrono::duration<double, std::milli>(span).count();
}

// The least span between the reads of a reply's first and last bytes when
// the unit sends a byte every stepMs. The reader may come late to the first
// byte, and then finds more waiting (firstRead of them): only the bytes
// after those are sure to come after its first read. The unit catches up
// when it wakes late, which may shorten its gaps: a fifth less is allowed.
double LeastSpreadMs(const Arrival& reply, double stepMs) {
    constexpr double UnitLateness = 0.8;
    const double bytesAfterFirstRead = static_cast<double>(reply.bytes.size() - reply.firstRead);
    return (bytesAfterFirstRead - 1) * stepMs * UnitLateness;
}

TEST(Program, AnswersARequestWrittenInOnePiece) {
    RunningUnit unit({"--still"});
    ASSERT_TRUE(unit.Ready());
    unit.Send(ReadIdentity);
    Arrival reply = unit.Receive(IdentityReplySize, 1s);
    EXPECT_EQ(HexText(reply.bytes), "01 04 08 5A 4F 52 00 00 00 00 00 12 38");
}

Bytes Joined(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Bytes with no silence between them are one frame, as a real unit's
// receiver sees them: glued to a request they spoil it, and nothing in the
// frame is answered.
TEST(Program, BytesGluedToARequestWithoutSilenceMakeOneBadFrame) {
    const Bytes noise = {0x13, 0x37, 0x00};
    const struct {
        const char* name;
        Bytes burst;
    } cases[] = {
        {"noise before a request", Joined({noise, ReadIdentity})},
        {"noise after a request", Joined({ReadIdentity, noise})},
        {"two requests back to back", Joined({ReadIdentity, ReadIdentity})},
    };
    RunningUnit unit({"--still"});
    ASSERT_TRUE(unit.Ready());
    long badFrames = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unit.Send(c.burst);
        EXPECT_TRUE(unit.Receive(1, 200ms).bytes.empty());
        EXPECT_EQ(unit.State()["bad_frames"], std::to_string(++badFrames));
        EXPECT_EQ(unit.State()["requests"], "0");
    }
    unit.Send(ReadIdentity); // a frame on its own is answered
    EXPECT_EQ(unit.Receive(IdentityReplySize, 1s).bytes.size(), IdentityReplySize);
}

// The unit times the silence by its reads of the line, so the second half is
// written only once it has judged the first: if it were not scheduled
// between two writes, one read would take both halves as one frame.
TEST(Program, APauseInsideARequestSplitsItIntoTwoBadFrames) {
    RunningUnit unit({"--still"});
    ASSERT_TRUE(unit.Ready());
    unit.Send(Bytes(ReadIdentity.begin(), ReadIdentity.begin() + 4));
    ASSERT_TRUE(unit.StateBecomes("bad_frames", "1")) << "the first half is a frame of its own";
    unit.Send(Bytes(ReadIdentity.begin() + 4, ReadIdentity.end()));
    EXPECT_TRUE(unit.Receive(1, 200ms).bytes.empty());
    EXPECT_EQ(unit.State()["bad_frames"], "2");
    EXPECT_EQ(unit.State()["requests"], "0");
    unit.Send(ReadIdentity); // and the unit is in step again
    EXPECT_EQ(unit.Receive(IdentityReplySize, 1s).bytes.size(), IdentityReplySize);
}

// At 1200 baud a character (11 bits) takes 9.166 ms: the request's 8 and the
// silence of 3.5 go by before the reply starts, its first byte is in a
// character later, and 12 more follow a character apart. Counted from before
// the request's write, the times only come out longer; the bounds leave out
// the first byte's own character, room for the unit's clock, which counts
// whole microseconds. The rate is slow enough that the reader is rarely so
// late that it finds the whole reply waiting (which would leave the spread
// unseen, and fails).
TEST(Program, PacedRepliesTakeTheirTimeOnTheLine) {
    RunningUnit unit({"--still", "--pace", "--baud", "1200"});
    ASSERT_TRUE(unit.Ready());
    const Clock::time_point sent = unit.Send(ReadIdentity);
    Arrival reply = unit.Receive(IdentityReplySize, 1s);
    ASSERT_EQ(reply.bytes.size(), IdentityReplySize);
    constexpr double CharacterMs = 9.166;
    EXPECT_GE(Ms(reply.first - sent), (8 + 3.5) * CharacterMs);
    EXPECT_GE(Ms(reply.last - sent), (8 + 3.5 + 12) * CharacterMs);
    EXPECT_LT(reply.firstRead, IdentityReplySize) << "the reply came in one piece";
    EXPECT_GE(Ms(reply.last - reply.first), LeastSpreadMs(reply, CharacterMs));
}

// A turnaround far longer than an unpaced reply takes (about 2 ms), so that
// the reply after it is changed to 0 is told apart even when the machine
// holds this test up for a good part of a second.
TEST(Program, ATurnaroundDelaysEveryReplyUntilChanged) {
    constexpr int TurnaroundMs = 500;
    RunningUnit unit({"--still", "--turnaround", std::to_string(TurnaroundMs)});
    ASSERT_TRUE(unit.Ready());
    Clock::time_point sent = unit.Send(ReadIdentity);
    Arrival slow = unit.Receive(IdentityReplySize, 2s);
    EXPECT_EQ(slow.bytes.size(), IdentityReplySize);
    EXPECT_GE(Ms(slow.first - sent), TurnaroundMs);
    ASSERT_TRUE(unit.Command("turnaround 0"));
    sent = unit.Send(ReadIdentity);
    Arrival quick = unit.Receive(IdentityReplySize, 1s);
    EXPECT_EQ(quick.bytes.size(), IdentityReplySize);
    EXPECT_LT(Ms(quick.first - sent), TurnaroundMs);
}

// Half-duplex: a request sent while the unit's reply is on the line garbles
// both. The second request goes out as soon as the reply has begun; the reply
// at 1200 baud takes 119 ms, so the request lands in the middle of it unless
// this test is held up for all of that (a reader a little late finds a few
// bytes of it waiting, which changes nothing).
TEST(Program, ARequestWhileThePacedReplyIsOnTheLineGarblesBoth) {
    RunningUnit unit({"--still", "--pace", "--baud", "1200"});
    ASSERT_TRUE(unit.Ready());
    unit.Send(ReadIdentity);
    Arrival start = unit.Receive(1, 1s);
    ASSERT_FALSE(start.bytes.empty());
    ASSERT_LT(start.bytes.size(), IdentityReplySize) << "the whole reply came before a read";
    unit.Send(ReadIdentity);
    Arrival rest = unit.Receive(IdentityReplySize - start.bytes.size(), 1s);
    Bytes heard = Joined({start.bytes, rest.bytes});
    ASSERT_EQ(heard.size(), IdentityReplySize); // the second request got no reply
    EXPECT_NE(HexText(heard), "01 04 08 5A 4F 52 00 00 00 00 00 12 38");
    EXPECT_FALSE(HasValidCrc(heard));
    EXPECT_EQ(unit.State()["requests"], "1");
    EXPECT_EQ(unit.State()["bad_frames"], "1");
    unit.Send(ReadIdentity); // on a quiet line the unit answers again
    EXPECT_EQ(HexText(unit.Receive(IdentityReplySize, 1s).bytes),
              "01 04 08 5A 4F 52 00 00 00 00 00 12 38");
}

TEST(Program, TrickledRepliesComeByteByByte) {
    constexpr double StepMs = 20;
    RunningUnit unit({"--still", "--fault", "trickle:20"});
    ASSERT_TRUE(unit.Ready());
    const Clock::time_point sent = unit.Send(ReadIdentity);
    Arrival reply = unit.Receive(IdentityReplySize, 2s);
    EXPECT_EQ(HexText(reply.bytes), "01 04 08 5A 4F 52 00 00 00 00 00 12 38");
    EXPECT_GE(Ms(reply.last - sent), 12 * StepMs);
    EXPECT_LT(reply.firstRead, IdentityReplySize) << "the reply came in one piece";
    EXPECT_GE(Ms(reply.last - reply.first), LeastSpreadMs(reply, StepMs));
}

TEST(Program, DelayedRepliesWait) {
    RunningUnit unit({"--still", "--fault", "delay:300"});
    ASSERT_TRUE(unit.Ready());
    const Clock::time_point sent = unit.Send(ReadIdentity);
    Arrival reply = unit.Receive(IdentityReplySize, 2s);
    EXPECT_EQ(reply.bytes.size(), IdentityReplySize);
    EXPECT_GE(Ms(reply.first - sent), 300);
}

TEST(Program, SurplusBytesFollowTheReply) {
    RunningUnit unit({"--still", "--fault", "surplus:4"});
    ASSERT_TRUE(unit.Ready());
    unit.Send(ReadIdentity);
    Arrival reply = unit.Receive(IdentityReplySize + 4, 1s);
    EXPECT_EQ(HexText(reply.bytes), "01 04 08 5A 4F 52 00 00 00 00 00 12 38 FF FF FF FF");
}

// A pulled adapter: the tool's end hangs up and its name goes; plugged in
// again (or reset), the same name leads to a line that answers.
TEST(Program, UnplugHangsUpTheToolsEndAndPlugOrResetBringsTheNameBack) {
    RunningUnit unit({"--still"});
    ASSERT_TRUE(unit.Ready());
    for (const char* back : {"plug", "reset"}) {
        SCOPED_TRACE(back);
        ASSERT_TRUE(unit.Command("unplug"));
        EXPECT_TRUE(unit.HungUp(1s));
        EXPECT_FALSE(unit.LinkExists());
        EXPECT_EQ(unit.State()["plugged"], "off");
        ASSERT_TRUE(unit.Command(back));
        EXPECT_TRUE(unit.LinkExists());
        EXPECT_EQ(unit.State()["plugged"], "on");
        unit.Reopen();
        ASSERT_TRUE(unit.Ready());
        EXPECT_FALSE(unit.HungUp(0ms));
        unit.Send(ReadIdentity);
        EXPECT_EQ(unit.Receive(IdentityReplySize, 1s).bytes.size(), IdentityReplySize);
    }
}

// A reply still waiting to go out when the line is pulled out (or the unit
// reset) never comes, and does not hold back the next one: the unit answers
// the next request at once, well before the dropped reply was due.
TEST(Program, AReplyDueWhenUnpluggedOrResetIsLost) {
    constexpr auto DroppedDelay = 1000ms;
    const struct {
        const char* name;
        std::vector<const char*> commands;
    } cases[] = {
        {"unplugged and plugged in again", {"unplug", "plug"}},
        {"reset", {"reset"}},
    };
    RunningUnit unit({"--still"});
    ASSERT_TRUE(unit.Ready());
    long requests = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(unit.Command("once delay " + std::to_string(DroppedDelay.count())));
        const Clock::time_point due = unit.Send(ReadIdentity) + DroppedDelay;
        // Taken, and the reply waiting.
        ASSERT_TRUE(unit.StateBecomes("requests", std::to_string(++requests)));
        for (const char* command : c.commands) {
            ASSERT_TRUE(unit.Command(command)) << command;
        }
        unit.Reopen();
        ASSERT_TRUE(unit.Ready());
        unit.Send(ReadIdentity);
        ++requests;
        Arrival next = unit.Receive(IdentityReplySize, 2 * DroppedDelay);
        EXPECT_EQ(HexText(next.bytes), "01 04 08 5A 4F 52 00 00 00 00 00 12 38");
        EXPECT_LT(next.last, due) << "the next reply waited for the dropped one";
        // Past the moment the dropped reply was due, nothing more came.
        const auto waitPast =
            std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now() + 200ms);
        EXPECT_TRUE(unit.Receive(1, std::max(waitPast, 200ms)).bytes.empty());
    }
}

TEST(Program, AOneShotGarbagePrefixReachesTheLineBeforeTheReply) {
    RunningUnit unit({"--still"});
    ASSERT_TRUE(unit.Ready());
    ASSERT_TRUE(unit.Command("once garbage 2"));
    unit.Send(ReadIdentity);
    Arrival faulted = unit.Receive(IdentityReplySize + 2, 1s);
    ASSERT_EQ(faulted.bytes.size(), IdentityReplySize + 2);
    EXPECT_EQ(HexText(Bytes(faulted.bytes.begin() + 2, faulted.bytes.end())),
              "01 04 08 5A 4F 52 00 00 00 00 00 12 38");
    unit.Send(ReadIdentity);
    EXPECT_EQ(HexText(unit.Receive(IdentityReplySize + 2, 300ms).bytes),
              "01 04 08 5A 4F 52 00 00 00 00 00 12 38");
}

// Multi-drop: several units on one line, each answering at its own address
// with its own registers; a control line for one of them leaves the others.
Bytes ReadSerialOf(std::uint8_t address) {
    Bytes request = {address, 0x04, 0x00, 0x05, 0x00, 0x02};
    AppendCrc(request);
    return request;
}

Bytes SerialReply(std::uint8_t address, std::uint32_t serial) {
    Bytes reply = {address,
                   0x04,
                   0x04,
                   static_cast<std::uint8_t>(serial >> 24),
                   static_cast<std::uint8_t>(serial >> 16),
                   static_cast<std::uint8_t>(serial >> 8),
                   static_cast<std::uint8_t>(serial)};
    AppendCrc(reply);
    return reply;
}

constexpr std::size_t SerialReplySize = 9;

TEST(Program, UnitsOnOneLineAnswerAtTheirOwnAddresses) {
    RunningUnit line({"--still", "--serial", "1", "--unit", "address=2,serial=2", "--unit",
                      "address=7,serial=0x10007"});
    ASSERT_TRUE(line.Ready());
    EXPECT_EQ(line.State()["units"], "3");
    for (auto [address, serial] : {std::pair{1, 1U}, {2, 2U}, {7, 0x10007U}, {1, 1U}}) {
        SCOPED_TRACE(address);
        line.Send(ReadSerialOf(static_cast<std::uint8_t>(address)));
        EXPECT_EQ(HexText(line.Receive(SerialReplySize, 1s).bytes),
                  HexText(SerialReply(static_cast<std::uint8_t>(address), serial)));
    }
    line.Send(ReadSerialOf(3)); // nobody there
    EXPECT_TRUE(line.Receive(1, 200ms).bytes.empty());
    EXPECT_EQ(line.State()["requests"], "2");
    EXPECT_EQ(line.State()["unit2.requests"], "1");
    EXPECT_EQ(line.State()["unit3.requests"], "1");
    EXPECT_EQ(line.State()["unit3.serial"], "65543");
    EXPECT_EQ(line.State()["unit2.address"], "2");
}

TEST(Program, OneUnitOfTheLineGoesSilentByACommandForItAlone) {
    RunningUnit line({"--still", "--unit", "address=2,serial=2"});
    ASSERT_TRUE(line.Ready());
    ASSERT_TRUE(line.Command("unit 2 fault silent"));
    EXPECT_EQ(line.State()["unit2.fault"], "silent");
    EXPECT_EQ(line.State()["fault"], "none");
    line.Send(ReadSerialOf(2));
    EXPECT_TRUE(line.Receive(1, 200ms).bytes.empty());
    line.Send(ReadSerialOf(1));
    EXPECT_EQ(line.Receive(SerialReplySize, 1s).bytes.size(), SerialReplySize);
    ASSERT_TRUE(line.Command("unit 2 set temperature 1234"));
    EXPECT_EQ(line.State()["unit2.temperature"], "1234");
    EXPECT_EQ(line.State()["temperature"], "2215");
    ASSERT_TRUE(line.Command("reset")); // every unit of the line
    EXPECT_EQ(line.State()["unit2.fault"], "none");
    line.Send(ReadSerialOf(2));
    EXPECT_EQ(HexText(line.Receive(SerialReplySize, 1s).bytes), HexText(SerialReply(2, 2)));
    ASSERT_TRUE(line.Command("unit 3 fault silent")); // no unit 3: a bad command
    EXPECT_EQ(line.State()["bad_commands"], "1");
    EXPECT_EQ(line.State()["commands"], "4");
}

TEST(Program, TwoUnitsAtOneAddressGarbleEachOthersReplies) {
    RunningUnit line({"--still", "--pace", "--serial", "1", "--unit", "serial=2"});
    ASSERT_TRUE(line.Ready());
    line.Send(ReadSerialOf(1));
    Bytes heard = line.Receive(SerialReplySize, 1s).bytes;
    ASSERT_EQ(heard.size(), SerialReplySize);
    EXPECT_FALSE(HasValidCrc(heard));
    EXPECT_EQ(line.State()["requests"], "1");
    EXPECT_EQ(line.State()["unit2.requests"], "1");
    ASSERT_TRUE(line.Command("unit 2 fault silent")); // one of them quiet: the other is heard
    line.Send(ReadSerialOf(1));
    EXPECT_EQ(HexText(line.Receive(SerialReplySize, 1s).bytes), HexText(SerialReply(1, 1)));
}

} // namespace
} // namespace zorsim
