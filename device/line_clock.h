#pragma once

#include <cstdint>

// The time the Modbus master keeps the line by: a monotonic count of
// microseconds from an arbitrary start. The scripted line of the tests
// provides its own, which moves only as the line's reads wait.
namespace LineClock {

std::int64_t NowMicros();

} // namespace LineClock
