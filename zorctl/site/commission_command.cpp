#include "zorctl/site/commission_command.h"

#include "zorctl/link/interrupt.h"
#include "zorctl/link/line_names.h"
#include "zorctl/link/unit_link.h"
#include "zorctl/output/local_time.h"
#include "zorctl/output/reading_text.h"
#include "zorctl/output/report.h"
#include "zorctl/scan/scan_command.h"
#include "zorctl/site/results_log.h"
#include "zorctl/site/site_plan.h"
#include "zorctl/site/unit_commissioning.h"

#include <chrono>
#include <set>
#include <cstdlib>
#include <optional>
#include <thread>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

namespace {

// A unit counts as gone from the bench when this many identity requests in
// a row, this far apart, went unanswered at the line it was left at.
constexpr int GoneAfterSilences = 2;
constexpr std::chrono::milliseconds GonePollPause{200};
// How often a lost port is opened again.
constexpr std::chrono::seconds ReopenPause{1};
// Where no row's name can be given (a unit the plan does not name).
constexpr const char* NoName = "-";

// The name the operator logged in with, for the records when none is given.
std::string LoginName() {
#ifdef _WIN32
    const char* names[] = {"USERNAME"};
#else
    const char* names[] = {"LOGNAME", "USER"};
#endif
    for (const char* variable : names) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
#ifndef _WIN32
    if (const passwd* entry = getpwuid(geteuid())) {
        return entry->pw_name;
    }
#endif
    return "unknown";
}

std::string SerialText(const CommissionRecord& record) {
    return record.serial ? reading_text::SerialNumber(*record.serial) : "unknown";
}

// "PASS T-201 serial 70001: address 17, 9600 baud, none parity" or
// "FAIL T-201 serial 70001: restart did not take ...".
std::string ResultLine(const CommissionRecord& record) {
    const std::string name = record.row != nullptr ? record.row->name : NoName;
    const std::string head = name + " serial " + SerialText(record) + ": ";
    if (record.passed) {
        return "PASS " + head + line_names::LineText(*record.left);
    }
    return "FAIL " + head + record.reason;
}

class Bench {
public:
    Bench(UnitLink& link, const Invocation& invocation, const SitePlan& plan, ResultsLog& results)
        : link(link), invocation(invocation), plan(plan), results(results),
          operatorName(invocation.site.operatorName.empty() ? LoginName()
                                                            : invocation.site.operatorName) {}

    ExitCode Run() {
        if (!link.Open(invocation.port)) {
            return link.CannotOpen();
        }
        interrupt::Catch();
        while (!interrupt::Requested()) {
            std::optional<LineSettings> found;
            const ExitCode searched = WaitForUnit(found);
            if (searched != ExitCode::Done) {
                if (OutlivesLoss()) {
                    continue;
                }
                return searched;
            }
            if (!found) {
                break; // Ctrl-C
            }
            if (const std::optional<ExitCode> ended = CommissionOne(*found)) {
                return *ended;
            }
        }
        return Ended();
    }

private:
    // One unit from where it was found until it has gone; the code to end
    // with when the bench ends with it (--once, Ctrl-C, the results file
    // not written).
    std::optional<ExitCode> CommissionOne(const LineSettings& found) {
        UnitCommissioning unit(
            link, plan, [this](std::uint32_t serial) { return results.Passed(serial); },
            [this](const PlanRow& row) { return !results.NamePassed(row.name); },
            [] { return interrupt::Requested(); });
        CommissionRecord record;
        record.operatorName = operatorName;
        record.port = invocation.port;
        const UnitCommissioning::Outcome outcome = unit.Run(found, record);
        const ExitCode told = Tell(outcome, record);
        if (told != ExitCode::Done) {
            return told;
        }
        if (invocation.site.once || outcome == UnitCommissioning::Outcome::Stopped) {
            return Ended();
        }
        if (outcome == UnitCommissioning::Outcome::PortLost) {
            return AwaitPort() ? std::nullopt : std::optional<ExitCode>(Ended());
        }
        WaitUntilGone(unit.LastLine());
        return std::nullopt;
    }

    ExitCode Ended() const { return anyFailed ? ExitCode::Failed : ExitCode::Done; }

    // A bench runs for hours: an adapter pulled out (or its cable knocked)
    // is waited for, not the end of the day's work. With --once the loss
    // ends the command, as for every other command.
    bool OutlivesLoss() { return !invocation.site.once && link.PortLost() && AwaitPort(); }

    // The port opened again by its name once a second until it is back; false
    // when Ctrl-C came first.
    bool AwaitPort() {
        report::Problem("waiting for port " + invocation.port + " to come back (Ctrl-C ends)");
        while (!interrupt::Requested()) {
            std::this_thread::sleep_for(ReopenPause);
            if (link.Reopen(DefaultLineSettings)) {
                report::Problem("port " + invocation.port + " is back");
                return true;
            }
        }
        return false;
    }

    ExitCode WaitForUnit(std::optional<LineSettings>& found) {
        report::Problem("waiting for a unit on " + invocation.port +
                        ": the factory settings first, then every address, rate and parity "
                        "(Ctrl-C ends)");
        while (!found && !interrupt::Requested()) {
            const ExitCode searched = FindFirstUnit(
                link, invocation.port, told, [] { return interrupt::Requested(); }, found);
            if (searched != ExitCode::Done) {
                return searched;
            }
        }
        return ExitCode::Done;
    }

    ExitCode Tell(UnitCommissioning::Outcome outcome, CommissionRecord& record) {
        switch (outcome) {
        case UnitCommissioning::Outcome::PortLost:
            if (invocation.site.once) {
                return link.Lost();
            }
            if (record.row == nullptr) {
                report::Problem(link.LostText()); // nothing was written yet
                return ExitCode::Done;
            }
            // Half done, perhaps half written: a fail, to be done again.
            record.passed = false;
            record.reason = link.LostText() + ", while the unit was commissioned";
            break;
        case UnitCommissioning::Outcome::Stopped:
            return ExitCode::Done;
        case UnitCommissioning::Outcome::PassedAlready:
            report::Result("DONE " + results.PassedAs(*record.serial) + " serial " +
                           SerialText(record) + ": passed already; left untouched");
            return ExitCode::Done;
        case UnitCommissioning::Outcome::Recorded:
            break;
        }
        record.time = IsoUtcTime(std::chrono::system_clock::now());
        anyFailed = anyFailed || !record.passed;
        report::Result(ResultLine(record));
        std::string problem;
        if (!results.Append(record, problem)) {
            return report::Fail(ExitCode::OutputFailed, problem);
        }
        return ExitCode::Done;
    }

    // The next unit is looked for only once this one has gone: otherwise the
    // search would find it again at once.
    void WaitUntilGone(const LineSettings& line) {
        report::Problem("disconnect the unit: waiting until nothing answers at " +
                        line_names::LineText(line));
        link.UseLine(line);
        int silences = 0;
        while (silences < GoneAfterSilences && !interrupt::Requested()) {
            const UnitLink::Probe probe = link.ProbeIdentity();
            if (probe == UnitLink::Probe::Lost) {
                return;
            }
            const bool silent = probe == UnitLink::Probe::Silent && !link.RefusedIdentity() &&
                                !link.Unit().ReplyDamaged();
            silences = silent ? silences + 1 : 0;
            std::this_thread::sleep_for(GonePollPause);
        }
    }

    UnitLink& link;
    const Invocation& invocation;
    const SitePlan& plan;
    ResultsLog& results;
    const std::string operatorName;
    std::set<std::string> told; // what the search said once, not again each round
    bool anyFailed = false;
};

} // namespace

ExitCode RunCommission(UnitLink& link, const Invocation& invocation) {
    const std::optional<SitePlan> plan = site_plan::ReadTold(invocation.site.planPath);
    if (!plan) {
        return ExitCode::Usage;
    }
    const std::string resultsPath = invocation.site.resultsPath.empty()
                                        ? ResultsLog::DefaultPath(invocation.site.planPath)
                                        : invocation.site.resultsPath;
    ResultsLog results;
    std::string problem;
    if (!results.Open(resultsPath, problem)) {
        return report::Fail(ExitCode::OutputFailed, problem);
    }
    Bench bench(link, invocation, *plan, results);
    return bench.Run();
}
