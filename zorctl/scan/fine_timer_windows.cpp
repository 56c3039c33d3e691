#include "zorctl/scan/fine_timer.h"

#include <windows.h>

namespace {

constexpr UINT FinestPeriodMs = 1;
constexpr UINT PeriodTaken = 0; // TIMERR_NOERROR

using PeriodCall = UINT(WINAPI*)(UINT);

// timeBeginPeriod or timeEndPeriod of winmm, which is loaded for the scan
// alone: every other command starts without it.
PeriodCall Call(HMODULE winmm, const char* name) {
    return winmm == nullptr
               ? nullptr
               : reinterpret_cast<PeriodCall>(reinterpret_cast<void*>(GetProcAddress(winmm, name)));
}

} // namespace

FineTimer::FineTimer() : module(LoadLibraryA("winmm.dll")) {
    const PeriodCall begin = Call(static_cast<HMODULE>(module), "timeBeginPeriod");
    raised = begin != nullptr && begin(FinestPeriodMs) == PeriodTaken;
}

FineTimer::~FineTimer() {
    const PeriodCall end = Call(static_cast<HMODULE>(module), "timeEndPeriod");
    if (raised && end != nullptr) {
        end(FinestPeriodMs);
    }
    if (module != nullptr) {
        FreeLibrary(static_cast<HMODULE>(module));
    }
}
