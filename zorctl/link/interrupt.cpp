#include "zorctl/link/interrupt.h"

#include "device/serial_port.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t requested = 0;

void OnSignal(int number) {
    requested = 1;
    // Some C libraries reset the handler before calling it; a second Ctrl-C
    // must not end the process half-way through a row either.
    std::signal(number, OnSignal);
}

#ifndef _WIN32
void GiveBackAndStop(int number) {
    SerialPort::GiveBackAll();
    std::signal(number, SIG_DFL);
    std::raise(number);
}
#endif

} // namespace

namespace interrupt {

void Catch() {
    std::signal(SIGINT, OnSignal);
#ifdef SIGBREAK
    std::signal(SIGBREAK, OnSignal);
#endif
}

bool Requested() {
    return requested != 0;
}

void GiveBackPortsOnStop() {
#ifndef _WIN32
    std::signal(SIGINT, GiveBackAndStop);
    std::signal(SIGTERM, GiveBackAndStop);
#endif
}

} // namespace interrupt
