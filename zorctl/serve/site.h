#pragma once

#include "device/exchange_verdict.h"
#include "device/transducer.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// What the pollers last saw of every unit and line: written by the pollers,
// read by the metrics endpoint. Each call holds the lock only to copy a few
// fields, so a reader never waits for a line.
inline constexpr std::size_t VerdictKindCount = 6;

struct UnitReading {
    Measurements values{};
    std::chrono::system_clock::time_point time;
    std::uint32_t serial = 0;
};

struct UnitView {
    std::string name;
    std::string line; // the port
    std::uint8_t address = 0;
    bool polled = false;                                     // a cycle has ended for it
    bool lastCycleOk = false;                                // its last cycle gave a good reading
    std::optional<UnitReading> reading;                      // the last good one
    std::array<std::uint64_t, VerdictKindCount> exchanges{}; // by ExchangeVerdict::Kind
};

struct LineView {
    std::string port;
    bool up = false;
    std::optional<double> cycleSeconds; // the last cycle's length
};

struct SiteView {
    std::vector<LineView> lines;
    std::vector<UnitView> units;
};

class Site {
public:
    // Units are numbered over the whole site in the config's order.
    std::size_t AddLine(const std::string& port);
    std::size_t AddUnit(std::size_t line, const std::string& name, std::uint8_t address);

    void Exchanged(std::size_t unit, ExchangeVerdict::Kind kind);
    void Good(std::size_t unit, const UnitReading& reading);
    void Failed(std::size_t unit);
    void LineUp(std::size_t line, bool up);
    void CycleEnded(std::size_t line, std::chrono::steady_clock::duration length);

    SiteView View() const;

private:
    mutable std::mutex lock;
    SiteView view;
};

// What a poller tells the outside world (MQTT) besides the site: a unit
// identified (its serial and firmware read), online or offline, a reading.
class SiteListener {
public:
    virtual ~SiteListener() = default;
    virtual void Identified(std::size_t unit, std::uint32_t serial, std::uint16_t firmware,
                            const std::string& identity) = 0;
    virtual void Available(std::size_t unit, bool online) = 0;
    virtual void Read(std::size_t unit, const UnitReading& reading, std::uint8_t address) = 0;
};
