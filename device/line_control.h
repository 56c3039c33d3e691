#pragma once

#include <cstdint>

// The modem-control lines a converter may need from the port: DTR held on
// (one powered from it), RTS held on, or RTS keyed while the port sends (one
// whose transmitter is enabled by RTS, on a built-in UART). Both off by
// default, as the window tool's line has them.
struct LineControl {
    enum class Rts : std::uint8_t { Off, On, Toggle };
    bool dtr = false;
    Rts rts = Rts::Off;
};
