// zorctl's frame trace without a line: its lines from the master's events
// with a scripted clock, the summary, and the master on the scripted serial
// port reporting the worked frames to it.
#include "zorctl/trace/frame_trace.h"

#include "device/modbus_master.h"

#include "device/modbus_frames.h"
#include "device/scripted_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace ModbusFrames;
using Kind = ExchangeVerdict::Kind;
using Field = ExchangeVerdict::Field;
using Us = std::chrono::microseconds;

// Every clock reading moves time on by 1.5 ms, so each traced event lands at the next multiple of
// 0.0015 s in the expected lines.
constexpr Us ClockStep{1500};

// A trace whose clock moves on by ClockStep at every reading, and whose lines
// are kept.
class TracedLines {
public:
    // lines and clock are declared before trace, so both exist when trace is built with the
    // lambdas that use them.
    TracedLines()
        : trace([this](const std::string& line) { lines.push_back(line); },
                [this] {
                    // The reading is taken before the step, so the first event is at 0.0000.
                    const Us now = clock;
                    clock += ClockStep;
                    return now;
                }) {}

    std::vector<std::string> lines;
    Us clock{0};
    FrameTrace trace;
};

// A verdict of the given kind, with no exception code and no mismatched field.
ExchangeVerdict Verdict(Kind kind, int received, int expected) {
    return {kind, received, expected, 0, Field::None, 0, 0};
}

const Bytes IdentityRequest = {0x01, 0x04, 0x00, 0x00, 0x00, 0x04, 0xF1, 0xC9};
const Bytes RestartRequest = {0x01, 0x06, 0x04, 0x10, 0x55, 0xAA, 0x36, 0x10};
const Bytes ExceptionReply = {0x01, 0x84, 0x02, 0xC2, 0xC1};
// 11 bytes plus a two-byte CRC make 13, the length the verdicts below expect of a whole identity
// reply.
const Bytes IdentityReply = WithCrc({1, 4, 8, 'Z', 'O', 'R', 0, 0, 0, 0, 0});

// The master's own events for the worked frames, as a traced zorctl shows
// them: the identity read, the restart write and the exception reply.
TEST(FrameTrace, WorkedFramesFromTheMaster) {
    // Each Arrive scripts the reply to one request, in order: the identity reply, then the restart
    // request echoed back, then an exception 2 for the second identity read.
    scriptedLine.Reset();
    scriptedLine.Arrive(IdentityReply);
    scriptedLine.NextRequest();
    scriptedLine.Arrive(RestartRequest);
    scriptedLine.NextRequest();
    scriptedLine.Arrive(ExceptionReply);
    TracedLines traced;
    // Released through Dispose at the end, not delete.
    ModbusMaster* master = new ModbusMaster;
    master->Observe(&traced.trace);
    std::uint16_t values[4];

    EXPECT_TRUE(master->ReadInputRegisters(1, 0, 4, values));
    EXPECT_TRUE(master->WriteSingleRegister(1, 1040, 0x55AA));
    EXPECT_FALSE(master->ReadInputRegisters(1, 0, 4, values));
    EXPECT_EQ(master->LastException(), 2);
    traced.trace.Finish();
    master->Dispose();

    // Reply times run from tx to rx: 3.0 ms for each of the first two exchanges and 1.5 ms for the
    // exception. The median of 1.5, 3.0 and 3.0 is therefore 3.0. Both summary lines share one
    // clock reading.
    EXPECT_EQ(traced.lines,
              (std::vector<std::string>{
                  "   0.0000 tx 01 04 00 00 00 04 F1 C9",
                  "   0.0030 rx 01 04 08 5A 4F 52 00 00 00 00 00 12 38",
                  "   0.0045 ok in 3.0 ms",
                  "   0.0060 tx 01 06 04 10 55 AA 36 10",
                  "   0.0090 rx 01 06 04 10 55 AA 36 10",
                  "   0.0105 ok in 3.0 ms",
                  "   0.0120 tx 01 04 00 00 00 04 F1 C9",
                  "   0.0135 rx 01 84 02 C2 C1",
                  "   0.0150 exception 2 illegal data address in 1.5 ms",
                  "   0.0165 summary exchanges 3, ok 2, exception 1, crc-error 0, cut-short 0, "
                  "other-request 0, no-reply 0, discarded 0 bytes",
                  "   0.0165 summary reply-time min 1.5 ms, median 3.0 ms, max 3.0 ms",
              }));
}

// Held lines reach the sink only on Release (or Finish), in order and with
// the times they were made at: the scan holds them while its probes go out
// back to back, so that a slow terminal never moves a probe.
TEST(FrameTrace, HeldLinesGoOutOnReleaseWithTheirOwnTimes) {
    TracedLines traced;
    traced.trace.Hold();
    traced.trace.RequestSent(IdentityRequest.data(), 8, 8); // 0.0
    // The wait is timed from the request at 0.0 to this verdict at 1.5.
    traced.trace.Judged(Verdict(Kind::NoReply, 0, 13));     // 1.5
    EXPECT_TRUE(traced.lines.empty());
    traced.trace.Release();
    traced.trace.Note("line", "address 1, 19200 baud, even parity"); // 3.0
    traced.trace.Hold();
    traced.trace.RequestSent(IdentityRequest.data(), 8, 8); // 4.5
    traced.trace.Finish();                                  // 6.0: releases first
    EXPECT_EQ(traced.lines,
              (std::vector<std::string>{
                  "   0.0000 tx 01 04 00 00 00 04 F1 C9",
                  "   0.0015 no-reply waited 1.5 ms",
                  "   0.0030 line address 1, 19200 baud, even parity",
                  "   0.0045 tx 01 04 00 00 00 04 F1 C9",
                  "   0.0060 summary exchanges 1, ok 0, exception 0, crc-error 0, cut-short 0, "
                  "other-request 0, no-reply 1, discarded 0 bytes",
                  "   0.0060 summary reply-time none",
              }));
}

// Every verdict's line, after a request at 0 and, where bytes came, one read
// at 1.5 ms; the verdict at 3.0 ms.
TEST(FrameTrace, VerdictLines) {
    struct Case {
        ExchangeVerdict verdict;
        Bytes reply; // empty: nothing read
        const char* line;
    };
    ExchangeVerdict refusal = Verdict(Kind::Exception, 5, 13);
    refusal.exceptionCode = 3;
    ExchangeVerdict unknown = Verdict(Kind::Exception, 5, 13);
    unknown.exceptionCode = 0x99;
    // 0x99 has no name and prints in decimal as 153. Cut-short and no-reply report the time waited
    // up to the verdict, 3.0 ms, while the others report the time to the rx, 1.5 ms. Other-request
    // names the field, the value received and the one expected.
    const Case cases[] = {
        {Verdict(Kind::Ok, 7, 7), WithCrc({1, 4, 2, 1, 0x12}), "ok in 1.5 ms"},
        {refusal, WithCrc({1, 0x84, 3}), "exception 3 illegal data value in 1.5 ms"},
        {unknown, WithCrc({1, 0x84, 0x99}), "exception 153 unknown in 1.5 ms"},
        {Verdict(Kind::CrcError, 7, 7), WithBadCrc({1, 4, 2, 1, 0x12}),
         "crc-error 7 bytes in 1.5 ms"},
        {Verdict(Kind::CutShort, 6, 13),
         {1, 4, 8, 'Z', 'O', 'R'},
         "cut-short 6 of 13 bytes, "
         "waited 3.0 ms"},
        {{Kind::OtherRequest, 7, 7, 0, Field::Unit, 34, 1},
         WithCrc({34, 4, 2, 1, 0x12}),
         "other-request unit 34 expected 1 in 1.5 ms"},
        {{Kind::OtherRequest, 8, 8, 0, Field::Value, 246, 247},
         WithCrc({1, 6, 2, 0, 0, 0xF6}),
         "other-request value 246 expected 247 in 1.5 ms"},
        {Verdict(Kind::NoReply, 0, 13), {}, "no-reply waited 3.0 ms"},
    };
    for (const Case& c : cases) {
        TracedLines traced;
        traced.trace.RequestSent(IdentityRequest.data(), 8, 8);
        if (!c.reply.empty()) {
            traced.trace.BytesReceived(c.reply.data(), static_cast<int>(c.reply.size()));
        } else {
            // With nothing read, the clock is stepped by hand so the verdict still reads 3.0 ms.
            traced.clock += ClockStep;
        }
        traced.trace.Judged(c.verdict);
        std::vector<std::string> expected = {"   0.0000 tx 01 04 00 00 00 04 F1 C9"};
        if (!c.reply.empty()) {
            expected.push_back("   0.0015 rx " + Hex(c.reply));
        }
        expected.push_back(std::string("   0.0030 ") + c.line);
        EXPECT_EQ(traced.lines, expected) << c.line;
        // Each case counts as one exchange of its own kind.
        EXPECT_EQ(traced.trace.Summary().Of(c.verdict.kind), 1) << c.line;
        EXPECT_EQ(traced.trace.Summary().Exchanges(), 1) << c.line;
    }
}

TEST(FrameTrace, DiscardsNotesAndAWriteThePortDidNotTake) {
    TracedLines traced;
    const Bytes late = WithCrc({1, 4, 2, 1, 0x12});
    // Discarded bytes count in the summary but make no exchange: 7 here plus 2 later is 9.
    traced.trace.BytesDiscarded(DiscardMoment::BeforeRequest, late.data(), 7);
    traced.trace.Note("line", "address 1, 19200 baud, even parity");
    // The written count shows on the tx line as 3 of 8; with no verdict it is not an exchange.
    traced.trace.RequestSent(RestartRequest.data(), 8, 3);
    const Bytes surplus = {0xFF, 0xFF};
    traced.trace.BytesDiscarded(DiscardMoment::AfterFailure, surplus.data(), 2);
    traced.trace.Finish();
    EXPECT_EQ(traced.lines,
              (std::vector<std::string>{
                  "   0.0000 discarded before-request 7 bytes: 01 04 02 01 12 38 AD",
                  "   0.0015 line address 1, 19200 baud, even parity",
                  "   0.0030 tx 01 06 04 10 55 AA 36 10 (3 of 8 written)",
                  "   0.0045 discarded after-failure 2 bytes: FF FF",
                  "   0.0060 summary exchanges 0, ok 0, exception 0, crc-error 0, cut-short 0, "
                  "other-request 0, no-reply 0, discarded 9 bytes",
                  "   0.0060 summary reply-time none",
              }));
}

// Code outside the master may have several requests out at once: each
// verdict is timed from its own request, oldest first. Bytes no verdict
// claimed still show, before the next request or the summary.
TEST(FrameTrace, OverlappingRequestsAndUnclaimedBytes) {
    TracedLines traced;
    traced.trace.RequestSent(IdentityRequest.data(), 8, 8); // 0.0
    traced.trace.RequestSent(IdentityRequest.data(), 8, 8); // 1.5
    // The first verdict goes to the oldest request, sent at 0.0, so it waited 3.0 ms.
    traced.trace.Judged(Verdict(Kind::NoReply, 0, 13));     // 3.0
    traced.trace.BytesReceived(IdentityReply.data(), 13);   // 4.5
    // This verdict goes to the second request, sent at 1.5, and its rx at 4.5 gives 3.0 ms.
    traced.trace.Judged(Verdict(Kind::Ok, 13, 13));         // 6.0
    // No verdict claims these bytes. They show as rx and are not counted as discarded.
    traced.trace.BytesReceived(ExceptionReply.data(), 5);   // 7.5
    traced.trace.RequestSent(IdentityRequest.data(), 8, 8); // 9.0
    // These are two bytes for the third request, which is never judged, so exchanges stay at 2.
    traced.trace.BytesReceived(ExceptionReply.data(), 2);   // 10.5
    traced.trace.Finish();                                  // 12.0
    const std::vector<std::string> expected = {
        "   0.0000 tx 01 04 00 00 00 04 F1 C9",
        "   0.0015 tx 01 04 00 00 00 04 F1 C9",
        "   0.0030 no-reply waited 3.0 ms",
        "   0.0045 rx " + Hex(IdentityReply),
        "   0.0060 ok in 3.0 ms",
        "   0.0075 rx 01 84 02 C2 C1",
        "   0.0090 tx 01 04 00 00 00 04 F1 C9",
        "   0.0105 rx 01 84",
        "   0.0120 summary exchanges 2, ok 1, exception 0, crc-error 0, cut-short 0, "
        "other-request 0, no-reply 1, discarded 0 bytes",
        "   0.0120 summary reply-time min 3.0 ms, median 3.0 ms, max 3.0 ms",
    };
    EXPECT_EQ(traced.lines, expected);
}

TEST(FrameTrace, TimesAndBytes) {
    struct Case {
        long long microseconds;
        const char* time;
        const char* milliseconds;
    };
    // Time shows seconds to four decimals by truncating, so 1449 and 1450 both give 0.0014.
    // Milliseconds rounds to one decimal, turning 1450 into 1.5. Time pads to nine characters and
    // grows past that, as 10000.0000 shows.
    const Case cases[] = {
        {0, "   0.0000", "0.0 ms"},
        {149, "   0.0001", "0.1 ms"},
        {1449, "   0.0014", "1.4 ms"},
        {1450, "   0.0014", "1.5 ms"},
        {123456789, " 123.4567", "123456.8 ms"},
        {10000000000, "10000.0000", "10000000.0 ms"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FrameTrace::Time(Us(c.microseconds)), c.time) << c.microseconds;
        EXPECT_EQ(TraceSummary::Milliseconds(Us(c.microseconds)), c.milliseconds) << c.microseconds;
    }
    const Bytes all = {0x00, 0x0F, 0xA0, 0xFF};
    EXPECT_EQ(FrameTrace::Hex(all.data(), 4), "00 0F A0 FF");
    EXPECT_EQ(FrameTrace::Hex(all.data(), 0), "");
    // Code 11 has a name; code 7 has none.
    EXPECT_STREQ(FrameTrace::ExceptionName(1), "illegal function");
    EXPECT_STREQ(FrameTrace::ExceptionName(11), "gateway target device failed to respond");
    EXPECT_STREQ(FrameTrace::ExceptionName(7), "unknown");
}

// Reply times count only where a whole frame came back; the median of an
// even count lies half-way between the middle two.
TEST(TraceSummary, TallyAndReplyTimes) {
    // Reply times come only from Ok, CrcError and OtherRequest. Their values 4, 2, 9 and 3 sort to
    // 2, 3, 4, 9, so the median is (3 + 4) / 2 = 3.5. NoReply and CutShort count as exchanges but
    // give no time.
    TraceSummary summary;
    summary.Count(Kind::Ok, Us(4000));
    summary.Count(Kind::CrcError, Us(2000));
    summary.Count(Kind::NoReply, Us(120000));
    summary.Count(Kind::CutShort, Us(130000));
    summary.Count(Kind::OtherRequest, Us(9000));
    summary.Count(Kind::Ok, Us(3000));
    // 13 plus 2 gives the 15 discarded bytes in the summary.
    summary.Discarded(13);
    summary.Discarded(2);
    EXPECT_EQ(summary.Lines(),
              (std::vector<std::string>{
                  "summary exchanges 6, ok 2, exception 0, crc-error 1, cut-short 1, "
                  "other-request 1, no-reply 1, discarded 15 bytes",
                  "summary reply-time min 2.0 ms, median 3.5 ms, max 9.0 ms",
              }));
    // An exception is a whole frame too. Adding 1.0 gives 1, 2, 3, 4, 9, with a median of 3.0 and
    // a min of 1.0.
    summary.Count(Kind::Exception, Us(1000));
    EXPECT_EQ(summary.Lines()[1], "summary reply-time min 1.0 ms, median 3.0 ms, max 9.0 ms");
}

} // namespace
