/*
 * Runs a seeded, randomized soak of reads against a simulated unit, arming a one-shot fault on a
 * share of the exchanges and scoring how each one ends. Run picks a read and, with probability
 * faultShare, a fault kind. FaultCommand turns that kind into a command the unit must accept
 * before the read runs, along with the optional vary hook and beforeEach. Record keeps per-kind
 * tallies and failure runs, charging stale or wrong values to the exchange's own fault or else to
 * the last fault before it. Time collects the durations of clean right reads, split by whether the
 * exchange before failed. Counts build up over repeated Run calls until Print reports them.
 */
#include "fault_soak.h"

#include "clocks.h"

#include <algorithm>
#include <cstdio>

namespace {

// The tool's read waits at 19200 baud: 120 ms for the first five bytes. A
// late reply comes after it, and before the next exchange has ended.
constexpr int LateLowMs = 150;
// Each fault draw uses Between, which is inclusive at both ends, so a late reply is delayed by 150
// to 300 ms.
constexpr int LateHighMs = 300;
// Fewer bytes than the shortest read reply (7), so every cut is short.
constexpr int ShortLow = 1;
constexpr int ShortHigh = 6;
constexpr int NoiseLow = 1;
constexpr int NoiseHigh = 4;
constexpr int FirstOtherAddress = 2; // the unit answers at 1
constexpr int LastAddress = 247;
// The unit's two read function codes; OtherFunction swaps one for the other, or for the write.
constexpr std::uint8_t ReadFunctions[] = {3, 4};
constexpr std::uint8_t WriteFunction = 6;

// Indexed by Kind, so the order here must follow the enum's order from BadCrc to OtherFunction;
// Print reads KindNames[k] for every k below Kinds.
const char* const KindNames[] = {
    "bad CRC",       "reply cut short", "garbage before", "reply after the wait",
    "surplus bytes", "silence",         "other address",  "other function",
};

// uniform_int_distribution takes a closed range, so Between(random, 1, 6) can return any of 1
// through 6.
int Between(std::mt19937& random, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
}

} // namespace

FaultSoak::FaultSoak(SimulatedUnit& unit, unsigned seed, double faultShare)
    : unit_(unit), seed_(seed), faultShare_(faultShare), random_(seed) {}

// Any size, delay or address is drawn from random_, so each call moves the seeded sequence on; a
// soak repeats only with the same seed and reads. For example, Short with a draw of 4 gives "once
// short 4".
std::string FaultSoak::FaultCommand(Kind kind, std::uint8_t function) {
    switch (kind) {
    case BadCrc:
        return "once badcrc";
    case Short:
        return "once short " + std::to_string(Between(random_, ShortLow, ShortHigh));
    case Garbage:
        return "once garbage " + std::to_string(Between(random_, NoiseLow, NoiseHigh));
    case Late:
        return "once delay " + std::to_string(Between(random_, LateLowMs, LateHighMs));
    case Surplus:
        return "once surplus " + std::to_string(Between(random_, NoiseLow, NoiseHigh));
    case Silence:
        return "once silent";
    case OtherAddress:
        return "once address " + std::to_string(Between(random_, FirstOtherAddress, LastAddress));
    case OtherFunction: {
        // Another function the unit knows: the other read, or the write.
        std::uint8_t other = function == ReadFunctions[0] ? ReadFunctions[1] : ReadFunctions[0];
        return "once function " +
               std::to_string(Between(random_, 0, 1) == 0 ? other : WriteFunction);
    }
    // Kinds is the count, not a fault, and yields an empty command.
    case Kinds:
        break;
    }
    return {};
}

// Returns false as soon as the unit refuses a fault command or a vary hook fails. The counts from
// earlier exchanges remain, but that run's time is not added to elapsedMs_.
bool FaultSoak::Run(int count, const std::vector<Read>& reads,
                    const std::function<void()>& beforeEach) {
    std::uniform_real_distribution<double> share(0.0, 1.0);
    // The range is inclusive, 0 to size - 1, so reads needs at least one entry.
    std::uniform_int_distribution<std::size_t> pickRead(0, reads.size() - 1);
    std::uniform_int_distribution<int> pickKind(0, Kinds - 1);
    // Timings are indexed by a read's position in reads, so across Run calls they stay per read
    // only while reads keeps its order.
    timings_.resize(reads.size());
    double start = clocks::NowMs();
    for (int i = 0; i < count; ++i) {
        const std::size_t picked = pickRead(random_);
        const Read& read = reads[picked];
        int kind = -1;
        // share draws from [0, 1), so a faultShare_ of 0.1 arms a fault on about one exchange in
        // ten; 0 never arms one and 1 arms one every time.
        if (share(random_) < faultShare_) {
            kind = pickKind(random_);
            if (!unit_.Command(FaultCommand(static_cast<Kind>(kind), read.function))) {
                return false;
            }
        }
        // vary runs after the fault is armed and before the read, so a late reply to an earlier
        // request carries old values and reads as Stale, not Right.
        if (read.vary && !read.vary()) {
            return false;
        }
        if (beforeEach) {
            beforeEach();
        }
        // The clock starts only here, so time spent in vary and beforeEach is not counted.
        const double begin = clocks::NowMs();
        const Reading reading = read.run();
        const double ms = clocks::NowMs() - begin;
        // Only exchanges without a fault are timed, so an injected delay never enters the figures.
        if (kind < 0) {
            Time(picked, reading, ms);
        }
        Record(kind, reading);
        // Set after Time and Record, so the next exchange's Time sees whether this one failed.
        lastFailed_ = reading == Reading::Failed;
    }
    elapsedMs_ += clocks::NowMs() - start;
    return true;
}

// Only right reads count. For example, a read of 40 ms after a failure adds 40 to afterFailureMs
// and 1 to afterFailure.
void FaultSoak::Time(std::size_t read, Reading reading, double ms) {
    if (reading != Reading::Right) {
        return;
    }
    Timing& timing = timings_[read];
    if (lastFailed_) {
        timing.afterFailureMs += ms;
        ++timing.afterFailure;
    } else {
        timing.afterGoodMs += ms;
        ++timing.afterGood;
    }
}

// Each read's time after a failure, less its usual time after a good
// exchange, averaged over all reads after a failure.
double FaultSoak::MeanAddedAfterFailure() const {
    double added = 0;
    long count = 0;
    for (const Timing& t : timings_) {
        // A read with no timing after a good exchange has no baseline to subtract, and one with
        // none after a failure has nothing to add, so both are skipped.
        if (t.afterGood == 0 || t.afterFailure == 0) {
            continue;
        }
        // Example: a read averaging 30 ms after good exchanges, with two reads after failures
        // totalling 80 ms, adds 80 - 2 * 30 = 20 over a count of 2, which gives a mean of 10 ms.
        added += t.afterFailureMs - t.afterFailure * (t.afterGoodMs / t.afterGood);
        count += t.afterFailure;
    }
    // 0 when no read has both kinds of timing.
    return count > 0 ? added / count : 0.0;
}

// kind is -1 for an exchange without a fault, and otherwise a Kind index.
void FaultSoak::Record(int kind, Reading reading) {
    ++exchanges_;
    stale_ += reading == Reading::Stale ? 1 : 0;
    wrong_ += reading == Reading::Wrong ? 1 : 0;
    // failedRun_ resets on any reading that did not fail. cleanFailedRun_ below resets only on a
    // clean Right, so a clean Stale or Wrong keeps its run going, while a faulted exchange neither
    // extends that run nor ends it.
    failedRun_ = reading == Reading::Failed ? failedRun_ + 1 : 0;
    longestFailedRun_ = std::max(longestFailedRun_, failedRun_);
    if (kind >= 0) {
        Tally& tally = tallies_[kind];
        ++tally.injected;
        // Surplus follows an intact reply, which must still read right.
        Reading expected = kind == Surplus ? Reading::Right : Reading::Failed;
        tally.asExpected += reading == expected ? 1 : 0;
        // Faults in a row all wait here together, so a single clean right read credits each of
        // them as recovered.
        ++awaitingRecovery_[kind];
        lastKind_ = kind;
    } else {
        ++clean_;
        cleanFailedRun_ += reading == Reading::Failed ? 1 : 0;
        longestCleanFailedRun_ = std::max(longestCleanFailedRun_, cleanFailedRun_);
        if (reading == Reading::Right) {
            ++cleanRight_;
            for (int k = 0; k < Kinds; ++k) {
                tallies_[k].recovered += awaitingRecovery_[k];
            }
        }
        // Any clean exchange clears the wait, so one that fails, goes stale or reads wrong means
        // no recovery is credited to the faults before it.
        awaitingRecovery_.fill(0);
        cleanFailedRun_ = reading == Reading::Right ? 0 : cleanFailedRun_;
        cleanStale_ += reading == Reading::Stale ? 1 : 0;
        cleanWrong_ += reading == Reading::Wrong ? 1 : 0;
    }
    // A bad value is put down to the fault of its own exchange, or else to
    // the last fault before it, whose bytes may still be on the line.
    if (lastKind_ >= 0) {
        tallies_[lastKind_].stale += reading == Reading::Stale ? 1 : 0;
        tallies_[lastKind_].wrong += reading == Reading::Wrong ? 1 : 0;
    }
}

long FaultSoak::WrongValues() const {
    return wrong_;
}

void FaultSoak::Print(const char* title, double replyTimeoutMs) const {
    std::printf("%s: %ld exchanges in %.1f s, seed %u, a fault on %.0f %% of them\n", title,
                exchanges_, elapsedMs_ / clocks::MsPerSecond, seed_, faultShare_ * 100.0);
    std::printf("  %-22s %8s %12s %10s %7s %7s\n", "fault", "injected", "as expected", "recovered",
                "stale", "wrong");
    for (int k = 0; k < Kinds; ++k) {
        const Tally& t = tallies_[k];
        std::printf("  %-22s %8ld %12ld %10ld %7ld %7ld\n", KindNames[k], t.injected, t.asExpected,
                    t.recovered, t.stale, t.wrong);
    }
    std::printf("  as expected: the exchange failed (surplus: its intact reply read right);\n"
                "  recovered: the next exchange without a fault read right; stale, wrong:\n"
                "  values reported as read, put down to the exchange's own fault or the last\n"
                "  one before it\n");
    // With no clean exchanges the share prints as 0.00 % instead of dividing by zero.
    std::printf("  exchanges without a fault: %ld, read right %ld (%.2f %%; goal >= 99 %%), stale "
                "%ld, wrong %ld\n",
                clean_, cleanRight_, clean_ > 0 ? 100.0 * cleanRight_ / clean_ : 0.0, cleanStale_,
                cleanWrong_);
    std::printf("  longest run of failed exchanges without a fault: %ld (goal <= 1; counted until "
                "one reads right); of all exchanges: %ld\n",
                longestCleanFailedRun_, longestFailedRun_);
    std::printf(
        "  time added after a failed exchange: %.1f ms on average (reply time-out %.0f ms)\n",
        MeanAddedAfterFailure(), replyTimeoutMs);
    std::printf("  values reported as read that the unit held earlier (a late reply): %ld (must "
                "be 0)\n",
                stale_);
    std::printf("  values reported as read that the unit never held: %ld (must be 0)\n",
                WrongValues());
}
