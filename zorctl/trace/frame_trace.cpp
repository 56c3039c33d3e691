/*
 * Turns the exchange observer's calls into trace lines. A request is written as it goes out;
 * received bytes gather and are written as one rx line, stamped at their last byte, before the
 * next request, verdict or finish. Each verdict pairs with the oldest request still waiting, which
 * times the exchange. Every line passes through Write, which sends it to the sink or holds it
 * until Release, and TraceSummary counts what it is told and gives the closing lines.
 */
#include "zorctl/trace/frame_trace.h"

#include "zorctl/output/reading_text.h"

#include <cstdio>
#include <utility>

namespace {

using Kind = ExchangeVerdict::Kind;
using Field = ExchangeVerdict::Field;

constexpr char HexDigits[] = "0123456789ABCDEF";
constexpr int NibbleBits = 4;
constexpr std::uint8_t NibbleMask = 0x0F;
// Durations are microseconds: 100 make the tenth of a millisecond the time column shows, and 10000
// tenths make a second.
constexpr long long MicrosecondsPerTenth = 100;
constexpr long long TenthsPerSecond = 10000;
constexpr int TimeWidth = 9;

const char* FieldName(Field field) {
    switch (field) {
    case Field::Unit:
        return "unit";
    case Field::Function:
        return "function";
    case Field::ByteCount:
        return "byte-count";
    case Field::Register:
        return "register";
    case Field::Value:
        return "value";
    case Field::None:
        break;
    }
    return "none";
}

const char* MomentName(DiscardMoment moment) {
    return moment == DiscardMoment::BeforeRequest ? "before-request" : "after-failure";
}

// Time starts when the clock is made; each call gives the steady time since then.
FrameTrace::Clock SteadyClockFromNow() {
    const auto start = std::chrono::steady_clock::now();
    return [start] {
        return std::chrono::duration_cast<FrameTrace::Duration>(std::chrono::steady_clock::now() -
                                                                start);
    };
}

} // namespace

FrameTrace::FrameTrace(Sink sink) : FrameTrace(std::move(sink), SteadyClockFromNow()) {}

FrameTrace::FrameTrace(Sink sink, Clock elapsed)
    : sink(std::move(sink)), elapsed(std::move(elapsed)) {}

void FrameTrace::RequestSent(const std::uint8_t* bytes, int count, int written) {
    const Duration now = elapsed();
    // Bytes that no verdict claimed (a caller outside the master) still show.
    WriteReceived();
    // The send time waits here for its verdict; Judged takes them oldest first.
    outstanding.push_back(now);
    std::string text = "tx " + Hex(bytes, count);
    // A short write shows its count, as "(5 of 8 written)".
    if (written != count) {
        text += " (" + std::to_string(written) + " of " + std::to_string(count) + " written)";
    }
    Write(now, text);
}

void FrameTrace::BytesReceived(const std::uint8_t* bytes, int count) {
    // Only the latest arrival is kept, so the rx line and a reply's time run to the last byte.
    lastReceived = elapsed();
    received.insert(received.end(), bytes, bytes + count);
}

void FrameTrace::Judged(const ExchangeVerdict& verdict) {
    const Duration now = elapsed();
    Duration sent = now;
    // A verdict with no waiting request is timed from now, which gives a wait a time of zero.
    if (!outstanding.empty()) {
        sent = outstanding.front();
        outstanding.pop_front();
    }
    // A reply's time runs to its last byte; a wait's to the verdict.
    const bool replied = TraceSummary::HasReply(verdict.kind) && !received.empty();
    // Sent at 2.1 ms with the last byte at 15.3 ms, a reply takes 13.2 ms; a wait runs to the
    // verdict instead.
    const Duration taken = (replied ? lastReceived : now) - sent;
    // The rx line goes before the verdict, so a reply is shown ahead of its judgement.
    WriteReceived();
    summary.Count(verdict.kind, taken);
    Write(now, VerdictText(verdict, taken));
}

void FrameTrace::BytesDiscarded(DiscardMoment moment, const std::uint8_t* bytes, int count) {
    summary.Discarded(count);
    Write(elapsed(), std::string("discarded ") + MomentName(moment) + " " + std::to_string(count) +
                         " bytes: " + Hex(bytes, count));
}

void FrameTrace::Note(const std::string& tag, const std::string& text) {
    Write(elapsed(), tag + " " + text);
}

void FrameTrace::Finish() {
    WriteReceived();
    Release();
    const Duration now = elapsed();
    for (const std::string& line : summary.Lines()) {
        Write(now, line);
    }
}

std::string FrameTrace::Hex(const std::uint8_t* bytes, int count) {
    std::string text;
    // Two digits and a space for each byte, so three bytes of text per byte is enough.
    text.reserve(static_cast<std::size_t>(count) * 3);
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            text += ' ';
        }
        // High nibble first: 0xF1 gives "F" then "1".
        text += HexDigits[bytes[i] >> NibbleBits];
        text += HexDigits[bytes[i] & NibbleMask];
    }
    return text;
}

std::string FrameTrace::Time(Duration sinceStart) {
    // Truncated to tenths: 15349 microseconds give 153 tenths, printed "0.0153", then padded to "
    // 0.0153".
    const long long tenths = sinceStart.count() / MicrosecondsPerTenth;
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%04lld", tenths / TenthsPerSecond,
                  tenths % TenthsPerSecond);
    std::string time = text;
    // A longer time is not cut; the column just widens.
    if (time.size() < TimeWidth) {
        time.insert(0, TimeWidth - time.size(), ' ');
    }
    return time;
}

const char* FrameTrace::ExceptionName(int code) {
    const char* name = reading_text::ExceptionName(code);
    return name != nullptr ? name : "unknown";
}

void FrameTrace::Release() {
    // Cleared first, so later lines go straight to the sink; held lines keep the times they were
    // made at, since Write stamped them then.
    holding = false;
    for (const std::string& line : held) {
        sink(line);
    }
    held.clear();
}

void FrameTrace::Write(Duration at, const std::string& text) {
    std::string line = Time(at) + " " + text;
    if (holding) {
        held.push_back(std::move(line));
        return;
    }
    sink(line);
}

void FrameTrace::WriteReceived() {
    if (received.empty()) {
        return;
    }
    // Stamped at the last byte's arrival, not at the time of writing.
    Write(lastReceived, "rx " + Hex(received.data(), static_cast<int>(received.size())));
    received.clear();
}

std::string FrameTrace::VerdictText(const ExchangeVerdict& verdict, Duration taken) const {
    const std::string kind = TraceSummary::KindName(verdict.kind);
    // A reply's time follows "in", a wait's "waited": every verdict ends so.
    const std::string in = " in " + TraceSummary::Milliseconds(taken);
    const std::string waited = " waited " + TraceSummary::Milliseconds(taken);
    switch (verdict.kind) {
    case Kind::Ok:
        return kind + in;
    case Kind::Exception:
        return kind + " " + std::to_string(verdict.exceptionCode) + " " +
               ExceptionName(verdict.exceptionCode) + in;
    case Kind::CrcError:
        return kind + " " + std::to_string(verdict.received) + " bytes" + in;
    case Kind::CutShort:
        // As "cut-short 5 of 9 bytes, waited 40.0 ms".
        return kind + " " + std::to_string(verdict.received) + " of " +
               std::to_string(verdict.expected) + " bytes," + waited;
    case Kind::OtherRequest:
        return kind + " " + FieldName(verdict.field) + " " + std::to_string(verdict.fieldReceived) +
               " expected " + std::to_string(verdict.fieldExpected) + in;
    // No reply has nothing but the wait to tell.
    case Kind::NoReply:
        break;
    }
    return kind + waited;
}
