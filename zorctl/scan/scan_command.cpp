#include "zorctl/scan/scan_command.h"

#include "zorctl/trace/frame_trace.h"
#include "zorctl/link/line_names.h"
#include "zorctl/scan/fine_timer.h"
#include "zorctl/scan/line_sweep.h"
#include "zorctl/scan/probe_times.h"
#include "zorctl/scan/probe_timing.h"
#include "zorctl/output/progress_bar.h"
#include "zorctl/output/reading_text.h"
#include "zorctl/output/report.h"
#include "zorctl/scan/scan_order.h"
#include "zorctl/scan/settings_advice.h"
#include "zorctl/link/unit_link.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

// The bench's search goes through a pass this many addresses at a time, so
// that a request to stop is seen within a few seconds even at 1200 baud.
constexpr std::size_t BenchStretch = 32;

// Given as the rate, it leaves the port's line and time-outs as they are:
// only the unit address changes.
constexpr std::uint32_t KeepLine = 0;

bool SameLine(const LineSettings& a, const LineSettings& b) {
    return a.baudIndex == b.baudIndex && a.parityIndex == b.parityIndex;
}

// What one probe should take at each rate: the fast sweep's wait, or the
// window tool's full wait for a silent address (--careful).
ProbeTimes::PerRate NominalTimes(bool careful) {
    ProbeTimes::PerRate nominal{};
    for (int i = 0; i < BaudRateCount; ++i) {
        const auto baudIndex = static_cast<std::uint8_t>(i);
        nominal[i] = careful ? probe_timing::FullWaitMs(baudIndex)
                             : probe_timing::WaitMs(baudIndex, ParityEven);
    }
    return nominal;
}

// What one scan does beyond its passes: zorctl scan's own (a progress bar,
// each unit found told on standard output, the port opened), or a bench's
// quiet search for the next unit (FindFirstUnit).
struct ScanSetup {
    std::vector<ScanPass> passes;
    bool careful = false;
    bool all = false;
    bool shown = true;    // the progress bar, the units found and "no ZOR unit answered"
    bool openPort = true; // false: the link's port is open already
    // Passes skipped and Modbus units that are no ZOR units are told on
    // standard error: every time, or when not in this set of lines told
    // already (a bench searching round after round says each once).
    std::set<std::string>* toldAlready = nullptr;
    // A damaged reply to the identity read counts as a unit found: on a bench
    // that is two units connected at once (or a bad line), which the bench
    // must tell rather than look past.
    bool damagedIsFound = false;
};

// One scan from start to end.
class Scan {
public:
    Scan(UnitLink& link, const std::string& port, ScanSetup scanSetup, bool traced)
        : link(link), port(port), setup(std::move(scanSetup)), passes(setup.passes),
          sweep(link.Unit().Port(), link.Control()),
          progress(Total(passes), setup.shown && !traced), times(NominalTimes(setup.careful)),
          lastProbe(Clock::now()) {
        for (const ScanPass& pass : passes) {
            left[pass.baudIndex] += static_cast<long>(pass.addresses.size());
        }
    }

    ExitCode Run() {
        link.Name(port);
        sweep.Trace(link.Tracing());
        const ExitCode ended = setup.careful ? RunCareful() : RunFast();
        progress.Clear();
        if (ended != ExitCode::Done || stopped) {
            return ended;
        }
        if (found == 0 && setup.shown) {
            return report::Fail(ExitCode::NoAnswer,
                                "no ZOR unit answered on " + port + " (" +
                                    std::to_string(Total(passes) - skippedTries) + " tries)");
        }
        return ExitCode::Done;
    }

    // The line the last unit found answered at.
    const std::optional<LineSettings>& Found() const { return foundLine; }

private:
    static long Total(const std::vector<ScanPass>& passes) {
        long total = 0;
        for (const ScanPass& pass : passes) {
            total += static_cast<long>(pass.addresses.size());
        }
        return total;
    }

    // A port whose device has gone ends the scan at once: nothing heard on
    // it could tell of a unit.
    ExitCode SweepLost() {
        progress.Clear();
        return link.Lost();
    }

    // A pass whose rate or parity the port does not take (an adapter
    // without mark parity, say) is skipped with one line; the others go on,
    // so a unit at a later pass is still found.
    void Skip(const ScanPass& pass) {
        progress.Clear();
        Tell("port " + port + " does not take " + line_names::BaudText(pass.baudIndex) + " baud, " +
             line_names::ParityName(pass.parityIndex) +
             " parity: " + std::to_string(pass.addresses.size()) + " tries skipped");
        const auto count = static_cast<long>(pass.addresses.size());
        left[pass.baudIndex] -= count;
        done += count;
        skippedTries += count;
        ++skipped;
    }

    // After the passes: when the port took none of their lines, nothing was
    // probed at all, which is a port that cannot be used.
    ExitCode Swept() {
        if (skipped == passes.size()) {
            return report::Fail(ExitCode::PortNotOpened,
                                "port " + port + " took none of the scan's line settings");
        }
        return ExitCode::Done;
    }

    // Each address in turn with the window tool's full time-outs; the unit
    // link asks each one that answered.
    ExitCode RunCareful() {
        if (setup.openPort && !link.Open(port)) {
            return link.CannotOpen();
        }
        for (const ScanPass& pass : passes) {
            for (const std::uint8_t address : pass.addresses) {
                const bool answered = sweep.Ask(pass.baudIndex, pass.parityIndex, address);
                if (sweep.Lost()) {
                    return SweepLost();
                }
                if (!sweep.LineTaken()) {
                    Skip(pass);
                    break;
                }
                Probed(pass.baudIndex);
                if (answered) {
                    const ExitCode asked =
                        AskThroughLink({pass.baudIndex, pass.parityIndex, address});
                    if (asked != ExitCode::Done || stopped) {
                        return asked;
                    }
                }
            }
        }
        return Swept();
    }

    // The fast sweep, and the way back wherever it heard something (the rule
    // is at LineSweep::Settle): a named address is asked through the unit
    // link at once, a recent one first by a careful probe.
    ExitCode RunFast() {
        if (setup.openPort && !link.Open(port)) {
            return link.CannotOpen();
        }
        for (const ScanPass& pass : passes) {
            std::size_t next = 0;
            while (next < pass.addresses.size()) {
                const LineSweep::Stop stop =
                    sweep.Run(pass, next, [this, &pass] { Probed(pass.baudIndex); });
                if (sweep.Lost()) {
                    return SweepLost();
                }
                if (!sweep.LineTaken()) {
                    Skip(pass);
                    break;
                }
                next = stop.next;
                for (const LineSweep::GoBack& back : stop.goBack) {
                    const bool heard =
                        back.named || sweep.Ask(pass.baudIndex, pass.parityIndex, back.address);
                    if (sweep.Lost()) {
                        return SweepLost();
                    }
                    if (!heard) {
                        continue;
                    }
                    const ExitCode asked =
                        AskThroughLink({pass.baudIndex, pass.parityIndex, back.address});
                    if (asked != ExitCode::Done || stopped) {
                        return asked;
                    }
                }
            }
        }
        return Swept();
    }

    // The port goes from the sweep to the unit link for one address, and
    // back; it stays open throughout (a driver may refuse to open a port
    // right after it was closed), and each sets its own line again.
    ExitCode AskThroughLink(const LineSettings& line) {
        linkLine.reset();
        const ExitCode asked = Ask(line);
        sweep.Forget();
        return asked;
    }

    void Probed(std::uint8_t baudIndex) {
        const Clock::time_point now = Clock::now();
        times.Record(baudIndex, Milliseconds(now - lastProbe).count());
        lastProbe = now;
        --left[baudIndex];
        const auto remaining = std::chrono::milliseconds(
            static_cast<std::chrono::milliseconds::rep>(times.RemainingMs(left)));
        progress.Update(++done, remaining);
    }

    // The rate and parity go to the port only when they change. False when
    // the port did not take them.
    bool Aim(const LineSettings& line) {
        const bool keep = linkLine && SameLine(*linkLine, line);
        if (link.Tracing() != nullptr) {
            link.Tracing()->Note("line", line_names::LineText(line));
        }
        const bool taken = link.Unit().Configure(keep ? KeepLine : BaudRateTable[line.baudIndex],
                                                 line.parityIndex, line.unitAddress);
        linkLine = line;
        // Kept, the line was not set again, so there is nothing to have taken.
        return keep || taken;
    }

    // One identity request through the unit link, with the window tool's
    // exchanges and time-outs, and what follows from its answer. Anything but
    // Done ends the scan (the port lost, or its line not taken).
    ExitCode Ask(const LineSettings& line) {
        if (!Aim(line)) {
            progress.Clear();
            return link.LineNotTaken(line);
        }
        switch (link.ProbeIdentity()) {
        case UnitLink::Probe::Compatible:
            progress.Clear();
            if (setup.shown) {
                ReportFound(line);
            }
            foundLine = line;
            ++found;
            stopped = !setup.all;
            return link.PortLost() ? link.Lost() : ExitCode::Done;
        case UnitLink::Probe::Other:
            progress.Clear();
            Tell("at " + line_names::LineText(line) + " a unit reports \"" + link.Identity() +
                 "\": not a ZOR unit");
            return ExitCode::Done;
        case UnitLink::Probe::Lost:
            progress.Clear();
            return link.Lost();
        case UnitLink::Probe::Silent:
            break;
        }
        if (setup.damagedIsFound && link.Unit().ReplyDamaged()) {
            foundLine = line;
            ++found;
            stopped = true;
            return ExitCode::Done;
        }
        const std::int32_t exception = link.Unit().LastException();
        if (exception != 0) {
            progress.Clear();
            Tell("a Modbus unit at " + line_names::LineText(line) +
                 " refuses the identity read (exception " + std::to_string(exception) +
                 "): not a ZOR unit");
        }
        return ExitCode::Done;
    }

    void Tell(const std::string& problem) const {
        if (setup.toldAlready == nullptr || setup.toldAlready->insert(problem).second) {
            report::Problem(problem);
        }
    }

    // The unit that answered at `line`: its serial number, and what to set
    // the tool to now and after its next restart.
    void ReportFound(const LineSettings& line) {
        Transducer& unit = link.Unit();
        std::string text = "found: " + line_names::LineText(line) + "; serial number ";
        std::uint32_t serialNumber = 0;
        text += unit.ReadSerialNumber(serialNumber) ? reading_text::SerialNumber(serialNumber)
                                                    : reading_text::Failure(unit.LastException());
        report::Result(text);
        FoundUnit foundUnit{line, std::nullopt, {}, false};
        BusSettings stored{};
        if (unit.ReadBusSettings(stored)) {
            foundUnit.stored =
                LineSettings{stored.baudIndex, stored.parityIndex, stored.unitAddress};
            foundUnit.answersAtStoredParity = AnswersAtParity(line, stored.parityIndex);
        } else {
            foundUnit.storedProblem = reading_text::Failure(unit.LastException());
        }
        for (const std::string& advice : SettingsAdvice(foundUnit)) {
            report::Result("  " + advice);
        }
    }

    // Whether the unit at `line` also answers at another parity; the link
    // is left at `line`.
    bool AnswersAtParity(const LineSettings& line, std::uint8_t parityIndex) {
        if (parityIndex == line.parityIndex || !line_names::BaudRate(line.baudIndex) ||
            parityIndex >= line_names::ParityCount) {
            return false;
        }
        Aim({line.baudIndex, parityIndex, line.unitAddress});
        const bool answers = link.ProbeIdentity() == UnitLink::Probe::Compatible;
        Aim(line);
        return answers;
    }

    UnitLink& link;
    const std::string port;
    const ScanSetup setup;
    const std::vector<ScanPass>& passes;
    LineSweep sweep;
    ProgressBar progress;
    ProbeTimes times;
    ProbeTimes::Counts left{};
    Clock::time_point lastProbe;
    std::optional<LineSettings> linkLine;
    std::optional<LineSettings> foundLine;
    long done = 0;
    long found = 0;
    std::size_t skipped = 0; // passes
    long skippedTries = 0;
    bool stopped = false;
};

} // namespace

ExitCode RunScan(UnitLink& link, const Invocation& invocation) {
    const FineTimer fineTimer;
    const ScanOptions& options = invocation.scan;
    ScanSetup setup;
    setup.passes =
        scan_order::Passes(options.addresses, options.baudIndices, options.parityIndices);
    setup.careful = options.careful;
    setup.all = options.all;
    Scan scan(link, invocation.port, std::move(setup), invocation.trace);
    return scan.Run();
}

ExitCode FindFirstUnit(UnitLink& link, const std::string& port, std::set<std::string>& told,
                       const std::function<bool()>& stopRequested,
                       std::optional<LineSettings>& found) {
    const FineTimer fineTimer;
    found.reset();
    for (const ScanPass& pass : scan_order::BenchPasses()) {
        for (std::size_t from = 0; from < pass.addresses.size(); from += BenchStretch) {
            if (stopRequested()) {
                return ExitCode::Done;
            }
            const auto begin = pass.addresses.begin() + static_cast<std::ptrdiff_t>(from);
            const auto end =
                pass.addresses.begin() +
                static_cast<std::ptrdiff_t>(std::min(pass.addresses.size(), from + BenchStretch));
            ScanSetup setup;
            setup.passes = {ScanPass{pass.baudIndex, pass.parityIndex, {begin, end}}};
            setup.shown = false;
            setup.openPort = false;
            setup.toldAlready = &told;
            setup.damagedIsFound = true;
            Scan scan(link, port, std::move(setup), true);
            const ExitCode ended = scan.Run();
            if (ended != ExitCode::Done || scan.Found()) {
                found = scan.Found();
                return ended;
            }
        }
    }
    return ExitCode::Done;
}
