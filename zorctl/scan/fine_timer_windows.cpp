#include "zorctl/scan/fine_timer.h"

#include <windows.h>

#include <timeapi.h>

namespace {

constexpr UINT FinestPeriodMs = 1;

} // namespace

FineTimer::FineTimer() : raised(timeBeginPeriod(FinestPeriodMs) == TIMERR_NOERROR) {}

FineTimer::~FineTimer() {
    if (raised) {
        timeEndPeriod(FinestPeriodMs);
    }
}
