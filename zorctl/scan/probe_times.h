#pragma once

#include "device/line_settings.h"

#include <array>
#include <cstdint>

// How long a probe takes at each rate, as measured while the scan runs,
// for the time still to go. A probe at 1200 baud takes 16 times as long as
// one at 19200, so one pace for the whole scan would be far off; a rate not
// yet measured is estimated from its nominal time, scaled by how the
// measured rates compare with theirs.
class ProbeTimes {
public:
    using PerRate = std::array<double, BaudRateCount>;
    using Counts = std::array<long, BaudRateCount>;

    // nominalMs: what one probe should take at each rate (index as BaudRateTable).
    explicit ProbeTimes(const PerRate& nominalMs);

    // One probe at the rate took ms, with its share of whatever waits came with it.
    void Record(std::uint8_t baudIndex, double ms);
    double EstimateMs(std::uint8_t baudIndex) const;
    // The time the probes still to go will take: left[i] probes at rate i.
    double RemainingMs(const Counts& left) const;

private:
    PerRate nominal;
    PerRate spent{};
    Counts counts{};
};
