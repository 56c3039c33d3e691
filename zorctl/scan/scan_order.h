#pragma once

#include "device/line_settings.h"

#include <cstdint>
#include <vector>

// The order in which scan tries the line settings. A unit is most often
// where it left the factory, so that probe goes first: 19200 baud, even
// parity, address 1. Then every chosen rate in turn, the common ones first
// (19200 and 9600, then the faster 38400, 57600 and 115200, then the slow
// 4800, 2400 and 1200, which are both rare and the costliest to try), and at
// each rate the chosen parities, the common ones first: even (the factory's
// and the usual default of Modbus lines), none (the usual other choice),
// odd, and mark last (rarely set on purpose). All addresses at one rate and
// parity before the next: the port's settings change only between passes.
struct ScanPass {
    std::uint8_t baudIndex;
    std::uint8_t parityIndex;
    std::vector<std::uint8_t> addresses; // in the order given
};

namespace scan_order {

// The passes for the chosen addresses, rates and parities (each in any
// order); the factory settings' probe, when they are among them, first.
std::vector<ScanPass> Passes(const std::vector<std::uint8_t>& addresses,
                             const std::vector<std::uint8_t>& baudIndices,
                             const std::vector<std::uint8_t>& parityIndices);

// Every address, rate and parity, for a bench where units come one after
// another: the passes of Passes over everything, and the factory settings'
// probe again after each pass but the first (which it leads), so that a unit
// connected at the factory settings while the slow passes run is found
// within one pass, not one whole round.
std::vector<ScanPass> BenchPasses();

// Rates and parities by how common they are, most common first.
std::vector<std::uint8_t> CommonRatesFirst(const std::vector<std::uint8_t>& baudIndices);
std::vector<std::uint8_t> CommonParitiesFirst(const std::vector<std::uint8_t>& parityIndices);

} // namespace scan_order
