#pragma once

#include "device/serial_timeouts.h"
#include "zorctl/scan_order.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class SerialPort;

// The fast half of scan: identity probes sent one after another at the
// pace of the line, on a port of its own (the unit link has the port closed
// meanwhile). It decides only where a unit may be; confirming one, with the
// window tool's full time-outs, is the unit link's work.
class LineSweep {
public:
    using Clock = std::chrono::steady_clock;

    // Where a run stopped: the next address to probe (its index in the
    // pass), and the addresses to go back to one at a time, in probe order.
    struct Stop {
        std::size_t next = 0;
        std::vector<std::uint8_t> goBack;
    };

    LineSweep();
    ~LineSweep();
    LineSweep(const LineSweep&) = delete;
    LineSweep& operator=(const LineSweep&) = delete;

    bool Open(const std::string& port);
    void Close();

    // Probes pass.addresses from index `from` on until something is heard,
    // or all are probed and their replies are no longer due. `probed` is
    // called after each probe.
    Stop Run(const ScanPass& pass, std::size_t from, const std::function<void()>& probed);

private:
    struct Sent {
        std::uint8_t address;
        Clock::time_point at;
    };

    void Use(std::uint8_t baudIndex, std::uint8_t parityIndex);
    void Wait(std::uint32_t totalMs, std::uint32_t intervalMs);
    std::uint32_t Listen(Clock::time_point until, std::vector<std::uint8_t>& heard);
    Stop Settle(const ScanPass& pass, const std::vector<Sent>& sent, Clock::time_point heardAt,
                std::vector<std::uint8_t> heard, std::size_t next);

    SerialPort* port;
    std::optional<std::uint8_t> baudIndex;
    std::optional<std::uint8_t> parityIndex;
    std::optional<SerialTimeouts> timeouts;
};
