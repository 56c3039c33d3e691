#pragma once

#include <cstdint>

// Whether a port that reports `achieved` bits per second runs the line at
// `asked`. A USB CDC adapter reports the rate its divider makes rather than
// the one asked (115942 for 115200), and a UART receives a character well
// while both ends' rates differ by less than about half a bit over its ten or
// eleven bits: within 2 % the rate is the one asked.
namespace LineRate {

// The tolerance as a fraction: 1 / 50 = 2 %.
inline constexpr std::uint64_t ToleranceParts = 50;

constexpr bool Holds(std::uint32_t asked, std::uint32_t achieved) {
    const std::uint64_t difference = achieved > asked ? achieved - asked : asked - achieved;
    return difference * ToleranceParts <= asked;
}

} // namespace LineRate
