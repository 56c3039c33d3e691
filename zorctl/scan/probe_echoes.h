#pragma once

#include "device/modbus_frame.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

// The scan's probes as an echoing adapter hands them back. Such an adapter
// (an RS-485 converter whose receiver stays on while it sends) returns each
// probe's own bytes, in the order written and each copy whole, before
// anything the line carries after it; a USB adapter's latency timer may
// hold them past the probe's window, into the next ones'. Every byte read is
// taken through here: the copies still owed are dropped, the rest is heard.
// Whoever probes tells each probe written (Sent) and whether the port is
// known to echo; the first whole copy heard while that is unknown tells
// that it does.
class ProbeEchoes {
public:
    // A probe written: its copy is owed, unless the adapter is known to
    // hand back none.
    void Sent(const ModbusRequest& probe, bool noEcho);
    // Bytes read, in order: those that are no copy owed go to `heard`. The
    // start of a copy is held back until the bytes after it tell; a byte
    // that breaks a copy sends what was held to `heard` too. True when a
    // whole copy was taken.
    bool Take(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint8_t>& heard);
    // The line has been quiet for long enough that no copy is still on its
    // way: what was held back goes to `heard`, and nothing is owed.
    void Settle(std::vector<std::uint8_t>& heard);
    // Bytes of copies still owed.
    std::size_t Owed() const { return owed.size(); }

private:
    std::deque<std::uint8_t> owed;
    // How many of the owed bytes the last bytes read matched (held back).
    std::size_t matched = 0;
};
