/*
 * Writes any requested bus settings to the connected unit, reads back what it stores and reports
 * that, then optionally restarts the unit and, with verify, reaches it again on the stored line.
 * RunBus runs these steps in a fixed order: WriteSettings, the read-back, the report, Restart, the
 * Usable check and then Verify. Any step that fails returns its exit code at once, so no later
 * step runs. Without a restart, the report adds that changed settings take effect only after one.
 */
#include "zorctl/bus_command.h"

#include "zorctl/line_names.h"
#include "zorctl/report.h"
#include "zorctl/unit_link.h"

#include <chrono>

namespace {

// How long a restarting unit may stay silent before --verify gives up.
constexpr std::chrono::seconds RestartWait{5};

// One optional write: it is made through the member-function pointer only when `value` is set, and
// `what` names it in the failure message.
struct BusWrite {
    const char* what;
    std::optional<std::uint8_t> value;
    bool (Transducer::*write)(std::uint8_t);
};

std::string StoredText(const BusSettings& bus) {
    return line_names::LineText({bus.baudIndex, bus.parityIndex, bus.unitAddress});
}

// Guards verify: a stored address outside the line_names range, or a baud or parity index past its
// table, cannot describe a line to open.
bool Usable(const BusSettings& bus) {
    return bus.unitAddress >= line_names::LowestAddress &&
           bus.unitAddress <= line_names::HighestAddress && bus.baudIndex < BaudRateCount &&
           bus.parityIndex < line_names::ParityCount;
}

ExitCode WriteSettings(UnitLink& link, const BusOptions& options) {
    // The writes go address, then baud rate, then parity; the first refused write returns, so any
    // writes after it are never sent.
    const BusWrite writes[] = {
        {"the address", options.address, &Transducer::WriteUnitAddress},
        {"the baud rate", options.baudIndex, &Transducer::WriteBaudIndex},
        {"the parity", options.parityIndex, &Transducer::WriteParityIndex},
    };
    for (const BusWrite& write : writes) {
        // Calls the Transducer method through the pointer on the unit the link holds, with the
        // unwrapped value.
        if (write.value && !(link.Unit().*write.write)(*write.value)) {
            return link.Failed(std::string(write.what) + " write");
        }
    }
    return ExitCode::Done;
}

ExitCode Verify(UnitLink& link, const BusSettings& stored) {
    const LineSettings line = {stored.baudIndex, stored.parityIndex, stored.unitAddress};
    if (!link.UseLine(line)) {
        return link.LineNotTaken(line);
    }
    // Measured on the steady clock, so a wall-clock change cannot stretch or cut the 5 s wait.
    const auto deadline = std::chrono::steady_clock::now() + RestartWait;
    // A do-while probes at least once, even on a slow start; only Silent loops again, and every
    // other outcome returns at once.
    do {
        switch (link.ProbeIdentity()) {
        case UnitLink::Probe::Compatible:
            report::Result("verified: the ZOR unit answers at " + line_names::LineText(line));
            return ExitCode::Done;
        case UnitLink::Probe::Other:
            return report::Fail(ExitCode::Incompatible,
                                "after the restart the unit reports the identity \"" +
                                    link.Identity() + "\": not a ZOR unit");
        case UnitLink::Probe::Lost:
            return link.Lost();
        case UnitLink::Probe::Silent:
            break;
        }
    } while (std::chrono::steady_clock::now() < deadline);
    // Reached only after every probe up to the deadline stayed Silent.
    return report::Fail(ExitCode::NoAnswer, "no answer at " + line_names::LineText(line) +
                                                " within " + std::to_string(RestartWait.count()) +
                                                " s of the restart");
}

} // namespace

ExitCode RunBus(UnitLink& link, const Invocation& invocation) {
    const BusOptions& options = invocation.bus;
    const ExitCode written = WriteSettings(link, options);
    if (written != ExitCode::Done) {
        return written;
    }
    BusSettings stored{};
    if (!link.Unit().ReadBusSettings(stored)) {
        return link.Failed("the bus settings read");
    }
    // True when any option was given, even one equal to what the unit already stored.
    const bool changed = options.address || options.baudIndex || options.parityIndex;
    report::Result("stored: " + StoredText(stored) +
                   (changed && !options.restart ? " (in force after a restart)" : ""));
    if (!options.restart) {
        return ExitCode::Done;
    }
    // The unit answers the restart with the settings it had; the new ones
    // apply from its restart on.
    if (!link.Unit().Restart()) {
        return link.Failed("the restart");
    }
    report::Result("restart sent");
    if (!options.verify) {
        return ExitCode::Done;
    }
    // Checked only after the restart went out, because these stored values are what the unit now
    // listens with.
    if (!Usable(stored)) {
        return report::Fail(ExitCode::NoAnswer,
                            "the stored settings cannot be used to reach the unit: " +
                                StoredText(stored));
    }
    return Verify(link, stored);
}
