/*
 * Builds a scan's passes: one per chosen rate and parity, with rates outer and parities inner,
 * each ordered by the fixed rankings and each carrying every chosen address. The bench's order
 * runs this over all addresses, rates and parities, and asks the factory line and address again
 * between passes.
 */
#include "zorctl/scan/scan_order.h"

#include "zorctl/link/line_names.h"

#include <algorithm>
#include <numeric>

namespace {

// Baud-rate indices (1200 .. 115200) and parity indices, most common first.
constexpr std::uint8_t RateRanking[] = {4, 3, 5, 6, 7, 2, 1, 0};
constexpr std::uint8_t ParityRanking[] = {ParityEven, ParityNone, ParityOdd, ParityMark};

// Keeps the ranking's order, not the caller's: a chosen value missing from the ranking is dropped,
// and a value chosen twice appears once.
template <std::size_t N>
std::vector<std::uint8_t> Ranked(const std::vector<std::uint8_t>& chosen,
                                 const std::uint8_t (&ranking)[N]) {
    std::vector<std::uint8_t> ranked;
    for (const std::uint8_t value : ranking) {
        if (std::find(chosen.begin(), chosen.end(), value) != chosen.end()) {
            ranked.push_back(value);
        }
    }
    return ranked;
}

} // namespace

namespace scan_order {

std::vector<std::uint8_t> CommonRatesFirst(const std::vector<std::uint8_t>& baudIndices) {
    return Ranked(baudIndices, RateRanking);
}

std::vector<std::uint8_t> CommonParitiesFirst(const std::vector<std::uint8_t>& parityIndices) {
    return Ranked(parityIndices, ParityRanking);
}

std::vector<ScanPass> Passes(const std::vector<std::uint8_t>& addresses,
                             const std::vector<std::uint8_t>& baudIndices,
                             const std::vector<std::uint8_t>& parityIndices) {
    const LineSettings factory = DefaultLineSettings;
    std::vector<ScanPass> passes;
    // 19200 and even rank first, so when chosen their pass is the first, and
    // the factory address leads it.
    for (const std::uint8_t baudIndex : CommonRatesFirst(baudIndices)) {
        for (const std::uint8_t parityIndex : CommonParitiesFirst(parityIndices)) {
            ScanPass pass{baudIndex, parityIndex, addresses};
            const auto first =
                std::find(pass.addresses.begin(), pass.addresses.end(), factory.unitAddress);
            if (baudIndex == factory.baudIndex && parityIndex == factory.parityIndex &&
                first != pass.addresses.end()) {
                // Moves only the factory address to the front and leaves the rest in order, so {a,
                // b, f, c} becomes {f, a, b, c}; if f repeats, std::find takes the first one.
                std::rotate(pass.addresses.begin(), first, first + 1);
            }
            passes.push_back(std::move(pass));
        }
    }
    return passes;
}

std::vector<ScanPass> BenchPasses() {
    std::vector<std::uint8_t> addresses;
    // Counted in int, so the loop ends even if the highest address is the largest uint8_t value.
    for (int address = line_names::LowestAddress; address <= line_names::HighestAddress;
         ++address) {
        addresses.push_back(static_cast<std::uint8_t>(address));
    }
    std::vector<std::uint8_t> rates(BaudRateCount);
    std::iota(rates.begin(), rates.end(), std::uint8_t{0});
    std::vector<std::uint8_t> parities(line_names::ParityCount);
    std::iota(parities.begin(), parities.end(), std::uint8_t{0});
    const LineSettings factory = DefaultLineSettings;
    const ScanPass factoryProbe{factory.baudIndex, factory.parityIndex, {factory.unitAddress}};
    std::vector<ScanPass> passes;
    for (ScanPass& pass : Passes(addresses, rates, parities)) {
        // From the second pass on, each pass is preceded by the single factory probe, so N passes
        // become 2N - 1, as P1, F, P2, F, P3.
        if (!passes.empty()) {
            passes.push_back(factoryProbe);
        }
        passes.push_back(std::move(pass));
    }
    return passes;
}

} // namespace scan_order
