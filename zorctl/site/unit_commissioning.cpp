/*
 * Takes one unit from the line it was found at through commissioning: two alike reads of identity
 * and serial, a row of the plan, the firmware version, corrections written and read back, bus
 * settings written and read back, a restart, and checks at the planned line. Run calls the steps
 * in that order; each returns a bool, and the first false ends the chain. A failure goes through
 * Fail, which sets the record's reason, or through Failed, which first asks whether the port is
 * gone. The member lost turns Run's result into PortLost, and lastLine follows where the unit last
 * answered.
 */
#include "zorctl/site/unit_commissioning.h"

#include "zorctl/link/line_names.h"
#include "zorctl/link/unit_link.h"
#include "zorctl/output/reading_text.h"
#include "zorctl/site/serial_reads.h"

#include <algorithm>

namespace {

// Ends the reasons for failures that come before any write, so the record tells that the unit was
// left as it was.
constexpr const char* NothingWritten = "; nothing written";

// The raw correction as reading_text::Hundredths writes it, then a space and the unit.
std::string CorrectionText(std::int16_t raw, const char* unit) {
    return reading_text::Hundredths(raw) + " " + unit;
}

} // namespace

UnitCommissioning::UnitCommissioning(UnitLink& link, const SitePlan& plan,
                                     std::function<bool(std::uint32_t)> passedBefore,
                                     std::function<bool(const PlanRow&)> rowFree,
                                     std::function<bool()> stopRequested)
    : link(link), plan(plan), passedBefore(std::move(passedBefore)), rowFree(std::move(rowFree)),
      stopRequested(std::move(stopRequested)) {}

UnitCommissioning::Outcome UnitCommissioning::Run(const LineSettings& found,
                                                  CommissionRecord& record) {
    // lastLine starts at the found line, so LastLine holds even when Run returns at its first
    // step; it moves to the planned line only once the unit answers there.
    lastLine = found;
    record.found = found;
    // The fail is recorded either way; PortLost then decides whether the caller hears of a
    // recorded fail or of a lost port.
    if (!link.UseLine(found)) {
        Fail(record, "the port did not take " + line_names::LineText(found) + NothingWritten);
        return link.PortLost() ? Outcome::PortLost : Outcome::Recorded;
    }
    // record.serial is set only when both reads were alike, so the dereference below rests on this
    // returning true.
    if (!ReadTwice(record)) {
        return lost ? Outcome::PortLost : Outcome::Recorded;
    }
    const std::uint32_t serial = *record.serial;
    if (passedBefore(serial)) {
        // Only a row that names the serial is looked up, never a "*" row, so a unit that passed
        // before takes no free row; the row may stay null.
        record.row = plan.RowOf(serial);
        return Outcome::PassedAlready;
    }
    record.row = RowFor(serial);
    if (record.row == nullptr) {
        Fail(record, std::string("no row of the plan names it") + NothingWritten);
        return Outcome::Recorded;
    }
    // A stop here comes before the firmware read and any write, and leaves no record.
    if (stopRequested()) {
        return Outcome::Stopped;
    }
    std::uint16_t firmware = 0;
    if (!link.Unit().ReadFirmwareVersion(firmware)) {
        Failed(record, "the firmware version read");
        return lost ? Outcome::PortLost : Outcome::Recorded;
    }
    record.firmware = firmware;
    const PlanRow& row = *record.row;
    // WriteCorrections fills this with what the unit holds and then the planned values;
    // CheckAtNewLine compares the unit against it after the restart.
    Corrections expected{};
    // True while no stop is asked; otherwise Fail records the stop and its false ends the chain.
    const auto goOn = [this, &record] {
        return !stopRequested() || Fail(record, "stopped by Ctrl-C before it was done");
    };
    // The && chain keeps the order and stops at the first false step; a stop is honoured only
    // before the writes of each group, never once the restart has gone out.
    const bool done = WriteCorrections(record, expected) && goOn() &&
                      WriteBusSettings(row, record) && goOn() && Restart(record) &&
                      CheckAtNewLine(row, expected, record);
    // Set here as well because Failed, when the port is gone, returns false without calling Fail.
    record.passed = done;
    return lost ? Outcome::PortLost : Outcome::Recorded;
}

// Two units connected, or a line that garbles, show as replies that differ
// or come damaged between two reads of the same registers.
bool UnitCommissioning::ReadTwice(CommissionRecord& record) {
    using Outcome = SerialReads::Outcome;
    // Only Alike gives the record a serial; each other outcome but Lost chooses the words of the
    // failure.
    const SerialReads reads = ReadSerialTwice(link);
    std::string problem;
    switch (reads.outcome) {
    case Outcome::Alike:
        record.serial = reads.serial;
        return true;
    case Outcome::Lost:
        // No reason is recorded; Run sees lost and returns PortLost.
        lost = true;
        return false;
    case Outcome::OtherIdentity:
        problem = "it reported the identity \"" + reads.identity + "\"";
        break;
    case Outcome::Refused:
    case Outcome::IdentityFailed:
        // damaged tells a reply that came but was damaged from no answer at all.
        problem = reads.damaged ? "a reply to the identity read came damaged"
                                : "no answer to an identity read";
        break;
    case Outcome::SerialFailed:
        problem = reads.damaged ? "a reply to the serial number read came damaged"
                                : "no answer to a serial number read";
        break;
    case Outcome::Differ:
        problem = "its serial number read " + reading_text::SerialNumber(reads.serial) + ", then " +
                  reading_text::SerialNumber(reads.otherSerial);
        break;
    }
    // Every outcome but Alike and Lost ends here, with its words in the parentheses, such as "(its
    // serial number read A, then B)".
    return Fail(record, "the identity and serial number did not read alike twice (" + problem +
                            "): two units connected, or a bad line" + NothingWritten);
}

// The row that names the serial number, or else the first "*" row that no
// unit has passed as yet.
const PlanRow* UnitCommissioning::RowFor(std::uint32_t serial) const {
    // A row that names the serial is used even while "*" rows are free.
    if (const PlanRow* named = plan.RowOf(serial)) {
        return named;
    }
    // Rows are tried in the file's order with the caller's rowFree test, so the first free "*" row
    // takes the unit; with none free the unit gets no row and Run fails it with nothing written.
    const auto free = std::find_if(plan.rows.begin(), plan.rows.end(), [this](const PlanRow& row) {
        return !row.serial && rowFree(row);
    });
    return free == plan.rows.end() ? nullptr : &*free;
}

// Each correction the row gives is written; both are read back and must be
// what was written, or what the unit had for one the row leaves alone.
bool UnitCommissioning::WriteCorrections(CommissionRecord& record, Corrections& expected) {
    Transducer& unit = link.Unit();
    // This first read fills expected with the unit's values, so a correction the row leaves out is
    // expected to read back unchanged.
    if (!unit.ReadCorrections(expected)) {
        return Failed(record, "the corrections read");
    }
    const PlanRow& row = *record.row;
    if (row.temperatureCorrection) {
        // The planned value is turned into its raw form, and the readback below compares raw
        // values, the same ones written.
        expected.temperature = reading_text::Correction(*row.temperatureCorrection).raw;
        // Recorded before the write, so the record shows what was tried even when the write fails.
        record.temperatureWritten = row.temperatureCorrection;
        if (!unit.WriteTemperatureCorrection(expected.temperature)) {
            return Failed(record, "the temperature correction write");
        }
    }
    if (row.humidityCorrection) {
        expected.humidity = reading_text::Correction(*row.humidityCorrection).raw;
        record.humidityWritten = row.humidityCorrection;
        if (!unit.WriteHumidityCorrection(expected.humidity)) {
            return Failed(record, "the humidity correction write");
        }
    }
    Corrections read{};
    if (!unit.ReadCorrections(read)) {
        return Failed(record, "the corrections read back");
    }
    // Kept in the record before the comparison, so a mismatch still shows what the unit holds.
    record.correctionsRead = read;
    // Temperature is compared first; only the first mismatch is reported.
    if (read.temperature != expected.temperature) {
        return Fail(record,
                    "the temperature correction reads back " +
                        CorrectionText(read.temperature, reading_text::TemperatureUnit) + ", not " +
                        CorrectionText(expected.temperature, reading_text::TemperatureUnit));
    }
    if (read.humidity != expected.humidity) {
        return Fail(record, "the humidity correction reads back " +
                                CorrectionText(read.humidity, reading_text::HumidityUnit) +
                                ", not " +
                                CorrectionText(expected.humidity, reading_text::HumidityUnit));
    }
    return true;
}

// Only the settings that differ from the stored ones are written; all three
// must then be stored as planned before the restart puts them in force.
bool UnitCommissioning::WriteBusSettings(const PlanRow& row, CommissionRecord& record) {
    Transducer& unit = link.Unit();
    BusSettings stored{};
    if (!unit.ReadBusSettings(stored)) {
        return Failed(record, "the bus settings read");
    }
    const LineSettings& planned = row.settings;
    // Each write is sent only when the stored value differs; the && skips the write call for a
    // value already right.
    if (stored.unitAddress != planned.unitAddress && !unit.WriteUnitAddress(planned.unitAddress)) {
        return Failed(record, "the address write");
    }
    if (stored.baudIndex != planned.baudIndex && !unit.WriteBaudIndex(planned.baudIndex)) {
        return Failed(record, "the baud rate write");
    }
    if (stored.parityIndex != planned.parityIndex && !unit.WriteParityIndex(planned.parityIndex)) {
        return Failed(record, "the parity write");
    }
    // Reading back after the writes catches a unit that confirmed a write but stores something
    // else; then no restart is sent and the old settings stay in force.
    if (!unit.ReadBusSettings(stored)) {
        return Failed(record, "the bus settings read back");
    }
    if (!line_names::SameLine(line_names::StoredLine(stored), planned)) {
        return Fail(record, "the unit confirmed the writes but stores " +
                                line_names::LineText(line_names::StoredLine(stored)) + ", not " +
                                line_names::LineText(planned) + "; no restart sent");
    }
    return true;
}

// A unit may restart before its echo goes out: only reaching it at the new
// line tells whether it did.
bool UnitCommissioning::Restart(CommissionRecord& record) {
    Transducer& unit = link.Unit();
    // True when the restart request got its answer.
    if (unit.Restart()) {
        return true;
    }
    // No answer and the request never went out: a lost port goes through Failed to set lost,
    // otherwise the port itself refused the request.
    if (!unit.RequestWritten()) {
        return link.PortLost() ? Failed(record, "the restart")
                               : Fail(record, "the port did not take the restart request");
    }
    // The request went out and the unit gave no exception code: it may have restarted before
    // answering, so this counts as done and CheckAtNewLine finds out.
    return unit.LastException() == 0 || Failed(record, "the restart");
}

bool UnitCommissioning::CheckAtNewLine(const PlanRow& row, const Corrections& expected,
                                       CommissionRecord& record) {
    const LineSettings& planned = row.settings;
    const LineSettings& found = *record.found;
    // The port must be at the planned line before the unit can be looked for there.
    if (!link.UseLine(planned)) {
        return Failed(record, "the port's line " + line_names::LineText(planned));
    }
    // The unit has RestartWait to answer at the planned line.
    switch (link.ProbeFor(RestartWait)) {
    case UnitLink::Probe::Lost:
        lost = true;
        return false;
    case UnitLink::Probe::Other:
        return Fail(record,
                    "after the restart the unit reports the identity \"" + link.Identity() + "\"");
    case UnitLink::Probe::Silent:
        if (link.RefusedIdentity()) {
            return Failed(record, "the identity read after the restart");
        }
        // Still at its old line: the restart never happened, and the new
        // settings wait, stored, for one that does.
        if (!line_names::SameLine(planned, found) && link.UseLine(found) &&
            link.ProbeIdentity() == UnitLink::Probe::Compatible) {
            // The old line is tried only when it differs from the planned one; lastLine still
            // holds the found line, which matches the port after this probe.
            return Fail(record, "restart did not take: the unit still answers at " +
                                    line_names::LineText(found));
        }
        // Reached too when the lines are the same or the old line gives no compatible answer.
        return Fail(record, "no answer at " + line_names::LineText(planned) + " within " +
                                std::to_string(RestartWait.count()) + " s of the restart");
    case UnitLink::Probe::Compatible:
        break;
    }
    // Only now is the unit known to answer at the planned line, so LastLine and record.left move
    // to it.
    lastLine = planned;
    record.left = planned;
    Transducer& unit = link.Unit();
    std::uint32_t serial = 0;
    if (!unit.ReadSerialNumber(serial)) {
        return Failed(record, "the serial number read after the restart");
    }
    // A compatible answer at the planned line may come from another unit already set to it, so the
    // serial must match the one read twice.
    if (serial != *record.serial) {
        return Fail(record, "another unit answers at " + line_names::LineText(planned) +
                                " after the restart: serial number " +
                                reading_text::SerialNumber(serial));
    }
    BusSettings stored{};
    if (!unit.ReadBusSettings(stored)) {
        return Failed(record, "the bus settings read after the restart");
    }
    if (!line_names::SameLine(line_names::StoredLine(stored), planned)) {
        return Fail(record, "after the restart the unit stores " +
                                line_names::LineText(line_names::StoredLine(stored)));
    }
    Corrections read{};
    if (!unit.ReadCorrections(read)) {
        return Failed(record, "the corrections read after the restart");
    }
    record.correctionsRead = read;
    // Both must still be what was expected before the restart.
    if (read.temperature != expected.temperature || read.humidity != expected.humidity) {
        return Fail(record, "after the restart the corrections read " +
                                CorrectionText(read.temperature, reading_text::TemperatureUnit) +
                                " and " +
                                CorrectionText(read.humidity, reading_text::HumidityUnit));
    }
    Measurements reading{};
    if (!unit.ReadMeasurements(reading)) {
        return Failed(record, "the measurements read");
    }
    // The measurements are the last read; they are kept, not checked.
    record.reading = reading;
    return true;
}

// Returns false so a step can return Fail(...) directly and a || chain ends; a later reason
// overwrites an earlier one.
bool UnitCommissioning::Fail(CommissionRecord& record, const std::string& reason) {
    record.passed = false;
    record.reason = reason;
    return false;
}

bool UnitCommissioning::Failed(CommissionRecord& record, const std::string& what) {
    // With the port gone no reason is recorded, only lost; otherwise link.Describe turns what into
    // the reason.
    if (link.PortLost()) {
        lost = true;
        return false;
    }
    return Fail(record, link.Describe(what).text);
}
