#pragma once

#include "zorctl/serve/serve_config.h"
#include "zorctl/serve/serve_report.h"
#include "zorctl/serve/site.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One line of `zorctl serve`, polled on its own thread: every cycle its
// units one after another (identity, firmware and serial when a unit comes
// online, then one measurement read), a dead unit asked only every eighth
// cycle after three failed ones, a lost adapter opened again once per
// interval. Never writes to a unit.
class LinePoller {
public:
    // A unit that failed this many cycles in a row is asked only every
    // BackOffCycles-th cycle until it answers again.
    static constexpr int FailuresBeforeBackOff = 3;
    static constexpr long BackOffCycles = 8;

    // `firstUnit` is the site's number of the line's first unit; the
    // line's units follow it in the config's order.
    LinePoller(const ServeLine& line, std::size_t lineIndex, std::size_t firstUnit, Site& site,
               SiteListener* listener, bool trace, const StopFlag& stop);
    ~LinePoller();
    LinePoller(const LinePoller&) = delete;
    LinePoller& operator=(const LinePoller&) = delete;

    // Polls until the stop is raised; the thread's body.
    void Run();

private:
    struct Polled;
    class Counter;
    enum class Outcome { Good, Failed, Skipped, Lost };

    bool OpenLine();
    void LineLost();
    Outcome Poll(Polled& unit, long cycle);
    Outcome Identify(Polled& unit, std::string& why);
    void Good(Polled& unit, const Measurements& values);
    void Fail(Polled& unit, const std::string& why);
    std::string FailureText() const;
    std::string UnitText(const Polled& unit) const;

    ServeLine line;
    std::size_t lineIndex;
    Site& site;
    SiteListener* listener;
    const StopFlag& stop;
    std::vector<Polled> units;
    struct Parts;
    std::unique_ptr<Parts> parts;
    bool open = false;
    bool everOpened = false; // tried: later tries reopen the port by its name
    std::string downReason;  // why the units are offline while the line is down
};
