#pragma once

#include "device/exchange_observer.h"
#include "zorctl/trace/trace_summary.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

// zorctl's --trace: every frame on the line and the master's verdict on every
// exchange, one line each as it happens, and a summary at the end. A line is
// the time since the command started in seconds to 0.1 ms (right-aligned in
// 9 columns), a tag, and what the tag calls for (README, "Tracing the line"):
//
//      0.0021 tx 01 04 00 00 00 04 F1 C9
//      0.0153 rx 01 04 08 5A 4F 52 00 00 00 00 00 12 38
//      0.0153 ok in 13.2 ms
//
// Code that talks to the line outside the master reports its exchanges here
// through the ExchangeObserver calls, in the order the master makes them.
class FrameTrace : public ExchangeObserver {
public:
    using Duration = std::chrono::microseconds;
    using Sink = std::function<void(const std::string& line)>;
    using Clock = std::function<Duration()>;

    // Lines go to sink, timed from now on the steady clock.
    explicit FrameTrace(Sink sink);
    // Times from elapsed, the time since the command started.
    FrameTrace(Sink sink, Clock elapsed);

    void RequestSent(const std::uint8_t* bytes, int count, int written) override;
    void BytesReceived(const std::uint8_t* bytes, int count) override;
    void Judged(const ExchangeVerdict& verdict) override;
    void BytesDiscarded(DiscardMoment moment, const std::uint8_t* bytes, int count) override;

    // A line of another tag, such as "line" for the settings a command uses.
    void Note(const std::string& tag, const std::string& text);
    // The summary lines; the trace's last words.
    void Finish();

    // From Hold until Release the lines are kept and written then, in order
    // and with the times they were made at: for code whose timing on the
    // line must not wait for a slow terminal or a full pipe (the scan's
    // probes, back to back). Finish releases what is held first.
    void Hold() { holding = true; }
    void Release();

    const TraceSummary& Summary() const { return summary; }

    // Bytes as the trace shows them: two upper-case hex digits each, one space apart.
    static std::string Hex(const std::uint8_t* bytes, int count);
    // "   0.0153": seconds to 0.1 ms, right-aligned in 9 columns.
    static std::string Time(Duration sinceStart);
    // The exception code's name in the Modbus application protocol, or "unknown".
    static const char* ExceptionName(int code);

private:
    void Write(Duration at, const std::string& text);
    void WriteReceived();
    std::string VerdictText(const ExchangeVerdict& verdict, Duration taken) const;

    Sink sink;
    Clock elapsed;
    TraceSummary summary;
    // When each request still waiting for its verdict went out, oldest first.
    std::deque<Duration> outstanding;
    std::vector<std::uint8_t> received;
    Duration lastReceived{0};
    bool holding = false;
    std::vector<std::string> held;
};
