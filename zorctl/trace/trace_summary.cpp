/*
 * Tallies the trace's verdicts by kind, the reply times of verdicts that carry a reply, and the
 * discarded bytes, and writes them as two summary lines. A kind's value indexes both counts and
 * KindNames, so the enumeration's order fixes the order of the tally.
 */
#include "zorctl/trace/trace_summary.h"

#include <algorithm>
#include <iterator>

namespace {

using Kind = ExchangeVerdict::Kind;

// In the order of the summary line, which is the order of the enumeration.
constexpr const char* KindNames[] = {"ok",        "exception",     "crc-error",
                                     "cut-short", "other-request", "no-reply"};
// Ties the table to the last kind, NoReply: a kind added after it without a name stops the build.
static_assert(std::size(KindNames) == static_cast<std::size_t>(Kind::NoReply) + 1,
              "a name for every verdict");
constexpr long long MicrosecondsPerTenth = 100;
constexpr long long TenthsPerMillisecond = 10;

std::size_t Index(Kind kind) {
    return static_cast<std::size_t>(kind);
}

} // namespace

void TraceSummary::Count(Kind kind, Duration replyTime) {
    ++counts[Index(kind)];
    // Cut-short and no-reply verdicts time a wait, not a reply, so they stay out of min, median
    // and max.
    if (HasReply(kind)) {
        replyTimes.push_back(replyTime);
    }
}

void TraceSummary::Discarded(int count) {
    discardedBytes += count;
}

int TraceSummary::Exchanges() const {
    int total = 0;
    for (const int count : counts) {
        total += count;
    }
    return total;
}

int TraceSummary::Of(Kind kind) const {
    return counts[Index(kind)];
}

std::vector<std::string> TraceSummary::Lines() const {
    std::string tally = "summary exchanges " + std::to_string(Exchanges());
    for (std::size_t kind = 0; kind < KindCount; ++kind) {
        tally += ", ";
        tally += KindNames[kind];
        tally += ' ';
        tally += std::to_string(counts[kind]);
    }
    tally += ", discarded " + std::to_string(discardedBytes) + " bytes";
    std::string times = "summary reply-time";
    if (replyTimes.empty()) {
        times += " none";
    } else {
        // A copy is sorted, so replyTimes keeps its order and Lines stays const.
        std::vector<Duration> sorted = replyTimes;
        std::sort(sorted.begin(), sorted.end());
        const std::size_t middle = sorted.size() / 2;
        // An even count has two middle values: the median lies half-way.
        const Duration median =
            sorted.size() % 2 == 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
        times += " min " + Milliseconds(sorted.front()) + ", median " + Milliseconds(median) +
                 ", max " + Milliseconds(sorted.back());
    }
    return {tally, times};
}

const char* TraceSummary::KindName(Kind kind) {
    return KindNames[Index(kind)];
}

std::string TraceSummary::Milliseconds(Duration duration) {
    // Rounded to the nearest tenth: 13249 microseconds give 132 tenths, "13.2 ms", and 13250 give
    // "13.3 ms".
    const long long tenths = (duration.count() + MicrosecondsPerTenth / 2) / MicrosecondsPerTenth;
    return std::to_string(tenths / TenthsPerMillisecond) + "." +
           std::to_string(tenths % TenthsPerMillisecond) + " ms";
}

bool TraceSummary::HasReply(Kind kind) {
    return kind != Kind::CutShort && kind != Kind::NoReply;
}
