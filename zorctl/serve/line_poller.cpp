/*
 * Polls one serve line on its own thread in cycles that keep a fixed rhythm: each cycle opens the
 * line if it is closed, then asks its units in turn, live ones before those backing off. A unit
 * not yet identified is first probed for identity, firmware and serial, checked against a
 * configured serial, and then read. Good and Fail update the site, tell the listener, and log only
 * when a unit's state or reason changes. The Counter, attached to the link's transducer, counts
 * each exchange for the unit being polled and keeps the last verdict, from which FailureText words
 * a failure. A lost port fails every unit and is reopened on later cycles.
 */
#include "zorctl/serve/line_poller.h"

#include "zorctl/link/line_names.h"
#include "zorctl/link/unit_link.h"
#include "zorctl/output/reading_text.h"
#include "zorctl/trace/frame_trace.h"
#include "zorctl/trace/trace_summary.h"

#include <optional>

namespace {

using Clock = std::chrono::steady_clock;
using Kind = ExchangeVerdict::Kind;

// This is the reason given to every unit while the line cannot be opened.
constexpr const char* LineDown = "line down";

} // namespace

struct LinePoller::Polled {
    ServeUnit config;
    std::size_t index = 0;
    // While unset, neither message has been given, so the first Good and the first Fail both see a
    // change and announce it.
    std::optional<bool> online; // none until its first cycle ends
    bool identified = false;
    // Counts failures in a row; Good and a reopened line set it back to 0.
    int failedRun = 0;
    long lastAsked = -1;
    std::uint32_t serial = 0;
    std::uint16_t firmware = 0;
    std::string identity;
    std::string offlineWhy; // the reason last told
};

// Counts every exchange of the unit being polled by its verdict, keeps the
// last verdict for the reason of a failure, and passes everything on to the
// trace when there is one.
class LinePoller::Counter : public ExchangeObserver {
public:
    Counter(Site& site, FrameTrace* trace) : site(site), trace(trace) {}

    // Poll sets the unit and forgets the last verdict before its exchanges, so the counts and
    // FailureText belong to that unit.
    void Unit(std::size_t index) { unit = index; }
    const std::optional<ExchangeVerdict>& Last() const { return last; }
    void Forget() { last.reset(); }

    void RequestSent(const std::uint8_t* bytes, int count, int written) override {
        if (trace != nullptr) {
            trace->RequestSent(bytes, count, written);
        }
    }
    void BytesReceived(const std::uint8_t* bytes, int count) override {
        if (trace != nullptr) {
            trace->BytesReceived(bytes, count);
        }
    }
    void Judged(const ExchangeVerdict& verdict) override {
        last = verdict;
        site.Exchanged(unit, verdict.kind);
        if (trace != nullptr) {
            trace->Judged(verdict);
        }
    }
    void BytesDiscarded(DiscardMoment moment, const std::uint8_t* bytes, int count) override {
        if (trace != nullptr) {
            trace->BytesDiscarded(moment, bytes, count);
        }
    }

private:
    Site& site;
    FrameTrace* trace;
    std::size_t unit = 0;
    std::optional<ExchangeVerdict> last;
};

// The trace is declared first, so it is destroyed after the link that points to it.
struct LinePoller::Parts {
    std::optional<FrameTrace> trace;
    UnitLink link;
    std::optional<Counter> counter;
};

LinePoller::LinePoller(const ServeLine& line, std::size_t lineIndex, std::size_t firstUnit,
                       Site& site, SiteListener* listener, bool trace, const StopFlag& stop)
    : line(line), lineIndex(lineIndex), site(site), listener(listener), stop(stop),
      parts(new Parts) {
    for (std::size_t i = 0; i < line.units.size(); ++i) {
        Polled unit;
        unit.config = line.units[i];
        // Site numbers follow firstUnit: with firstUnit 4 and three units, the numbers are 4, 5
        // and 6.
        unit.index = firstUnit + i;
        units.push_back(unit);
    }
    if (trace) {
        parts->trace.emplace(serve_report::Trace);
        parts->link.Trace(&*parts->trace);
    }
    // The counter gets the trace only when one was made.
    parts->counter.emplace(site, parts->trace ? &*parts->trace : nullptr);
    parts->link.Unit().Observe(&*parts->counter);
}

LinePoller::~LinePoller() {
    if (parts->trace) {
        parts->trace->Finish();
    }
}

void LinePoller::Run() {
    const auto interval = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(line.intervalSeconds));
    Clock::time_point due = Clock::now();
    // The back-off in Poll counts against this cycle number.
    for (long cycle = 0; !stop.Raised(); ++cycle) {
        const Clock::time_point start = Clock::now();
        if (!open) {
            open = OpenLine();
        }
        if (open) {
            // Units that keep failing go last: a dead unit's time-out, and
            // the master's wait for a quiet line after it, then delay no
            // live unit's reading.
            std::vector<Polled*> order;
            // Two passes keep the config order within the live units and within the backing-off
            // units.
            for (const bool dead : {false, true}) {
                for (Polled& unit : units) {
                    if ((unit.failedRun >= FailuresBeforeBackOff) == dead) {
                        order.push_back(&unit);
                    }
                }
            }
            for (Polled* unit : order) {
                if (stop.Raised()) {
                    break;
                }
                // A lost port ends the cycle, and LineLost fails every unit, including those
                // already read.
                if (Poll(*unit, cycle) == Outcome::Lost) {
                    LineLost();
                    break;
                }
            }
            site.CycleEnded(lineIndex, Clock::now() - start);
        } else {
            // Each down cycle counts as a failure for every unit, but Fail logs only the first.
            for (Polled& unit : units) {
                Fail(unit, downReason);
            }
        }
        // The cycles keep their rhythm; a late one does not make the next
        // ones late too, and a missed start is skipped, not caught up.
        due += interval;
        // Example with a 10 s interval: a first cycle starting at t and lasting 25 s sets due to
        // t+10, which is raised to t+25, so the next cycle starts at once and the one after it is
        // due at t+35.
        due = std::max(due, Clock::now());
        // When WaitUntil returns false, the loop ends without another cycle.
        if (!stop.WaitUntil(due)) {
            break;
        }
    }
}

bool LinePoller::OpenLine() {
    UnitLink& link = parts->link;
    const LineSettings settings{line.baudIndex, line.parityIndex,
                                units.empty() ? std::uint8_t(1) : units.front().config.address};
    bool opened = false;
    std::string problem;
    if (!everOpened) {
        // The first try tells which step failed; later ones go through Reopen.
        everOpened = true;
        if (!link.Open(line.port)) {
            problem = "cannot open port " + line.port;
        } else if (!link.UseLine(settings)) {
            problem = "port " + line.port + " did not take the line settings " +
                      line_names::BaudText(line.baudIndex) + " baud, " +
                      line_names::ParityName(line.parityIndex) + " parity";
        } else {
            opened = true;
        }
        if (!opened) {
            // After a failed first try the link keeps the port's name, so later tries can go
            // through Reopen.
            link.Unit().Close();
            link.Name(line.port);
        }
    } else {
        opened = link.Reopen(settings);
    }
    if (opened) {
        // The back message is given only after a down reason was set, that is, after an outage.
        if (!downReason.empty()) {
            serve_report::Say("port " + line.port + " is back; polling on");
            downReason.clear();
        }
        // What the units missed while the line was down says nothing about them.
        for (Polled& unit : units) {
            unit.failedRun = 0;
        }
        site.LineUp(lineIndex, true);
        return true;
    }
    // An outage is reported once: a reason already set, LineDown or line lost, keeps later failed
    // opens quiet.
    if (downReason.empty()) {
        downReason = LineDown;
        serve_report::Say(problem + "; trying again every interval");
    }
    site.LineUp(lineIndex, false);
    return false;
}

void LinePoller::LineLost() {
    // Cleared so that the next cycle calls OpenLine, which reopens the port by name.
    open = false;
    site.LineUp(lineIndex, false);
    serve_report::Say(parts->link.LostText() + "; opening it again every interval");
    downReason = "line lost";
    for (Polled& unit : units) {
        Fail(unit, downReason);
    }
}

LinePoller::Outcome LinePoller::Poll(Polled& unit, long cycle) {
    // A dead unit costs one reply time-out per BackOffCycles cycles.
    if (unit.failedRun >= FailuresBeforeBackOff && cycle - unit.lastAsked < BackOffCycles) {
        return Outcome::Skipped;
    }
    // Set before asking, so a failed ask starts the next skip period from this cycle.
    unit.lastAsked = cycle;
    UnitLink& link = parts->link;
    link.UseAddress(unit.config.address);
    parts->counter->Unit(unit.index);
    parts->counter->Forget();
    if (parts->trace) {
        parts->trace->Note("unit", UnitText(unit));
    }
    std::string why;
    // Fail clears identified, so a unit is identified again after any failure and a swapped unit
    // shows its different serial.
    if (!unit.identified) {
        const Outcome identified = Identify(unit, why);
        if (identified == Outcome::Lost) {
            return identified;
        }
        if (identified == Outcome::Failed) {
            Fail(unit, why);
            return identified;
        }
    }
    Measurements values{};
    if (!link.Unit().ReadMeasurements(values)) {
        // PortLost tells a lost adapter apart from a unit that did not answer; only the latter
        // counts against the unit.
        if (link.PortLost()) {
            return Outcome::Lost;
        }
        Fail(unit, FailureText());
        return Outcome::Failed;
    }
    Good(unit, values);
    return Outcome::Good;
}

LinePoller::Outcome LinePoller::Identify(Polled& unit, std::string& why) {
    UnitLink& link = parts->link;
    switch (link.ProbeIdentity()) {
    case UnitLink::Probe::Lost:
        return Outcome::Lost;
    case UnitLink::Probe::Other:
        why = "it reports the identity \"" + link.Identity() + "\": not a ZOR unit";
        return Outcome::Failed;
    case UnitLink::Probe::Silent:
        why = FailureText();
        return Outcome::Failed;
    case UnitLink::Probe::Compatible:
        break;
    }
    Transducer& transducer = link.Unit();
    std::uint16_t firmware = 0;
    std::uint32_t serial = 0;
    // The serial is not read when the firmware read fails.
    if (!transducer.ReadFirmwareVersion(firmware) || !transducer.ReadSerialNumber(serial)) {
        if (link.PortLost()) {
            return Outcome::Lost;
        }
        why = FailureText();
        return Outcome::Failed;
    }
    if (unit.config.serial && serial != *unit.config.serial) {
        why = "it reports serial number " + reading_text::SerialNumber(serial) + ", not " +
              reading_text::SerialNumber(*unit.config.serial) + ": another unit";
        return Outcome::Failed;
    }
    unit.identified = true;
    unit.serial = serial;
    unit.firmware = firmware;
    unit.identity = link.Identity();
    if (listener != nullptr) {
        listener->Identified(unit.index, serial, firmware, unit.identity);
    }
    return Outcome::Good;
}

// Resets the failure run and the reason, records the reading with its time and serial in the site,
// announces the unit online when it was not, and passes each reading to the listener.
void LinePoller::Good(Polled& unit, const Measurements& values) {
    UnitReading reading;
    reading.values = values;
    reading.time = std::chrono::system_clock::now();
    reading.serial = unit.serial;
    unit.failedRun = 0;
    unit.offlineWhy.clear();
    site.Good(unit.index, reading);
    if (unit.online != true) {
        unit.online = true;
        serve_report::Say(UnitText(unit) + " online: serial number " +
                          reading_text::SerialNumber(unit.serial) + ", firmware " +
                          reading_text::Firmware(unit.firmware));
        if (listener != nullptr) {
            listener->Available(unit.index, true);
        }
    }
    if (listener != nullptr) {
        listener->Read(unit.index, reading, unit.config.address);
    }
}

void LinePoller::Fail(Polled& unit, const std::string& why) {
    unit.identified = false;
    ++unit.failedRun;
    // The site learns of every failure; the log and the listener learn only of changes.
    site.Failed(unit.index);
    // Offline, or offline for another reason (a unit back with another
    // serial): a line each time, never one per cycle.
    if (unit.online != false || why != unit.offlineWhy) {
        serve_report::Say(UnitText(unit) + " offline: " + why);
        unit.offlineWhy = why;
    }
    if (unit.online != false) {
        unit.online = false;
        if (listener != nullptr) {
            listener->Available(unit.index, false);
        }
    }
}

// Words the last verdict of the polled unit: none, no reply or Ok give "no answer", an exception
// gives its code's text, and any other kind gives its trace name as a damaged reply.
std::string LinePoller::FailureText() const {
    const std::optional<ExchangeVerdict>& last = parts->counter->Last();
    if (!last) {
        return "no answer";
    }
    switch (last->kind) {
    case Kind::NoReply:
        return "no answer";
    case Kind::Exception:
        return "refused: " + reading_text::ExceptionText(last->exceptionCode);
    case Kind::Ok:
        return "no answer";
    default:
        return std::string("damaged reply (") + TraceSummary::KindName(last->kind) + ")";
    }
}

std::string LinePoller::UnitText(const Polled& unit) const {
    return unit.config.name + " (address " + std::to_string(unit.config.address) + " on " +
           line.port + ")";
}
