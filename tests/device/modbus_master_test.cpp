#include "device/modbus_master.h"

#include "device/serial_port.h"

#include "modbus_frames.h"
#include "scripted_line.h"
#include "support/heap_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace ModbusFrames;

constexpr std::uint16_t Untouched = 0xBEEF;
constexpr std::uint32_t PurgeBoth = SerialPort::PurgeTransmit | SerialPort::PurgeReceive;

// The purges of the line in order, each as its queues and the requests
// written before it: "receive@0 both@1" is the receive queue emptied before
// the first request, then both after it.
std::string PurgeLog() {
    std::string log;
    for (const ScriptedLine::PurgeCall& purge : scriptedLine.purges) {
        if (!log.empty()) {
            log += ' ';
        }
        log += purge.flags == SerialPort::PurgeReceive ? "receive"
               : purge.flags == PurgeBoth              ? "both"
                                                       : "other";
        log += '@';
        log += std::to_string(purge.writesBefore);
    }
    return log;
}

const std::string ClearedBeforeRequest = "receive@0";
const std::string ClearedThenRefused = "receive@0 both@1";

enum class Operation { ReadHolding, ReadInput, Write };

struct Request {
    Operation operation;
    std::uint8_t unit;
    std::uint16_t address;
    std::uint16_t countOrValue;
};

// One exchange as the line sees it.
struct ExchangeCase {
    const char* name;
    Request request;
    std::vector<Bytes> chunks; // what each successive Read can deliver; {} = time-out
    Bytes sent;                // the request bytes on the wire
    bool result;
    std::int32_t lastException; // after the exchange; it starts at 9
    int reads;
    bool refused;                      // both queues purged after the reply
    std::vector<std::uint16_t> values; // destination after the exchange
    int leftQueued;                    // bytes still waiting afterwards, until the next request
    const char* verdict;               // as an observer is told it (RecordingObserver)
    const char* discarded;             // what an observer is shown thrown away
};

// Writes down what the master tells an observer: verdicts as "ok 13 of 13"
// (bytes received of a whole reply), "exception 2" or "other-request unit 34
// expected 1 7 of 7"; everything in order in events.
class RecordingObserver : public ExchangeObserver {
public:
    void RequestSent(const std::uint8_t* bytes, int count, int written) override {
        events.push_back("sent " + Hex(Bytes(bytes, bytes + count)) + " written " +
                         std::to_string(written));
    }
    void BytesReceived(const std::uint8_t* bytes, int count) override {
        events.push_back("received " + Hex(Bytes(bytes, bytes + count)));
    }
    void Judged(const ExchangeVerdict& verdict) override {
        verdicts.push_back(Describe(verdict));
        events.push_back("verdict " + verdicts.back());
    }
    void BytesDiscarded(DiscardMoment moment, const std::uint8_t* bytes, int count) override {
        std::string text =
            moment == DiscardMoment::BeforeRequest ? "before-request " : "after-failure ";
        text += Hex(Bytes(bytes, bytes + count));
        discards += discards.empty() ? text : " | " + text;
        events.push_back("discarded " + text);
    }

    static std::string Describe(const ExchangeVerdict& verdict) {
        using Kind = ExchangeVerdict::Kind;
        static const char* const kinds[] = {"ok",        "exception",     "crc-error",
                                            "cut-short", "other-request", "no-reply"};
        static const char* const fields[] = {"none",       "unit",     "function",
                                             "byte-count", "register", "value"};
        std::string text = kinds[static_cast<int>(verdict.kind)];
        if (verdict.kind == Kind::Exception) {
            return text + " " + std::to_string(verdict.exceptionCode);
        }
        if (verdict.kind == Kind::OtherRequest) {
            text += std::string(" ") + fields[static_cast<int>(verdict.field)] + " " +
                    std::to_string(verdict.fieldReceived) + " expected " +
                    std::to_string(verdict.fieldExpected);
        }
        return text + " " + std::to_string(verdict.received) + " of " +
               std::to_string(verdict.expected);
    }

    std::vector<std::string> events;
    std::vector<std::string> verdicts;
    std::string discards;
};

class ModbusMasterTest : public ::testing::Test {
protected:
    void SetUp() override {
        scriptedLine.Reset();
        master = new ModbusMaster;
    }
    void TearDown() override { master->Dispose(); }

    // Leaves exception code 9 behind, so that a test can see whether an
    // exchange overwrote it.
    void PresetException() {
        scriptedLine.Reset();
        scriptedLine.Arrive(WithCrc({1, 0x83, 9}));
        std::uint16_t value = Untouched;
        ASSERT_FALSE(master->ReadHoldingRegisters(1, 0, 1, &value));
        ASSERT_EQ(master->LastException(), 9);
        scriptedLine.Reset();
    }

    bool Run(const Request& request, std::uint16_t* destination) {
        switch (request.operation) {
        case Operation::ReadHolding:
            return master->ReadHoldingRegisters(request.unit, request.address, request.countOrValue,
                                                destination);
        case Operation::ReadInput:
            return master->ReadInputRegisters(request.unit, request.address, request.countOrValue,
                                              destination);
        case Operation::Write:
            return master->WriteSingleRegister(request.unit, request.address, request.countOrValue);
        }
        return false;
    }

    ModbusMaster* master = nullptr;
};

const Bytes ZorIdentityReply = WithCrc({1, 4, 8, 'Z', 'O', 'R', 0, 0, 0, 0, 0});
const std::vector<std::uint16_t> ZorIdentity = {0x5A4F, 0x5200, 0, 0};
const std::vector<std::uint16_t> FourUntouched(4, Untouched);

const ExchangeCase exchangeCases[] = {
    {"ReadInputIdentityWorkedFrame",
     {Operation::ReadInput, 1, 0, 4},
     {Bytes(ZorIdentityReply.begin(), ZorIdentityReply.begin() + 5),
      Bytes(ZorIdentityReply.begin() + 5, ZorIdentityReply.end())},
     {0x01, 0x04, 0x00, 0x00, 0x00, 0x04, 0xF1, 0xC9},
     true,
     9,
     2,
     false,
     ZorIdentity,
     0,
     "ok 13 of 13",
     ""},
    {"ReadHoldingHighBytesFirst",
     {Operation::ReadHolding, 7, 0x0200, 3},
     {WithCrc({7, 3, 6, 0x00, 0xF7, 0x01, 0x04, 0xFF, 0x02})},
     WithCrc({7, 3, 0x02, 0x00, 0x00, 0x03}),
     true,
     9,
     2,
     false,
     {0x00F7, 0x0104, 0xFF02, Untouched},
     0,
     "ok 11 of 11",
     ""},
    {"RestartWorkedFrameEchoMatches",
     {Operation::Write, 1, 1040, 0x55AA},
     {{0x01, 0x06, 0x04, 0x10, 0x55, 0xAA, 0x36, 0x10}},
     {0x01, 0x06, 0x04, 0x10, 0x55, 0xAA, 0x36, 0x10},
     true,
     9,
     2,
     false,
     FourUntouched,
     0,
     "ok 8 of 8",
     ""},
    {"ExceptionWorkedFrameStoresCode",
     {Operation::ReadInput, 1, 0, 4},
     {{0x01, 0x84, 0x02, 0xC2, 0xC1}},
     {0x01, 0x04, 0x00, 0x00, 0x00, 0x04, 0xF1, 0xC9},
     false,
     2,
     1,
     false,
     FourUntouched,
     0,
     "exception 2",
     ""},
    {"ExceptionToWriteStoresCode",
     {Operation::Write, 1, 256, 0xFF6A},
     {WithCrc({1, 0x86, 3})},
     WithCrc({1, 6, 0x01, 0x00, 0xFF, 0x6A}),
     false,
     3,
     1,
     false,
     FourUntouched,
     0,
     "exception 3",
     ""},
    {"BadCrcPurgesBothQueues",
     {Operation::ReadInput, 1, 16, 3},
     {WithBadCrc({1, 4, 6, 0xFF, 0x38, 0x10, 0x00, 0x00, 0x64}), {0xAA, 0xBB}},
     WithCrc({1, 4, 0, 16, 0, 3}),
     false,
     0,
     2,
     true,
     FourUntouched,
     0,
     "crc-error 11 of 11",
     "after-failure AA BB"},
    {"BadCrcExceptionPurgesAndClearsCode",
     {Operation::ReadInput, 1, 0, 4},
     {{0x01, 0x84, 0x02, 0xC2, 0xC0}, {0xAA}},
     {0x01, 0x04, 0x00, 0x00, 0x00, 0x04, 0xF1, 0xC9},
     false,
     0,
     1,
     true,
     FourUntouched,
     0,
     "crc-error 5 of 13",
     "after-failure AA"},
    {"SilentUnit",
     {Operation::ReadInput, 1, 0, 4},
     {{}},
     {0x01, 0x04, 0x00, 0x00, 0x00, 0x04, 0xF1, 0xC9},
     false,
     0,
     1,
     false,
     FourUntouched,
     0,
     "no-reply 0 of 13",
     ""},
    {"FewerThanFiveBytesNotPurged",
     {Operation::ReadInput, 1, 0, 4},
     {{0x01, 0x04, 0x08}, {}, {0x5A, 0x4F}},
     {0x01, 0x04, 0x00, 0x00, 0x00, 0x04, 0xF1, 0xC9},
     false,
     0,
     2,
     false,
     FourUntouched,
     2,
     "cut-short 3 of 13",
     ""},
    {"CutShortInSecondPhaseNotPurged",
     {Operation::ReadInput, 1, 0, 4},
     {Bytes(ZorIdentityReply.begin(), ZorIdentityReply.begin() + 8),
      {},
      Bytes(ZorIdentityReply.begin() + 8, ZorIdentityReply.end())},
     {0x01, 0x04, 0x00, 0x00, 0x00, 0x04, 0xF1, 0xC9},
     false,
     0,
     3,
     false,
     FourUntouched,
     5,
     "cut-short 8 of 13",
     ""},
    {"TrickledByteByByteStillComplete",
     {Operation::ReadInput, 1, 0, 4},
     {{0x01},
      {0x04},
      {0x08},
      {'Z'},
      {'O'},
      {'R'},
      {0},
      {0},
      {0},
      {0},
      {0},
      {ZorIdentityReply[11]},
      {ZorIdentityReply[12]}},
     {0x01, 0x04, 0x00, 0x00, 0x00, 0x04, 0xF1, 0xC9},
     true,
     9,
     13,
     false,
     ZorIdentity,
     0,
     "ok 13 of 13",
     ""},
    {"SurplusLeftQueued",
     {Operation::ReadInput, 1, 4, 1},
     {[] {
         Bytes reply = WithCrc({1, 4, 2, 0x01, 0x12});
         reply.insert(reply.end(), {0xDE, 0xAD, 0x00});
         return reply;
     }()},
     WithCrc({1, 4, 0, 4, 0, 1}),
     true,
     9,
     2,
     false,
     {0x0112, Untouched, Untouched, Untouched},
     3,
     "ok 7 of 7",
     ""},
    {"ReadOfZeroRegistersReadsOnlyPhaseOne",
     {Operation::ReadHolding, 1, 256, 0},
     {WithCrc({1, 3, 0})},
     WithCrc({1, 3, 0x01, 0x00, 0x00, 0x00}),
     true,
     9,
     1,
     false,
     FourUntouched,
     0,
     "ok 5 of 5",
     ""},
    {"MostRegistersAllowed",
     {Operation::ReadInput, 1, 0, 125},
     {[] {
         Bytes reply = {1, 4, 250};
         reply.resize(3 + 250, 0x11);
         return WithCrc(reply);
     }()},
     WithCrc({1, 4, 0, 0, 0, 125}),
     true,
     9,
     2,
     false,
     {0x1111, 0x1111, 0x1111, 0x1111},
     0,
     "ok 255 of 255",
     ""},
};

class ExchangeTest : public ModbusMasterTest, public ::testing::WithParamInterface<ExchangeCase> {};

// Watched or not, the exchange goes the same way; only the observer learns
// more, and only a watched master reads out the queues it purges.
TEST_P(ExchangeTest, SendsRequestAndJudgesReply) {
    const ExchangeCase& c = GetParam();
    for (const bool watched : {false, true}) {
        SCOPED_TRACE(watched ? "watched" : "unwatched");
        PresetException();
        for (const Bytes& chunk : c.chunks) {
            scriptedLine.Arrive(chunk);
        }
        std::vector<std::uint16_t> destination(std::max<std::size_t>(c.request.countOrValue, 4),
                                               Untouched);
        if (c.request.operation == Operation::Write) {
            destination.resize(4);
        }
        RecordingObserver observer;
        master->Observe(watched ? &observer : nullptr);

        bool result = false;
        if (watched) {
            result = Run(c.request, destination.data());
        } else {
            HeapProbe probe;
            result = Run(c.request, destination.data());
            EXPECT_EQ(probe.Allocations(), 0u) << "an exchange must not allocate";
        }

        EXPECT_EQ(result, c.result);
        EXPECT_EQ(Hex(scriptedLine.written), Hex(c.sent));
        EXPECT_EQ(scriptedLine.writes, 1);
        EXPECT_EQ(scriptedLine.reads, c.reads);
        EXPECT_EQ(PurgeLog(), c.refused ? ClearedThenRefused : ClearedBeforeRequest);
        EXPECT_EQ(master->LastException(), c.lastException);
        EXPECT_EQ(scriptedLine.Pending(), c.leftQueued);
        destination.resize(c.values.size());
        EXPECT_EQ(destination, c.values);
        if (watched) {
            EXPECT_EQ(observer.verdicts, std::vector<std::string>{c.verdict});
            EXPECT_EQ(observer.discards, c.discarded);
            ASSERT_FALSE(observer.events.empty());
            EXPECT_EQ(observer.events.front(), "sent " + Hex(c.sent) + " written 8");
        } else {
            EXPECT_EQ(scriptedLine.queuedReads, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, ExchangeTest, ::testing::ValuesIn(exchangeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Sound frames (right length, right CRC) that answer some other request: each
// is refused like a damaged frame, and whatever followed it is purged.
struct MismatchCase {
    const char* name;
    Request request;
    Bytes reply;
    const char* verdict; // after "other-request ", as RecordingObserver tells it
};

const MismatchCase mismatchCases[] = {
    {"ReadFromAnotherUnit",
     {Operation::ReadInput, 1, 4, 1},
     WithCrc({0x22, 4, 2, 0x01, 0x12}),
     "unit 34 expected 1 7 of 7"},
    {"ReadWithAnotherFunction",
     {Operation::ReadInput, 1, 4, 1},
     WithCrc({1, 3, 2, 0x01, 0x12}),
     "function 3 expected 4 7 of 7"},
    {"ReadHoldingAnsweredAsInput",
     {Operation::ReadHolding, 1, 256, 2},
     WithCrc({1, 4, 4, 0xFF, 0x6A, 0x00, 0x64}),
     "function 4 expected 3 9 of 9"},
    // A bus-settings reply that came late, met by the next poll of the
    // measurements: the same length, a valid CRC, three registers.
    {"BusSettingsTakenForMeasurements",
     {Operation::ReadInput, 1, 16, 3},
     WithCrc({1, 3, 6, 0x00, 0x01, 0x00, 0x04, 0x00, 0x02}),
     "function 3 expected 4 11 of 11"},
    {"ReadWithWrongByteCount",
     {Operation::ReadHolding, 1, 256, 2},
     WithCrc({1, 3, 0x55, 0xFF, 0x6A, 0x00, 0x64}),
     "byte-count 85 expected 4 9 of 9"},
    {"ReadWithByteCountOfOneRegisterMore",
     {Operation::ReadInput, 1, 4, 1},
     WithCrc({1, 4, 4, 0x01, 0x12}),
     "byte-count 4 expected 2 7 of 7"},
    {"ReadOfNothingWithByteCount",
     {Operation::ReadHolding, 1, 256, 0},
     WithCrc({1, 3, 2}),
     "byte-count 2 expected 0 5 of 5"},
    {"EchoOfAnotherRegister",
     {Operation::Write, 1, 512, 0x00F7},
     WithCrc({1, 6, 0x02, 0x01, 0x00, 0xF7}),
     "register 513 expected 512 8 of 8"},
    {"EchoOfAnotherValue",
     {Operation::Write, 1, 512, 0x00F7},
     WithCrc({1, 6, 0x02, 0x00, 0x00, 0xF6}),
     "value 246 expected 247 8 of 8"},
    {"EchoFromAnotherUnit",
     {Operation::Write, 1, 512, 0x00F7},
     WithCrc({2, 6, 0x02, 0x00, 0x00, 0xF7}),
     "unit 2 expected 1 8 of 8"},
    {"WriteAnsweredByReadReply",
     {Operation::Write, 1, 512, 0x00F7},
     WithCrc({1, 3, 3, 0x00, 0x00, 0xF7}),
     "function 3 expected 6 8 of 8"},
    {"ExceptionFromAnotherUnit",
     {Operation::ReadInput, 1, 0, 4},
     WithCrc({2, 0x84, 2}),
     "unit 2 expected 1 5 of 13"},
    {"ExceptionToAnotherFunction",
     {Operation::ReadInput, 1, 0, 4},
     WithCrc({1, 0x83, 2}),
     "function 131 expected 132 5 of 13"},
    {"ExceptionToAReadAnsweringAWrite",
     {Operation::Write, 1, 256, 0xFF6A},
     WithCrc({1, 0x84, 3}),
     "function 132 expected 134 5 of 8"},
    {"ExceptionWithFlagOnly",
     {Operation::ReadHolding, 1, 256, 2},
     WithCrc({1, 0x80, 3}),
     "function 128 expected 131 5 of 9"},
};

class MismatchTest : public ModbusMasterTest, public ::testing::WithParamInterface<MismatchCase> {};

// An observer learns which field gave the frame away, and sees what
// followed it thrown out.
TEST_P(MismatchTest, RefusedAndBothQueuesPurged) {
    const MismatchCase& c = GetParam();
    for (const bool watched : {false, true}) {
        SCOPED_TRACE(watched ? "watched" : "unwatched");
        PresetException();
        scriptedLine.Arrive(c.reply);
        scriptedLine.Arrive({0xAA, 0xBB});
        std::vector<std::uint16_t> destination(4, Untouched);
        RecordingObserver observer;
        master->Observe(watched ? &observer : nullptr);

        EXPECT_FALSE(Run(c.request, destination.data()));
        EXPECT_EQ(master->LastException(), 0) << "not a refusal by the unit";
        EXPECT_EQ(PurgeLog(), ClearedThenRefused);
        EXPECT_EQ(scriptedLine.Pending(), 0);
        EXPECT_EQ(destination, FourUntouched);
        if (watched) {
            EXPECT_EQ(observer.verdicts,
                      std::vector<std::string>{std::string("other-request ") + c.verdict});
            EXPECT_EQ(observer.discards, "after-failure AA BB");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(OtherRequests, MismatchTest, ::testing::ValuesIn(mismatchCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModbusMasterTest, TwoPhasesAskForFiveBytesThenTheRest) {
    scriptedLine.Arrive(ZorIdentityReply);
    std::uint16_t values[4];
    ASSERT_TRUE(master->ReadInputRegisters(1, 0, 4, values));
    EXPECT_EQ(scriptedLine.readSizes, (std::vector<std::uint32_t>{5, 8}));
}

// A larger reply would not fit the frame buffer.
TEST_F(ModbusMasterTest, CountAbove125RefusedBeforeSending) {
    for (const Operation operation : {Operation::ReadHolding, Operation::ReadInput}) {
        PresetException();
        scriptedLine.Arrive(WithCrc({1, 4, 2, 0, 0}));
        std::vector<std::uint16_t> destination(200, Untouched);
        EXPECT_FALSE(Run({operation, 1, 0, 126}, destination.data()));
        EXPECT_EQ(master->LastException(), 0);
        EXPECT_EQ(scriptedLine.writes, 0);
        EXPECT_EQ(scriptedLine.reads, 0);
        EXPECT_EQ(destination, std::vector<std::uint16_t>(200, Untouched));
    }
}

TEST_F(ModbusMasterTest, NoDeviceFailsWithCodeZero) {
    PresetException();
    scriptedLine.open = false;
    EXPECT_FALSE(master->Open("\\\\.\\COM99"));
    EXPECT_FALSE(master->WriteSingleRegister(1, 256, 5));
    EXPECT_EQ(master->LastException(), 0);
}

TEST_F(ModbusMasterTest, SuccessKeepsEarlierExceptionCode) {
    scriptedLine.Arrive(WithCrc({1, 0x86, 3}));
    scriptedLine.NextRequest();
    scriptedLine.Arrive(WithCrc({1, 6, 0x01, 0x00, 0x00, 0x05}));
    EXPECT_FALSE(master->WriteSingleRegister(1, 256, 0x7FFF));
    EXPECT_EQ(master->LastException(), 3);
    EXPECT_TRUE(master->WriteSingleRegister(1, 256, 5));
    EXPECT_EQ(master->LastException(), 3);
}

// Bytes that came after an exchange gave up or had its reply (a unit
// answering late, the rest of a reply cut short, surplus) are still in the
// queue when the next request goes out; they are cleared first, so that the
// next exchange reads its own reply. Left queued, they led that reply: behind
// a request of the same kind they passed the checks and showed old values,
// behind another one they were refused and cost the exchange.
struct FollowingCase {
    const char* name;
    Request first;
    std::vector<Bytes> firstChunks; // {} = the wait of a Read ends
    bool firstResult;
    Request next;
    Bytes nextReply;
    std::vector<std::uint16_t> nextValues;
};

const Bytes MeasurementsReply = WithCrc({1, 4, 6, 0xFF, 0x38, 0x10, 0x00, 0x00, 0x64});
const Bytes NewerMeasurementsReply = WithCrc({1, 4, 6, 0xFF, 0x39, 0x10, 0x01, 0x00, 0x65});
const std::vector<std::uint16_t> NewerMeasurements = {0xFF39, 0x1001, 0x0065, Untouched};
const Bytes BusSettingsReply = WithCrc({1, 3, 6, 0x00, 0x01, 0x00, 0x04, 0x00, 0x02});
const Request ReadMeasurements = {Operation::ReadInput, 1, 16, 3};
const Request ReadBusSettings = {Operation::ReadHolding, 1, 512, 3};

const FollowingCase followingCases[] = {
    {"LateReplyToTheSameRead",
     ReadMeasurements,
     {{}, MeasurementsReply},
     false,
     ReadMeasurements,
     NewerMeasurementsReply,
     NewerMeasurements},
    {"LateReplyToAnotherRead",
     ReadBusSettings,
     {{}, BusSettingsReply},
     false,
     ReadMeasurements,
     NewerMeasurementsReply,
     NewerMeasurements},
    {"LateReplyToAReadBeforeAWrite",
     ReadMeasurements,
     {{}, MeasurementsReply},
     false,
     {Operation::Write, 1, 256, 5},
     WithCrc({1, 6, 0x01, 0x00, 0x00, 0x05}),
     FourUntouched},
    {"LateEchoBeforeARead",
     {Operation::Write, 1, 1040, 0x55AA},
     {{}, WithCrc({1, 6, 0x04, 0x10, 0x55, 0xAA})},
     false,
     ReadBusSettings,
     BusSettingsReply,
     {0x0001, 0x0004, 0x0002, Untouched}},
    {"RestOfAReplyCutShort",
     {Operation::ReadInput, 1, 0, 4},
     {Bytes(ZorIdentityReply.begin(), ZorIdentityReply.begin() + 6),
      {},
      Bytes(ZorIdentityReply.begin() + 6, ZorIdentityReply.end())},
     false,
     {Operation::ReadInput, 1, 4, 1},
     WithCrc({1, 4, 2, 0x01, 0x12}),
     {0x0112, Untouched, Untouched, Untouched}},
    {"SurplusAfterAReply",
     {Operation::ReadInput, 1, 4, 1},
     {[] {
         Bytes reply = WithCrc({1, 4, 2, 0x01, 0x12});
         reply.insert(reply.end(), {0x01, 0x04});
         return reply;
     }()},
     true,
     {Operation::ReadInput, 1, 4, 1},
     WithCrc({1, 4, 2, 0x01, 0x13}),
     {0x0113, Untouched, Untouched, Untouched}},
};

class FollowingExchangeTest : public ModbusMasterTest,
                              public ::testing::WithParamInterface<FollowingCase> {};

TEST_P(FollowingExchangeTest, ReadsItsOwnReply) {
    const FollowingCase& c = GetParam();
    // A line whose adapter is known to hand back no echo (an earlier read
    // told), on which a write's one copy is its reply.
    master->Port().NoteLocalEcho(SerialPort::Echo::Absent);
    for (const Bytes& chunk : c.firstChunks) {
        scriptedLine.Arrive(chunk);
    }
    scriptedLine.NextRequest();
    scriptedLine.Arrive(c.nextReply);
    std::vector<std::uint16_t> destination(4, Untouched);

    ASSERT_EQ(Run(c.first, destination.data()), c.firstResult);
    std::fill(destination.begin(), destination.end(), Untouched);
    EXPECT_TRUE(Run(c.next, destination.data()));
    EXPECT_EQ(destination, c.nextValues);
    EXPECT_EQ(PurgeLog(), "receive@0 receive@1");
    EXPECT_EQ(scriptedLine.Pending(), 0);
}

INSTANTIATE_TEST_SUITE_P(LeftOver, FollowingExchangeTest, ::testing::ValuesIn(followingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A watched master shows what it clears before a request, read out in one
// piece, ahead of the request; the purge still follows, and the exchange
// reads its own reply as an unwatched one does.
TEST_F(ModbusMasterTest, WhatIsClearedBeforeARequestIsShownFirst) {
    scriptedLine.Silence();
    scriptedLine.Arrive(MeasurementsReply);
    scriptedLine.NextRequest();
    scriptedLine.Arrive(Bytes(NewerMeasurementsReply.begin(), NewerMeasurementsReply.begin() + 5));
    scriptedLine.Arrive(Bytes(NewerMeasurementsReply.begin() + 5, NewerMeasurementsReply.end()));
    RecordingObserver observer;
    master->Observe(&observer);
    std::vector<std::uint16_t> destination(4, Untouched);

    EXPECT_FALSE(Run(ReadMeasurements, destination.data()));
    EXPECT_TRUE(Run(ReadMeasurements, destination.data()));
    EXPECT_EQ(destination, NewerMeasurements);
    const std::string request = "sent " + Hex(WithCrc({1, 4, 0, 16, 0, 3})) + " written 8";
    EXPECT_EQ(observer.events, (std::vector<std::string>{
                                   request,
                                   "verdict no-reply 0 of 11",
                                   "discarded before-request " + Hex(MeasurementsReply),
                                   request,
                                   "received " + Hex(Bytes(NewerMeasurementsReply.begin(),
                                                           NewerMeasurementsReply.begin() + 5)),
                                   "received " + Hex(Bytes(NewerMeasurementsReply.begin() + 5,
                                                           NewerMeasurementsReply.end())),
                                   "verdict ok 11 of 11",
                               }));
    EXPECT_EQ(PurgeLog(), "receive@0 receive@1");
}

// A request the port did not take is shown with what it took; the observer
// can be taken away again.
TEST_F(ModbusMasterTest, ObserverSeesAWriteThatFailedAndCanBeRemoved) {
    scriptedLine.open = false;
    RecordingObserver observer;
    master->Observe(&observer);
    EXPECT_FALSE(master->WriteSingleRegister(1, 1040, 0x55AA));
    EXPECT_FALSE(master->RequestWritten()) << "nothing was asked of the unit";
    EXPECT_EQ(observer.events, (std::vector<std::string>{"sent 01 06 04 10 55 AA 36 10 written 0",
                                                         "verdict no-reply 0 of 8"}));
    master->Observe(nullptr);
    EXPECT_FALSE(master->WriteSingleRegister(1, 1040, 0x55AA));
    EXPECT_EQ(observer.events.size(), 2u);
}

// A reply so late that it comes only after the next request went out cannot
// be cleared before it: the checks refuse it, and that exchange is lost, but
// the one after it is in step again.
TEST_F(ModbusMasterTest, ReplyLaterThanTheNextRequestRefusedThenBackInStep) {
    scriptedLine.Silence();
    scriptedLine.NextRequest();
    scriptedLine.Arrive(BusSettingsReply);
    scriptedLine.Arrive(MeasurementsReply);
    scriptedLine.NextRequest();
    scriptedLine.Arrive(NewerMeasurementsReply);
    std::vector<std::uint16_t> settings(4, Untouched);
    std::vector<std::uint16_t> measurements(4, Untouched);

    EXPECT_FALSE(Run(ReadBusSettings, settings.data()));
    EXPECT_TRUE(master->RequestWritten()) << "asked, though its reply did not come";
    EXPECT_FALSE(Run(ReadMeasurements, measurements.data()));
    EXPECT_EQ(measurements, FourUntouched);
    EXPECT_EQ(PurgeLog(), "receive@0 receive@1 both@2");
    EXPECT_TRUE(Run(ReadMeasurements, measurements.data()));
    EXPECT_EQ(measurements, NewerMeasurements);
    EXPECT_EQ(scriptedLine.Pending(), 0);
}

// On a line set up at 19200 baud the master waits after a failed exchange:
// 120 ms is the reply time-out (the first five bytes), a late reply is
// waited for until two of them have passed since the failure, the last 32 ms
// of them quiet (two periods of a USB adapter's latency timer).
constexpr std::int64_t Ms = 1000; // LineClock microseconds
constexpr std::int64_t ReplyTimeout = 120 * Ms;
constexpr std::int64_t LateWindow = 2 * ReplyTimeout;
constexpr std::int64_t QuietAfterFailure = 32 * Ms;
constexpr std::int64_t FrameSilence = 2005; // 3.5 characters of 11 bits
const Bytes OldestMeasurementsReply = WithCrc({1, 4, 6, 0xFF, 0x37, 0x0F, 0xFF, 0x00, 0x63});
const std::vector<std::uint16_t> OldestMeasurements = {0xFF37, 0x0FFF, 0x0063, Untouched};
const std::vector<std::uint16_t> OlderMeasurements = {0xFF38, 0x1000, 0x0064, Untouched};

// The "one behind" chain: the unit answers the first read later than the
// master waits (its turnaround longer than the gap between two requests),
// then answers in time again. Sent at once, the second request would read
// the first reply as its own, and every later one the reply before its own,
// each passing every check. The wait after the failure throws the late reply
// away, so each read shows its own values or none.
TEST_F(ModbusMasterTest, AReplyAfterTheWaitIsThrownAwayNotReadAsTheNextOne) {
    master->SetLine(19200, 2);
    scriptedLine.ArriveAfter(150, OldestMeasurementsReply);
    scriptedLine.NextRequest();
    scriptedLine.ArriveAfter(5, MeasurementsReply);
    scriptedLine.NextRequest();
    scriptedLine.ArriveAfter(5, NewerMeasurementsReply);
    std::vector<std::uint16_t> values(4, Untouched);

    EXPECT_FALSE(Run(ReadMeasurements, values.data()));
    EXPECT_EQ(values, FourUntouched);
    EXPECT_TRUE(Run(ReadMeasurements, values.data()));
    EXPECT_EQ(values, OlderMeasurements);
    EXPECT_TRUE(Run(ReadMeasurements, values.data()));
    EXPECT_EQ(values, NewerMeasurements);
    EXPECT_EQ(scriptedLine.Pending(), 0);
}

// How long the next request waits after a failed exchange, from the failure
// to its write: the late-reply window, ending quiet, when the request
// follows at once, one quiet interval when the window has passed already,
// the window stretched by bytes that keep coming but never past its bound,
// and nothing more with no device, or when the port finds its device gone:
// under Wine a hung-up port's read waits its whole time-out, as a quiet
// line's does, so only the port's word tells them apart.
TEST_F(ModbusMasterTest, TheWaitAfterAFailureIsBoundedAndShortOnAQuietLine) {
    enum class Device { Present, None, Lost };
    struct WaitCase {
        const char* name;
        std::int64_t pauseBeforeNext; // the caller's own pause after the failure
        bool babbling;                // noise every 5 ms for two seconds
        Device device;                // after the failure
        std::int64_t least, most;     // the wait, from the failure to the write
    };
    const WaitCase cases[] = {
        {"at once", 0, false, Device::Present, LateWindow, LateWindow + QuietAfterFailure},
        {"a second later", 1000 * Ms, false, Device::Present, 1000 * Ms + QuietAfterFailure,
         1000 * Ms + QuietAfterFailure},
        {"noise that never stops", 0, true, Device::Present, 2 * LateWindow,
         2 * LateWindow + QuietAfterFailure},
        {"no device", 0, false, Device::None, 0, 0},
        {"device gone", 0, false, Device::Lost, 0, 0},
    };
    for (const WaitCase& c : cases) {
        SCOPED_TRACE(c.name);
        scriptedLine.Reset();
        master->SetLine(19200, 2);
        scriptedLine.Silence();
        if (c.babbling) {
            for (int at = 125; at < 2000; at += 5) {
                scriptedLine.ArriveAfter(at, {0xFF});
            }
        }
        std::vector<std::uint16_t> values(4, Untouched);
        EXPECT_FALSE(Run(ReadMeasurements, values.data()));
        const std::int64_t failure = scriptedLine.nowMicros;
        scriptedLine.nowMicros += c.pauseBeforeNext;
        scriptedLine.open = c.device != Device::None;
        scriptedLine.lost = c.device == Device::Lost;
        const int readsBefore = scriptedLine.reads;
        Run(ReadMeasurements, values.data());
        ASSERT_EQ(scriptedLine.writeTimes.size(), 2U);
        const std::int64_t wait = scriptedLine.writeTimes[1] - failure;
        EXPECT_GE(wait, c.least);
        EXPECT_LE(wait, c.most);
        if (c.device != Device::Present) {
            EXPECT_LE(scriptedLine.reads - readsBefore, 1) << "only the reply's own read";
        }
    }
}

// After a good exchange only the frame silence is kept, and only when the
// next request follows at once: the unit's surplus bytes are thrown away
// before it, and a request a frame silence later waits for nothing.
TEST_F(ModbusMasterTest, AfterAGoodExchangeOnlyTheFrameSilenceIsKept) {
    for (const std::int64_t pause : {std::int64_t{0}, FrameSilence}) {
        SCOPED_TRACE(pause);
        scriptedLine.Reset();
        master->SetLine(19200, 2);
        scriptedLine.Arrive(MeasurementsReply);
        scriptedLine.ArriveAfter(1, {0xFF, 0xFF});
        scriptedLine.NextRequest();
        scriptedLine.Arrive(NewerMeasurementsReply);
        std::vector<std::uint16_t> values(4, Untouched);
        ASSERT_TRUE(Run(ReadMeasurements, values.data()));
        const std::int64_t end = scriptedLine.nowMicros;
        scriptedLine.nowMicros += pause;
        EXPECT_TRUE(Run(ReadMeasurements, values.data()));
        EXPECT_EQ(values, NewerMeasurements);
        const std::int64_t wait = scriptedLine.writeTimes[1] - end;
        // At once: the frame silence, in which the surplus (1 ms after the
        // reply) came, and the silence again after it was taken; a frame
        // silence later: no wait at all.
        EXPECT_LE(wait, pause == 0 ? 2 * FrameSilence : pause);
    }
}

// A watched master shows what its wait for a quiet line throws away, as the
// wait reads it: a late reply after a failure, surplus after a good reply
// that the next request follows at once.
TEST_F(ModbusMasterTest, WhatTheWaitThrowsAwayIsShown) {
    master->SetLine(19200, 2);
    scriptedLine.ArriveAfter(150, OldestMeasurementsReply);
    scriptedLine.NextRequest();
    scriptedLine.ArriveAfter(5, MeasurementsReply);
    scriptedLine.ArriveAfter(6, {0xFF, 0xFF});
    scriptedLine.NextRequest();
    scriptedLine.ArriveAfter(5, NewerMeasurementsReply);
    RecordingObserver observer;
    master->Observe(&observer);
    std::vector<std::uint16_t> values(4, Untouched);

    EXPECT_FALSE(Run(ReadMeasurements, values.data()));
    EXPECT_TRUE(Run(ReadMeasurements, values.data()));
    EXPECT_EQ(values, OlderMeasurements);
    EXPECT_TRUE(Run(ReadMeasurements, values.data()));
    EXPECT_EQ(values, NewerMeasurements);
    EXPECT_EQ(observer.verdicts,
              (std::vector<std::string>{"no-reply 0 of 11", "ok 11 of 11", "ok 11 of 11"}));
    EXPECT_EQ(observer.discards,
              "after-failure " + Hex(OldestMeasurementsReply) + " | before-request FF FF");
    // What waits before each request is read out for the observer (3), and
    // after the good exchange the frame silence's look at the queue found
    // the surplus, and then a quiet line (2): nothing more waited.
    EXPECT_EQ(scriptedLine.queuedReads, 5);
}

// An adapter whose receiver stays on while it sends hands each request back
// before the reply. Each case: what the port knew of the adapter before the
// exchange, what the line then delivers (the echo included, chunk by chunk),
// and what the exchange made of it. A write's reply equals its request, so
// it is confirmed by a second copy only, never by the echo alone.
struct EchoCase {
    const char* name;
    SerialPort::Echo before;
    Request request;
    std::vector<Bytes> chunks; // {} = the wait of a Read ends
    bool result;
    std::int32_t lastException; // it starts at 0
    SerialPort::Echo after;
    const char* verdict; // as RecordingObserver tells it
};

using Echo = SerialPort::Echo;
const Request ReadMeasurementsOfUnit1 = {Operation::ReadInput, 1, 16, 3};
const Bytes MeasurementsRequest = WithCrc({1, 4, 0, 16, 0, 3});
const Bytes MeasurementsReplyOfUnit1 = WithCrc({1, 4, 6, 0xFF, 0x38, 0x10, 0x00, 0x00, 0x64});
const Request WriteCorrection = {Operation::Write, 1, 256, 0xFF6A};
const Bytes CorrectionWrite = WithCrc({1, 6, 0x01, 0x00, 0xFF, 0x6A});

Bytes Joined(std::initializer_list<Bytes> parts) {
    Bytes joined;
    for (const Bytes& part : parts) {
        joined.insert(joined.end(), part.begin(), part.end());
    }
    return joined;
}

Bytes Part(const Bytes& bytes, std::size_t from, std::size_t to) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

const EchoCase echoCases[] = {
    {"TheFirstReadTellsTheEcho",
     Echo::Unknown,
     ReadMeasurementsOfUnit1,
     {MeasurementsRequest, MeasurementsReplyOfUnit1},
     true,
     0,
     Echo::Present,
     "ok 11 of 11"},
    {"EchoAndReplyInOneChunk",
     Echo::Unknown,
     ReadMeasurementsOfUnit1,
     {Joined({MeasurementsRequest, MeasurementsReplyOfUnit1})},
     true,
     0,
     Echo::Present,
     "ok 11 of 11"},
    {"EchoAndReplyAsALatencyTimerHandsThemOn",
     Echo::Unknown,
     ReadMeasurementsOfUnit1,
     {Part(MeasurementsRequest, 0, 3),
      Joined({Part(MeasurementsRequest, 3, 8), Part(MeasurementsReplyOfUnit1, 0, 4)}),
      Part(MeasurementsReplyOfUnit1, 4, 11)},
     true,
     0,
     Echo::Present,
     "ok 11 of 11"},
    {"TheUnitsReplyFirstTellsThereIsNoEcho",
     Echo::Unknown,
     ReadMeasurementsOfUnit1,
     {MeasurementsReplyOfUnit1},
     true,
     0,
     Echo::Absent,
     "ok 11 of 11"},
    {"AReplyThatBeginsLikeItsRequestIsNoEcho",
     Echo::Unknown,
     {Operation::ReadHolding, 1, 0x0600, 3},
     {WithCrc({1, 3, 6, 0x00, 0x00, 0x00, 0x07, 0x00, 0x02})},
     true,
     0,
     Echo::Absent,
     "ok 11 of 11"},
    {"EchoThenSilenceIsNoReply",
     Echo::Unknown,
     ReadMeasurementsOfUnit1,
     {MeasurementsRequest, {}},
     false,
     0,
     Echo::Present,
     "no-reply 0 of 11"},
    {"AKnownEchoIsDroppedBeforeTheReply",
     Echo::Present,
     ReadMeasurementsOfUnit1,
     {MeasurementsRequest, MeasurementsReplyOfUnit1},
     true,
     0,
     Echo::Present,
     "ok 11 of 11"},
    {"ARefusalAfterTheEcho",
     Echo::Present,
     ReadMeasurementsOfUnit1,
     {MeasurementsRequest, WithCrc({1, 0x84, 2})},
     false,
     2,
     Echo::Present,
     "exception 2"},
    {"ADamagedEchoIsNoReply",
     Echo::Present,
     ReadMeasurementsOfUnit1,
     {Joined({Part(MeasurementsRequest, 0, 2), {0x55}, Part(MeasurementsRequest, 3, 8)}),
      MeasurementsReplyOfUnit1},
     false,
     0,
     Echo::Present,
     "crc-error 11 of 11"},
    {"AWriteIsConfirmedByTheSecondCopy",
     Echo::Present,
     WriteCorrection,
     {CorrectionWrite, CorrectionWrite},
     true,
     0,
     Echo::Present,
     "ok 8 of 8"},
    {"AWriteIsNeverConfirmedByTheEchoAlone",
     Echo::Present,
     WriteCorrection,
     {CorrectionWrite, {}},
     false,
     0,
     Echo::Present,
     "no-reply 0 of 8"},
    {"BeforeAnyReadOneCopyConfirmsNoWrite",
     Echo::Unknown,
     WriteCorrection,
     {CorrectionWrite, {}},
     false,
     0,
     Echo::Unknown,
     "no-reply 0 of 8"},
    {"BeforeAnyReadASecondCopyTellsTheEcho",
     Echo::Unknown,
     WriteCorrection,
     {CorrectionWrite, CorrectionWrite},
     true,
     0,
     Echo::Present,
     "ok 8 of 8"},
    {"BeforeAnyReadARefusalAfterTheCopyTellsTheEcho",
     Echo::Unknown,
     WriteCorrection,
     {CorrectionWrite, WithCrc({1, 0x86, 3})},
     false,
     3,
     Echo::Present,
     "exception 3"},
    {"OnALineWithoutEchoTheCopyIsTheReply",
     Echo::Absent,
     WriteCorrection,
     {CorrectionWrite},
     true,
     0,
     Echo::Absent,
     "ok 8 of 8"},
    {"AZeroBeforeTheReplyIsDropped",
     Echo::Absent,
     ReadMeasurementsOfUnit1,
     {{0x00}, MeasurementsReplyOfUnit1},
     true,
     0,
     Echo::Absent,
     "ok 11 of 11"},
    {"ZerosBetweenEchoAndReplyAreDropped",
     Echo::Unknown,
     ReadMeasurementsOfUnit1,
     {MeasurementsRequest, {0x00, 0x00}, MeasurementsReplyOfUnit1},
     true,
     0,
     Echo::Present,
     "ok 11 of 11"},
    {"AZeroBeforeTheEchoIsDropped",
     Echo::Unknown,
     ReadMeasurementsOfUnit1,
     {Joined({{0x00}, MeasurementsRequest}), MeasurementsReplyOfUnit1},
     true,
     0,
     Echo::Present,
     "ok 11 of 11"},
    {"ZerosAloneAreNoReply",
     Echo::Absent,
     ReadMeasurementsOfUnit1,
     {{0x00, 0x00}, {}},
     false,
     0,
     Echo::Absent,
     "no-reply 0 of 11"},
};

class EchoTest : public ModbusMasterTest, public ::testing::WithParamInterface<EchoCase> {};

TEST_P(EchoTest, TheRequestsOwnBytesAreNoReply) {
    const EchoCase& c = GetParam();
    master->Port().NoteLocalEcho(c.before);
    for (const Bytes& chunk : c.chunks) {
        scriptedLine.Arrive(chunk);
    }
    RecordingObserver observer;
    master->Observe(&observer);
    std::vector<std::uint16_t> destination(4, Untouched);

    EXPECT_EQ(Run(c.request, destination.data()), c.result);
    EXPECT_EQ(scriptedLine.writes, 1);
    EXPECT_EQ(master->LastException(), c.lastException);
    EXPECT_EQ(master->Port().LocalEcho(), c.after);
    EXPECT_EQ(observer.verdicts, std::vector<std::string>{c.verdict});
    if (c.result && c.request.operation == Operation::ReadInput) {
        EXPECT_EQ(destination, (std::vector<std::uint16_t>{0xFF38, 0x1000, 0x0064, Untouched}));
    }
    if (!c.result) {
        EXPECT_EQ(destination, FourUntouched);
    }
}

INSTANTIATE_TEST_SUITE_P(Adapters, EchoTest, ::testing::ValuesIn(echoCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Once the first read has told, every exchange of the connection expects
// the echo: reads and writes behind an echoing adapter one after another,
// and a new connection (Open) that has to tell again.
TEST_F(ModbusMasterTest, AnEchoingAdapterServesAWholeConnection) {
    master->SetLine(19200, 2);
    scriptedLine.Arrive(MeasurementsRequest);
    scriptedLine.Arrive(MeasurementsReplyOfUnit1);
    scriptedLine.NextRequest();
    scriptedLine.Arrive(CorrectionWrite);
    scriptedLine.Arrive(CorrectionWrite);
    scriptedLine.NextRequest();
    scriptedLine.Arrive(CorrectionWrite);
    scriptedLine.Silence();
    std::vector<std::uint16_t> values(4, Untouched);

    EXPECT_TRUE(Run(ReadMeasurementsOfUnit1, values.data()));
    EXPECT_TRUE(Run(WriteCorrection, values.data()));
    EXPECT_FALSE(Run(WriteCorrection, values.data())) << "the unit went silent";
    EXPECT_EQ(master->Port().LocalEcho(), Echo::Present);
    EXPECT_EQ(scriptedLine.Pending(), 0);
    ASSERT_TRUE(master->Open("COM3"));
    EXPECT_EQ(master->Port().LocalEcho(), Echo::Unknown);
}

// A Windows serial driver times a read's time-out on the system timer tick,
// 15.625 ms unless some process raised the timer resolution: a time-out of
// 2 ms lasts 15.625 ms. The window tool's connection makes six exchanges
// back to back; after each good one only the frame silence is kept before
// the next request, so each costs its wire time (request, the unit's
// silence, reply: the reply is scripted to come after it) plus that silence,
// and the line's time-outs are left alone, whatever the tick.
TEST_F(ModbusMasterTest, GoodExchangesBackToBackCostTheWireTimeWhateverTheTimerTick) {
    constexpr std::int64_t Tick = 15625;
    constexpr int RegisterCounts[] = {4, 1, 2, 3, 3, 2}; // a connection's six reads
    constexpr double CharacterMicros = 11 * 1e6 / 19200;
    scriptedLine.tickMicros = Tick;
    master->SetLine(19200, 2);
    const std::size_t timeoutCallsBefore = scriptedLine.timeoutCalls.size();
    std::vector<int> wireMs;
    for (const int count : RegisterCounts) {
        const int characters = 8 + 2 * count + 5;
        wireMs.push_back(static_cast<int>((characters * CharacterMicros + FrameSilence) / Ms) + 1);
        Bytes reply = {1, 4, static_cast<std::uint8_t>(2 * count)};
        reply.resize(3 + 2 * count, 0x11);
        scriptedLine.ArriveAfter(wireMs.back(), WithCrc(reply));
        scriptedLine.NextRequest();
    }
    std::vector<std::uint16_t> values(4, Untouched);
    std::int64_t previousEnd = scriptedLine.nowMicros;
    for (std::size_t i = 0; i < wireMs.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(master->ReadInputRegisters(1, 0, static_cast<std::uint16_t>(RegisterCounts[i]),
                                               values.data()));
        const std::int64_t cost = scriptedLine.nowMicros - previousEnd;
        EXPECT_LE(cost, wireMs[i] * Ms + FrameSilence);
        previousEnd = scriptedLine.nowMicros;
    }
    EXPECT_EQ(scriptedLine.timeoutCalls.size(), timeoutCallsBefore);
}

// The Modbus line: 8 data bits, 1 stop bit, only fBinary set, then the
// time-outs from the rate; a rate of 0 would divide by zero and leaves the
// line alone.
struct LineCase {
    std::uint32_t baudRate;
    std::uint32_t multiplier;
    std::uint32_t constant;
};

class ModbusLineTest : public ModbusMasterTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ModbusLineTest, LineThenTimeoutsFromRate) {
    const LineCase& c = GetParam();
    master->SetLine(c.baudRate, 3);
    ASSERT_EQ(scriptedLine.setupOrder, (std::vector<std::string>{"line", "timeouts"}));
    const ScriptedLine::LineCall& line = scriptedLine.lineCalls[0];
    EXPECT_EQ(line.controlFlags, 1u);
    EXPECT_EQ(line.baudRate, c.baudRate);
    EXPECT_EQ(line.byteSize, 8);
    EXPECT_EQ(line.parity, 3);
    EXPECT_EQ(line.stopBits, SerialPort::OneStopBit);
    const SerialTimeouts& t = scriptedLine.timeoutCalls[0];
    EXPECT_EQ(t.ReadIntervalTimeout, 0u);
    EXPECT_EQ(t.ReadTotalTimeoutMultiplier, c.multiplier);
    EXPECT_EQ(t.ReadTotalTimeoutConstant, c.constant);
    EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(t.WriteTotalTimeoutConstant, 100u);
}

// The line's read time-outs: per byte one character of 11 bits in whole ms
// rounded down, plus 1 ms; in all, 300 bit times in whole ms rounded down for
// the unit's turnaround, plus 100 ms.
//   rate     per byte               constant
//   1200     11000/1200 = 9, +1     300000/1200 = 250, +100
//   2400     11000/2400 = 4, +1     300000/2400 = 125, +100
//   4800     11000/4800 = 2, +1     300000/4800 = 62, +100
//   9600     11000/9600 = 1, +1     300000/9600 = 31, +100
//   19200    11000/19200 = 0, +1    300000/19200 = 15, +100
//   38400    11000/38400 = 0, +1    300000/38400 = 7, +100
//   57600    11000/57600 = 0, +1    300000/57600 = 5, +100
//   115200   11000/115200 = 0, +1   300000/115200 = 2, +100
INSTANTIATE_TEST_SUITE_P(Rates, ModbusLineTest,
                         ::testing::Values(LineCase{1200, 10, 350}, LineCase{2400, 5, 225},
                                           LineCase{4800, 3, 162}, LineCase{9600, 2, 131},
                                           LineCase{19200, 1, 115}, LineCase{38400, 1, 107},
                                           LineCase{57600, 1, 105}, LineCase{115200, 1, 102}));

// A USB CDC adapter reports the rate its divider achieved, not the one
// asked: within 2 % (what a UART needs) it is the rate asked.
TEST_F(ModbusMasterTest, AnAchievedRateWithinAUartsToleranceIsTaken) {
    struct RateCase {
        std::uint32_t asked, achieved;
        bool taken;
    };
    const RateCase cases[] = {
        {115200, 115200, true},  {115200, 115942, true}, {115200, 112900, true},
        {115200, 112800, false}, {9600, 9792, true},     {9600, 9793, false},
        {1200, 1176, true},      {1200, 1175, false},
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.asked) + " as " + std::to_string(c.achieved));
        scriptedLine.Reset();
        scriptedLine.achievedRate = c.achieved;
        EXPECT_EQ(master->SetLine(c.asked, 2), c.taken);
    }
}

// The modem-control lines a converter may need go into the DCB's flag word
// of every line set from then on: fDtrControl (bits 4-5) DTR_CONTROL_ENABLE,
// fRtsControl (bits 12-13) RTS_CONTROL_ENABLE or RTS_CONTROL_TOGGLE.
TEST_F(ModbusMasterTest, LineControlSetsTheModemLinesOfEveryLine) {
    struct ControlCase {
        LineControl control;
        std::uint32_t flags;
    };
    const ControlCase cases[] = {
        {{}, 0x0001},
        {{true, LineControl::Rts::Off}, 0x0011},
        {{false, LineControl::Rts::On}, 0x1001},
        {{false, LineControl::Rts::Toggle}, 0x3001},
        {{true, LineControl::Rts::Toggle}, 0x3011},
    };
    for (const ControlCase& c : cases) {
        SCOPED_TRACE(c.flags);
        scriptedLine.Reset();
        master->SetLineControl(c.control);
        master->SetLine(19200, 2);
        master->SetLine(9600, 1);
        ASSERT_EQ(scriptedLine.lineCalls.size(), 2U);
        EXPECT_EQ(scriptedLine.lineCalls[0].controlFlags, c.flags);
        EXPECT_EQ(scriptedLine.lineCalls[1].controlFlags, c.flags);
    }
}

TEST_F(ModbusMasterTest, RateZeroLeavesLineAlone) {
    master->SetLine(0, 2);
    EXPECT_TRUE(scriptedLine.setupOrder.empty());
}

} // namespace
