#include "device/line_clock.h"

#include <chrono>
#include <thread>

namespace {

// A sleep may last a whole timer tick (15.6 ms on Windows) longer than asked:
// the last stretch of a wait, this long, is spent yielding to other threads
// while the clock is watched.
constexpr std::int64_t WatchedMicros = 20000;

} // namespace

namespace LineClock {

std::int64_t NowMicros() {
    const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::microseconds>(sinceStart).count();
}

void WaitUntil(std::int64_t micros) {
    for (std::int64_t left = micros - NowMicros(); left > 0; left = micros - NowMicros()) {
        if (left > WatchedMicros) {
            std::this_thread::sleep_for(std::chrono::microseconds(left - WatchedMicros));
        } else {
            std::this_thread::yield();
        }
    }
}

} // namespace LineClock
