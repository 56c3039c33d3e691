#include "zorctl/commands/bus_command.h"

#include "zorctl/link/line_names.h"
#include "zorctl/output/report.h"
#include "zorctl/link/unit_link.h"

namespace {

struct BusWrite {
    const char* what;
    std::optional<std::uint8_t> value;
    bool (Transducer::*write)(std::uint8_t);
};

std::string StoredText(const BusSettings& bus) {
    return line_names::LineText(line_names::StoredLine(bus));
}

// Only the settings given on the command line: "address 17, 9600 baud".
std::string RequestedText(const BusOptions& options) {
    std::string text;
    const auto add = [&text](const std::string& part) {
        text += (text.empty() ? "" : ", ") + part;
    };
    if (options.address) {
        add("address " + std::to_string(*options.address));
    }
    if (options.baudIndex) {
        add(line_names::BaudText(*options.baudIndex) + " baud");
    }
    if (options.parityIndex) {
        add(line_names::ParityName(*options.parityIndex) + " parity");
    }
    return text;
}

// Whether the unit holds every setting that was asked for.
bool HoldsRequested(const BusOptions& options, const BusSettings& stored) {
    return (!options.address || *options.address == stored.unitAddress) &&
           (!options.baudIndex || *options.baudIndex == stored.baudIndex) &&
           (!options.parityIndex || *options.parityIndex == stored.parityIndex);
}

bool Usable(const BusSettings& bus) {
    return bus.unitAddress >= line_names::LowestAddress &&
           bus.unitAddress <= line_names::HighestAddress && bus.baudIndex < BaudRateCount &&
           bus.parityIndex < line_names::ParityCount;
}

ExitCode WriteSettings(UnitLink& link, const BusOptions& options) {
    const BusWrite writes[] = {
        {"the address", options.address, &Transducer::WriteUnitAddress},
        {"the baud rate", options.baudIndex, &Transducer::WriteBaudIndex},
        {"the parity", options.parityIndex, &Transducer::WriteParityIndex},
    };
    for (const BusWrite& write : writes) {
        if (write.value && !(link.Unit().*write.write)(*write.value)) {
            return link.Failed(std::string(write.what) + " write");
        }
    }
    return ExitCode::Done;
}

// The unit answers as a ZOR unit at its new line: it has restarted, and
// what it stores now must still be what it stored before the restart.
ExitCode CheckAfterRestart(UnitLink& link, const LineSettings& line, const BusSettings& stored) {
    BusSettings now{};
    if (!link.Unit().ReadBusSettings(now)) {
        return link.Failed("the bus settings read after the restart");
    }
    if (!line_names::SameLine(line_names::StoredLine(now), line_names::StoredLine(stored))) {
        return report::Fail(ExitCode::NotKept, "not verified: the unit answers at " +
                                                   line_names::LineText(line) + " but stores " +
                                                   StoredText(now) + " after its restart");
    }
    report::Result("verified: the ZOR unit answers at " + line_names::LineText(line));
    return ExitCode::Done;
}

ExitCode Verify(UnitLink& link, const BusSettings& stored, bool echoCame) {
    const LineSettings line = line_names::StoredLine(stored);
    if (!link.UseLine(line)) {
        return link.LineNotTaken(line);
    }
    switch (link.ProbeFor(RestartWait)) {
    case UnitLink::Probe::Compatible:
        return CheckAfterRestart(link, line, stored);
    case UnitLink::Probe::Other:
        return report::Fail(ExitCode::Incompatible,
                            "after the restart the unit reports the identity \"" + link.Identity() +
                                "\": not a ZOR unit");
    case UnitLink::Probe::Lost:
        return link.Lost();
    case UnitLink::Probe::Silent:
        if (link.RefusedIdentity()) {
            return link.Failed("the identity read after the restart");
        }
        break;
    }
    return report::Fail(ExitCode::NoAnswer, "no answer at " + line_names::LineText(line) +
                                                " within " + std::to_string(RestartWait.count()) +
                                                " s of the restart" +
                                                (echoCame ? "" : ", whose echo never came either"));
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
    const bool changed = options.address || options.baudIndex || options.parityIndex;
    // A unit that confirms a write and ignores it would otherwise restart
    // into settings nobody asked for.
    if (!HoldsRequested(options, stored)) {
        return report::Fail(ExitCode::NotKept, "the unit confirmed the writes but stores " +
                                                   StoredText(stored) + ", not " +
                                                   RequestedText(options) + "; no restart sent");
    }
    report::Result("stored: " + StoredText(stored) +
                   (changed && !options.restart ? " (in force after a restart)" : ""));
    if (!options.restart) {
        return ExitCode::Done;
    }
    // The unit answers the restart with the settings it had; the new ones
    // apply from its restart on. A unit may also restart before its echo
    // goes out: then only --verify can tell whether it did.
    const bool echoCame = link.Unit().Restart();
    // A restart that never went out (the port lost just before it) is no
    // restart to verify.
    if (!echoCame && !link.Unit().RequestWritten()) {
        return link.PortLost() ? link.Lost()
                               : report::Fail(ExitCode::PortNotOpened,
                                              "port " + invocation.port +
                                                  " did not take the restart request; not sent");
    }
    if (!echoCame && (link.Unit().LastException() != 0 || !options.verify)) {
        return link.Failed("the restart");
    }
    report::Result(echoCame ? "restart sent" : "restart sent; no echo came, verifying anyway");
    if (!options.verify) {
        return ExitCode::Done;
    }
    if (!Usable(stored)) {
        return report::Fail(ExitCode::NoAnswer,
                            "the stored settings cannot be used to reach the unit: " +
                                StoredText(stored));
    }
    return Verify(link, stored, echoCame);
}
