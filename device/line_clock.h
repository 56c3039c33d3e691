#pragma once

#include <cstdint>

// The time the Modbus master keeps the line by: a monotonic count of
// microseconds from an arbitrary start. The scripted line of the tests
// provides its own, which moves only as the line's reads (and WaitUntil)
// wait.
namespace LineClock {

std::int64_t NowMicros();

// Returns once NowMicros() has reached `micros`: for waits shorter than the
// system's timer tick, which a sleep or a driver's time-out would round up
// to a whole tick on Windows (15.6 ms by default).
void WaitUntil(std::int64_t micros);

} // namespace LineClock
