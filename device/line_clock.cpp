#include "device/line_clock.h"

#include <chrono>

namespace LineClock {

std::int64_t NowMicros() {
    const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::microseconds>(sinceStart).count();
}

} // namespace LineClock
