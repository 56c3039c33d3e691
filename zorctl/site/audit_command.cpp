/*
 * Checks an installed bus against its site plan without writing anything. RunAudit reads the plan,
 * RowsToAudit picks the rows of the chosen line, and Audit opens the port and asks each row's
 * address through Ask, which switches the link to that row's line settings and reads the serial
 * twice. Each answer becomes one result word through Tell, which also clears allOk on any word but
 * OK. A lost port or an untaken line stops the audit through Ended. After the rows, the factory
 * settings are asked once for a unit left behind.
 */
#include "zorctl/site/audit_command.h"

#include "zorctl/link/line_names.h"
#include "zorctl/link/unit_link.h"
#include "zorctl/output/reading_text.h"
#include "zorctl/output/report.h"
#include "zorctl/site/serial_reads.h"
#include "zorctl/site/site_plan.h"

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

namespace {

// What one address answered (Lost: the port's device has gone, or the
// port did not take the line): a ZOR unit's serial number (read alike each
// time), or why there is none.
struct Answer {
    enum class Kind { Unit, Nothing, Other, Damaged, Lost } kind = Kind::Nothing;
    std::uint32_t serial = 0;
    std::string detail; // Other: who answered; Damaged: how
};

// A line the port will not take is reported as Lost, like a vanished device, so the caller stops
// instead of reading on the wrong settings.
Answer Ask(UnitLink& link, const LineSettings& line) {
    using Outcome = SerialReads::Outcome;
    if (!link.UseLine(line)) {
        return {Answer::Kind::Lost, 0, {}};
    }
    const SerialReads reads = ReadSerialTwice(link);
    switch (reads.outcome) {
    case Outcome::Alike:
        return {Answer::Kind::Unit, reads.serial, {}};
    case Outcome::Lost:
        return {Answer::Kind::Lost, 0, {}};
    case Outcome::OtherIdentity:
        return {Answer::Kind::Other, 0, "a unit reporting \"" + reads.identity + "\""};
    case Outcome::Refused:
        return {Answer::Kind::Other, 0,
                "a Modbus unit refusing the identity read (" +
                    reading_text::ExceptionText(reads.exception) + ")"};
    case Outcome::IdentityFailed:
    case Outcome::SerialFailed:
        // Damaged replies mean several units answered at once. For a clean failure, failedRead 0
        // (the first read failed) means nothing is there, while a failure on a later read means a
        // collision.
        if (reads.damaged) {
            return {Answer::Kind::Damaged, 0, "replies come damaged"};
        }
        // A unit that answered once and then not: a collision as well.
        return reads.failedRead > 0 ? Answer{Answer::Kind::Damaged, 0, "a read went unanswered"}
                                    : Answer{Answer::Kind::Nothing, 0, {}};
    case Outcome::Differ:
        return {Answer::Kind::Damaged, 0,
                "serial numbers " + reading_text::SerialNumber(reads.serial) + " and " +
                    reading_text::SerialNumber(reads.otherSerial) + " answer"};
    }
    // Reached only by an outcome the switch does not list; it counts as Nothing.
    return {Answer::Kind::Nothing, 0, {}};
}

class Audit {
public:
    // rows point into a plan owned by the caller, which must outlive this Audit.
    Audit(UnitLink& link, std::vector<const PlanRow*> rows) : link(link), rows(std::move(rows)) {}

    // Rows are asked in plan order. The first lost port or untaken line ends the run with Ended's
    // exit code and skips the FACTORY-LEFT check. Only after every row and the factory check have
    // gone through does allOk choose between Done and BusDiffers.
    ExitCode Run(const std::string& port) {
        if (!link.Open(port)) {
            return link.CannotOpen();
        }
        for (const PlanRow* row : rows) {
            if (!AuditRow(*row)) {
                return Ended(row->settings);
            }
        }
        if (!AuditFactory()) {
            return Ended(DefaultLineSettings);
        }
        return allOk ? ExitCode::Done : ExitCode::BusDiffers;
    }

private:
    // The port lost, or a line it did not take: the audit cannot go on.
    ExitCode Ended(const LineSettings& line) {
        // PortLost tells the two cases apart: a vanished device gets link.Lost(), and otherwise
        // the line's settings are named as not taken.
        return link.PortLost() ? link.Lost() : link.LineNotTaken(line);
    }

    void Tell(const std::string& word, const std::string& text) {
        // Once any other word has been told, allOk stays false for the rest of the run; for
        // example, OK, DIFFERS, OK leaves it false.
        allOk = allOk && word == "OK";
        report::Result(word + " " + text);
    }

    // False when the port was lost.
    bool AuditRow(const PlanRow& row) {
        const std::string at = line_names::LineText(row.settings);
        const Answer answer = Ask(link, row.settings);
        switch (answer.kind) {
        case Answer::Kind::Lost:
            return false;
        case Answer::Kind::Nothing:
            Tell("MISSING", row.name + ": nothing answers at " + at);
            return true;
        case Answer::Kind::Other:
            Tell("WRONG-SERIAL", row.name + ": " + answer.detail + " answers at " + at);
            return true;
        case Answer::Kind::Damaged:
            Tell("CONFLICT", row.name + ": at " + at + " " + answer.detail +
                                 ": more than one unit answers there");
            return true;
        case Answer::Kind::Unit:
            break;
        }
        const std::string serial = reading_text::SerialNumber(answer.serial);
        // A row with no planned serial accepts any unit whose two reads agree; only a planned
        // serial that differs is WRONG-SERIAL.
        if (row.serial && *row.serial != answer.serial) {
            Tell("WRONG-SERIAL", row.name + ": serial " + serial + " answers at " + at + ", not " +
                                     reading_text::SerialNumber(*row.serial));
            return true;
        }
        std::string differences;
        // When the settings read failed on a live port, Differences has already told DIFFERS and
        // the row is finished; a lost port ends the audit instead.
        if (!Differences(row, differences)) {
            return !link.PortLost();
        }
        if (!differences.empty()) {
            Tell("DIFFERS", row.name + " serial " + serial + " at " + at + ": " + differences);
            return true;
        }
        Tell("OK", row.name + " serial " + serial + " at " + at);
        return true;
    }

    // What the unit stores that the row does not plan: "stores address 5,
    // 9600 baud, none parity; temperature correction 0.00 degC, planned
    // -0.50 degC". False (told as DIFFERS) when the unit did not let it be read.
    bool Differences(const PlanRow& row, std::string& differences) {
        Transducer& unit = link.Unit();
        const auto add = [&differences](const std::string& part) {
            differences += (differences.empty() ? "" : "; ") + part;
        };
        BusSettings stored{};
        Corrections corrections{};
        // Both reads must succeed before anything is compared; by short-circuit, a failed
        // bus-settings read skips the corrections read.
        if (!unit.ReadBusSettings(stored) || !unit.ReadCorrections(corrections)) {
            if (!link.PortLost()) {
                Tell("DIFFERS", row.name + ": " + link.Describe("a settings read").text);
            }
            return false;
        }
        // The unit answers on its current line but stores settings for its next restart, so the
        // two can differ. For example, a stored address 5 against a planned address 17 adds
        // "stores address 5, ... for its next restart".
        if (!line_names::SameLine(line_names::StoredLine(stored), row.settings)) {
            add("stores " + line_names::LineText(line_names::StoredLine(stored)) +
                " for its next restart");
        }
        const auto compare = [&add](const char* what, const std::optional<float>& planned,
                                    std::int16_t raw, const char* unitName) {
            // The comparison is done in the unit's raw hundredths, so a planned -0.50 matches a
            // stored raw -50. A correction the row does not plan is never compared.
            if (planned && reading_text::Correction(*planned).raw != raw) {
                add(std::string(what) + " " + reading_text::Hundredths(raw) + " " + unitName +
                    ", planned " + reading_text::Correction(*planned).shown + " " + unitName);
            }
        };
        compare("temperature correction", row.temperatureCorrection, corrections.temperature,
                reading_text::TemperatureUnit);
        compare("humidity correction", row.humidityCorrection, corrections.humidity,
                reading_text::HumidityUnit);
        return true;
    }

    // A unit at the factory settings that the plan does not put there: one
    // left behind unconfigured, which would answer in place of a new one.
    bool AuditFactory() {
        // planned is the first row, if any, that puts a unit at the factory settings; any later
        // such rows are not looked at.
        const LineSettings factory = DefaultLineSettings;
        const auto planned = std::find_if(rows.begin(), rows.end(), [&factory](const PlanRow* row) {
            return line_names::SameLine(row->settings, factory);
        });
        const Answer answer = Ask(link, factory);
        switch (answer.kind) {
        case Answer::Kind::Lost:
            return false;
        // A unit found here counts as left over unless a row plans one here and either names no
        // serial or names this serial.
        case Answer::Kind::Unit:
            if (planned == rows.end() ||
                ((*planned)->serial && *(*planned)->serial != answer.serial)) {
                Tell("FACTORY-LEFT", "serial " + reading_text::SerialNumber(answer.serial));
            }
            return true;
        // A collision at the factory settings is told only when no row plans a unit there.
        case Answer::Kind::Damaged:
            if (planned == rows.end()) {
                Tell("FACTORY-LEFT", "serial unknown: at " + line_names::LineText(factory) + " " +
                                         answer.detail + ": more than one unit answers there");
            }
            return true;
        // Silence, or a device that is not a ZOR unit, at the factory settings is not a
        // left-behind unit, so nothing is told.
        case Answer::Kind::Nothing:
        case Answer::Kind::Other:
            return true;
        }
        return true;
    }

    UnitLink& link;
    const std::vector<const PlanRow*> rows;
    bool allOk = true;
};

// The rows to audit: those of the line asked for, or every row of a plan
// that names no lines. Empty, with the problem told, when the choice is wrong.
std::optional<std::vector<const PlanRow*>> RowsToAudit(const SitePlan& plan,
                                                       const std::string& lineName) {
    // The set lists each known line name once, sorted, for example "east, west".
    std::set<std::string> lines;
    for (const PlanRow& row : plan.rows) {
        lines.insert(row.line);
    }
    std::string known;
    for (const std::string& line : lines) {
        known += (known.empty() ? "" : ", ") + line;
    }
    // The loop below matches row.line against lineName, so without a line column an empty lineName
    // selects the rows whose line is empty.
    if (plan.namesLines && lineName.empty()) {
        report::Problem("the plan names lines (" + known + "): give --line NAME");
        return std::nullopt;
    }
    if (!plan.namesLines && !lineName.empty()) {
        report::Problem("--line " + lineName + ": the plan has no \"line\" column");
        return std::nullopt;
    }
    std::vector<const PlanRow*> rows;
    for (const PlanRow& row : plan.rows) {
        if (row.line == lineName) {
            rows.push_back(&row);
        }
    }
    // This is also reached by a plan with no rows at all.
    if (rows.empty()) {
        report::Problem("--line " + lineName +
                        ": no row of the plan is on it (its lines: " + known + ")");
        return std::nullopt;
    }
    return rows;
}

} // namespace

ExitCode RunAudit(UnitLink& link, const Invocation& invocation) {
    // An unreadable plan and a wrong line choice both end as usage errors before the port is
    // opened.
    const std::optional<SitePlan> plan = site_plan::ReadTold(invocation.site.planPath);
    if (!plan) {
        return ExitCode::Usage;
    }
    const auto rows = RowsToAudit(*plan, invocation.site.lineName);
    if (!rows) {
        return ExitCode::Usage;
    }
    // The row pointers point into *plan, which lives until audit.Run returns.
    Audit audit(link, *rows);
    return audit.Run(invocation.port);
}
