#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace zorrelay {

// What a USB RS-485 adapter does to the bytes on their way to the computer,
// from its makers' documentation:
// - echo: an adapter whose receiver stays on while it transmits (FTDI's
//   FT230X datasheet shows such a circuit) hears the computer's own bytes
//   as they go out, before anything the line carries after them;
// - latency: an FTDI chip holds what it receives until its latency timer
//   runs out (16 ms by default, 1 to 255 settable), or until a USB packet's
//   62 bytes are full, and hands it on then: the computer gets bytes in
//   chunks, every latency period at most. The timer runs on from the start.
class AdapterModel {
public:
    using Micros = std::int64_t;

    struct Options {
        bool echo = false;
        int latencyMs = 0; // 0: every byte is handed on at once
    };

    AdapterModel(const Options& options, Micros start);

    // The computer's bytes, put on the line at `now`.
    void Sent(const std::uint8_t* bytes, std::size_t count, Micros now);
    // Bytes the line brought to the adapter at `now`.
    void Received(const std::uint8_t* bytes, std::size_t count, Micros now);
    // What the adapter has handed on to the computer by `now`, taken.
    std::vector<std::uint8_t> Deliver(Micros now);
    // When the next bytes held are handed on; none while nothing is held.
    std::optional<Micros> NextDelivery() const;

private:
    struct Held {
        std::uint8_t byte;
        Micros at;
    };

    Micros NextTick(Micros at) const;

    Options options;
    Micros start;
    std::deque<Held> held;
};

} // namespace zorrelay
