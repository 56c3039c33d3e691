/*
 * Keeps a running total and count of probe time per rate. EstimateMs averages a rate's own
 * samples, or scales its nominal time by how the measured rates compare with their nominal times.
 */
#include "zorctl/scan/probe_times.h"

ProbeTimes::ProbeTimes(const PerRate& nominalMs) : nominal(nominalMs) {}

void ProbeTimes::Record(std::uint8_t baudIndex, double ms) {
    spent[baudIndex] += ms;
    ++counts[baudIndex];
}

double ProbeTimes::EstimateMs(std::uint8_t baudIndex) const {
    if (counts[baudIndex] > 0) {
        return spent[baudIndex] / static_cast<double>(counts[baudIndex]);
    }
    double measured = 0;
    double expected = 0;
    for (int i = 0; i < BaudRateCount; ++i) {
        measured += spent[i];
        expected += nominal[i] * static_cast<double>(counts[i]);
    }
    // For example, 300 ms spent where 200 ms were nominal gives 1.5, so a 40 ms nominal becomes 60
    // ms; with nothing measured yet the ratio is 1.
    const double ratio = expected > 0 ? measured / expected : 1.0;
    return nominal[baudIndex] * ratio;
}

double ProbeTimes::RemainingMs(const Counts& left) const {
    double total = 0;
    for (int i = 0; i < BaudRateCount; ++i) {
        if (left[i] > 0) {
            total += EstimateMs(static_cast<std::uint8_t>(i)) * static_cast<double>(left[i]);
        }
    }
    return total;
}
