#include "zorctl/scan/probe_timing.h"

#include "device/line_settings.h"
#include "device/modbus_line.h"

#include <cmath>

namespace {

constexpr double MsPerSecond = 1000.0;
constexpr double BitsWithParity = 11.0;
constexpr double BitsWithoutParity = 10.0;
constexpr double RequestCharacters = 8.0;
constexpr double SilenceCharacters = 3.5;
constexpr double MicrosPerMs = 1000.0;
constexpr double FirstReplyCharacters = 1.0;
// A wake-up on a loaded machine comes up to about a millisecond late, and a
// byte may sit that long in a driver or adapter. A reply later than this is
// not lost: it is heard during a later probe and sends the scan back.
constexpr double WaitMarginMs = 1.0;
constexpr std::uint32_t ShortestGapMs = 1;
constexpr std::uint32_t FirstPhaseBytes = 5;

} // namespace

namespace probe_timing {

double CharacterMs(std::uint8_t baudIndex, std::uint8_t parityIndex) {
    const double bits = parityIndex == ParityNone ? BitsWithoutParity : BitsWithParity;
    return bits * MsPerSecond / BaudRateTable[baudIndex];
}

double SilenceMs(std::uint8_t baudIndex, std::uint8_t parityIndex) {
    // The character time depends on the parity here, unlike the device
    // link's whole-frame silence, which assumes 11 bits.
    return BaudRateTable[baudIndex] > ModbusLine::FixedSilenceAboveRate
               ? ModbusLine::FixedSilenceMicros / MicrosPerMs
               : SilenceCharacters * CharacterMs(baudIndex, parityIndex);
}

double LimitMs(std::uint8_t baudIndex, std::uint8_t parityIndex) {
    return (RequestCharacters + FirstReplyCharacters) * CharacterMs(baudIndex, parityIndex) +
           SilenceMs(baudIndex, parityIndex);
}

std::uint32_t WaitMs(std::uint8_t baudIndex, std::uint8_t parityIndex) {
    return static_cast<std::uint32_t>(std::ceil(LimitMs(baudIndex, parityIndex) + WaitMarginMs));
}

std::uint32_t FrameGapMs(std::uint8_t baudIndex, std::uint8_t parityIndex) {
    const auto gap = static_cast<std::uint32_t>(std::ceil(SilenceMs(baudIndex, parityIndex)));
    return gap < ShortestGapMs ? ShortestGapMs : gap;
}

std::uint32_t FullWaitMs(std::uint8_t baudIndex) {
    return ModbusLine::LongestReadWait(BaudRateTable[baudIndex], FirstPhaseBytes);
}

} // namespace probe_timing
