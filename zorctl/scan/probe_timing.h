#pragma once

#include <cstdint>

// How long one identity probe takes on a real line, and how long the scan
// waits for it. A probe is the 8-character request, the 3.5 characters of
// silence a unit keeps before it answers, and the first character of the
// reply: once that character is due and nothing has come, the next probe
// may go out (the request itself keeps that silence after it too). A
// character is 11 bits with parity and 10 without (start bit,
// 8 data bits, parity, stop bit).
namespace probe_timing {

// One character at this rate and parity, in ms.
double CharacterMs(std::uint8_t baudIndex, std::uint8_t parityIndex);
// The silence that ends a frame: 3.5 characters, and 1.75 ms above 19200 baud.
double SilenceMs(std::uint8_t baudIndex, std::uint8_t parityIndex);
// The line's limit for one probe, in ms: request, silence, first reply character.
double LimitMs(std::uint8_t baudIndex, std::uint8_t parityIndex);
// How long the fast scan listens after writing a probe: the limit plus a
// margin for the scheduler and the driver, whole ms.
std::uint32_t WaitMs(std::uint8_t baudIndex, std::uint8_t parityIndex);
// The silence that ends a frame, whole ms, at least 1.
std::uint32_t FrameGapMs(std::uint8_t baudIndex, std::uint8_t parityIndex);
// How long the window tool waits for the first 5 bytes of a reply: the
// longest a unit may take and still be found.
std::uint32_t FullWaitMs(std::uint8_t baudIndex);

} // namespace probe_timing
