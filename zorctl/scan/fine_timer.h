#pragma once

// The system's timer at its finest for as long as the object lives. On
// Windows a serial driver times a read's time-out on the system timer tick,
// 15.6 ms unless some process asked for a finer one: the scan's probe
// window of 9 ms at 19200 baud would last a whole tick. Raised to 1 ms for
// the scan (timeBeginPeriod), and given back after it. Elsewhere it does
// nothing: POSIX time-outs are kept to the millisecond already.
class FineTimer {
public:
    FineTimer();
    ~FineTimer();
    FineTimer(const FineTimer&) = delete;
    FineTimer& operator=(const FineTimer&) = delete;

private:
    void* module = nullptr; // the library that has the calls (Windows)
    bool raised = false;
};
