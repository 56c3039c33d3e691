#pragma once

#include "support/simulated_unit.h"

#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

// A soak under injected line faults: exchanges with a lab unit one after the
// other, each a read chosen at random, with a one-shot fault (zorsim's
// `once`) put on a share of them, also at random, from a fixed seed. It
// counts per fault kind how the faulted exchange ended, whether the next
// exchange without a fault read right again, and every value reported as
// read that the unit did not hold.
class FaultSoak {
public:
    // What one exchange gave, judged against what the unit holds.
    enum class Reading {
        Failed, // reported as failed
        Right,  // reported as read, with the values the unit holds
        Stale,  // reported as read, with values the unit held earlier (a late reply)
        Wrong,  // reported as read, with values the unit never held
    };

    struct Read {
        const char* name;
        std::uint8_t function; // the Modbus function code it sends
        std::function<Reading()> run;
        // Changes what the unit holds for this read before it is made, so
        // that a reply to an earlier request can be told; empty when the
        // values cannot change. False when the unit did not take it.
        std::function<bool()> vary;
    };

    FaultSoak(SimulatedUnit& unit, unsigned seed, double faultShare);

    // Runs count exchanges; beforeEach runs before each (e.g. to change what
    // the unit holds). False when the unit stopped taking commands.
    bool Run(int count, const std::vector<Read>& reads, const std::function<void()>& beforeEach);
    // replyTimeoutMs: the master's wait for the first bytes of a reply.
    void Print(const char* title, double replyTimeoutMs) const;

    long WrongValues() const;
    long StaleValues() const { return stale_; }

private:
    enum Kind {
        BadCrc,
        Short,
        Garbage,
        Late,
        Surplus,
        Silence,
        OtherAddress,
        OtherFunction,
        Kinds
    };

    struct Tally {
        long injected = 0;
        long asExpected = 0;
        long recovered = 0;
        long stale = 0;
        long wrong = 0;
    };

    std::string FaultCommand(Kind kind, std::uint8_t function);
    void Record(int kind, Reading reading);
    void Time(std::size_t read, Reading reading, double ms);
    double MeanAddedAfterFailure() const;

    SimulatedUnit& unit_;
    unsigned seed_;
    double faultShare_;
    std::mt19937 random_;
    std::array<Tally, Kinds> tallies_{};
    std::array<long, Kinds> awaitingRecovery_{};
    int lastKind_ = -1;
    long exchanges_ = 0;
    long clean_ = 0;
    long cleanRight_ = 0;
    long cleanStale_ = 0;
    long cleanWrong_ = 0;
    long stale_ = 0;
    long wrong_ = 0;
    long longestFailedRun_ = 0;
    long failedRun_ = 0;
    // Clean exchanges that failed since the last one that read right.
    long longestCleanFailedRun_ = 0;
    long cleanFailedRun_ = 0;
    double elapsedMs_ = 0;
    // Per read: the time of clean exchanges that read right, after a good
    // exchange and after a failed one, to tell what the wait after a
    // failure adds.
    struct Timing {
        double afterGoodMs = 0;
        long afterGood = 0;
        double afterFailureMs = 0;
        long afterFailure = 0;
    };
    std::vector<Timing> timings_;
    bool lastFailed_ = false;
};
