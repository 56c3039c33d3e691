#pragma once

#include "device/line_control.h"
#include "device/serial_timeouts.h"
#include "zorctl/scan/probe_echoes.h"
#include "zorctl/scan/scan_order.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class FrameTrace;
class SerialPort;

// The probes of scan, on the unit link's port (opened once for the whole
// scan: a driver may refuse to open a port again right after it was closed):
// fast ones, sent one after another at the pace of the line, and careful
// ones, one at a time with the window tool's full wait. It decides only
// where a unit may be; asking one that answered, through the window tool's
// own exchanges, is the unit link's work. Behind an adapter that echoes, the
// probes' own bytes that come back are no answer (ProbeEchoes).
class LineSweep {
public:
    using Clock = std::chrono::steady_clock;

    // An address to go back to: named by a sound reply from it, or only
    // recent when garbage was heard.
    struct GoBack {
        std::uint8_t address;
        bool named;
    };

    // Where a run stopped: the next address to probe (its index in the
    // pass), and the addresses to go back to one at a time, in probe order.
    struct Stop {
        std::size_t next = 0;
        std::vector<GoBack> goBack;
    };

    // Probes on `port` (lent, not owned), the converter's modem-control lines
    // set as `control` asks.
    LineSweep(SerialPort& port, const LineControl& control);
    LineSweep(const LineSweep&) = delete;
    LineSweep& operator=(const LineSweep&) = delete;

    // The port was used by others since (the unit link sets a line and
    // time-outs of its own): the sweep sets its own again before its next probe.
    void Forget();
    // The port's device has gone (an adapter pulled out): Run and Ask stop
    // at once, as nothing more can come.
    bool Lost() const;
    // The last Open was refused for want of permission (SerialPort::Denied).
    bool Denied() const;
    // False once the port did not take a pass's rate and parity; Run and Ask
    // send nothing then.
    bool LineTaken() const { return lineTaken; }

    // Probes pass.addresses from index `from` on until something is heard,
    // or all are probed and their replies are no longer due. `probed` is
    // called after each probe.
    Stop Run(const ScanPass& pass, std::size_t from, const std::function<void()>& probed);

    // Reports every probe, what was heard after it and a verdict to the
    // trace (null: none, the default), as the master reports its exchanges.
    void Trace(FrameTrace* frameTrace) { trace = frameTrace; }

    // One careful probe: the window tool's full wait for the first byte of a
    // reply, and when anything came, listening on until the line is quiet.
    // True when anything was heard.
    bool Ask(std::uint8_t baudIndex, std::uint8_t parityIndex, std::uint8_t address);

private:
    struct Sent {
        std::uint8_t address;
        Clock::time_point at;
    };

    void Use(std::uint8_t baudIndex, std::uint8_t parityIndex);
    void Wait(std::uint32_t totalMs, std::uint32_t intervalMs);
    std::uint32_t Listen(Clock::time_point until, std::vector<std::uint8_t>& heard);
    bool Probe(std::uint8_t address, std::uint32_t waitMs, std::vector<std::uint8_t>& heard);
    std::uint32_t ReadPastEchoes(std::vector<std::uint8_t>& heard);
    void Hear(const std::uint8_t* bytes, std::uint32_t count, std::vector<std::uint8_t>& heard);
    bool LastListen(const ScanPass& pass, Clock::time_point lastProbe,
                    std::vector<std::uint8_t>& heard);
    void Judge(std::uint8_t address, const std::vector<std::uint8_t>& heard);
    Stop Settle(const ScanPass& pass, const std::vector<Sent>& sent, Clock::time_point heardAt,
                std::vector<std::uint8_t> heard, std::size_t next, bool lastProbeWaiting);

    SerialPort* port;
    LineControl control;
    ProbeEchoes echoes;
    std::optional<std::uint8_t> baudIndex;
    std::optional<std::uint8_t> parityIndex;
    std::optional<SerialTimeouts> timeouts;
    bool lineTaken = true;
    FrameTrace* trace = nullptr;
};
