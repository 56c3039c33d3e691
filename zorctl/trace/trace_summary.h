#pragma once

#include "device/exchange_observer.h"

#include <array>
#include <chrono>
#include <string>
#include <vector>

// The tally of a traced command: exchanges by verdict, the bytes thrown away,
// and the reply times of the exchanges that got a whole frame back.
class TraceSummary {
public:
    using Duration = std::chrono::microseconds;

    // replyTime counts only for a verdict on a whole frame (ok, exception,
    // CRC error, another request's reply).
    void Count(ExchangeVerdict::Kind kind, Duration replyTime);
    void Discarded(int count);

    int Exchanges() const;
    int Of(ExchangeVerdict::Kind kind) const;

    // The summary's lines without their time: "summary exchanges ...",
    // "summary reply-time ...".
    std::vector<std::string> Lines() const;

    // The verdict's word in the trace ("ok", "crc-error", ...).
    static const char* KindName(ExchangeVerdict::Kind kind);
    // "13.4 ms": milliseconds to a tenth.
    static std::string Milliseconds(Duration duration);
    // Whether a verdict of this kind rests on a whole frame that came back.
    static bool HasReply(ExchangeVerdict::Kind kind);

private:
    static constexpr std::size_t KindCount = 6;

    std::array<int, KindCount> counts{};
    long discardedBytes = 0;
    std::vector<Duration> replyTimes;
};
