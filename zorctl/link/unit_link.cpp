/*
 * Takes one port through opening, applying the line settings and an identity probe, and turns each
 * failure into one reported line and an exit code. Connect runs Open, UseLine and ProbeIdentity in
 * that order. Open sets portName and ProbeIdentity sets identity; the reports read both later. To
 * tell a refusal, no answer and a lost port apart, Describe, Failed, RefusedIdentity and LostText
 * read the transducer's last exception and port-lost state as the last exchange left them. On
 * success the port stays open for the caller.
 */
#include "zorctl/link/unit_link.h"

#include "zorctl/trace/frame_trace.h"
#include "zorctl/link/line_names.h"
#include "zorctl/link/port_access.h"
#include "zorctl/output/reading_text.h"
#include "zorctl/output/report.h"

namespace {

constexpr const char* CompatibleIdentity = "ZOR";

} // namespace

// The transducer is released through Disposer, which calls its Dispose, not through delete.
UnitLink::UnitLink() : transducer(new Transducer) {}

// Kept here as well, so that LineNotTaken can name the control lines in its message.
void UnitLink::UseLineControl(const LineControl& control) {
    lineControl = control;
    transducer->SetLineControl(control);
}

ExitCode UnitLink::Connect(const std::string& port, const LineSettings& line) {
    if (!Open(port)) {
        return CannotOpen();
    }
    if (!UseLine(line)) {
        return LineNotTaken(line);
    }
    // A Lost probe is reported with the port left open; Other and Silent close it before
    // reporting.
    switch (ProbeIdentity()) {
    case Probe::Compatible:
        return ExitCode::Done;
    case Probe::Lost:
        return Lost();
    case Probe::Other:
        transducer->Close();
        return report::Fail(ExitCode::Incompatible,
                            "the unit on " + port + " reports the identity \"" + identity +
                                "\": not a ZOR unit, incompatible with this tool; nothing written");
    case Probe::Silent:
        break;
    }
    transducer->Close();
    // A refusal is an answer: a unit is there, it just does not give its
    // identity, so it is no ZOR unit as far as anyone can tell.
    if (RefusedIdentity()) {
        return report::Fail(ExitCode::Refused,
                            "the unit at " + line_names::LineText(line) + " on " + port +
                                " refuses the identity read with " +
                                reading_text::ExceptionText(transducer->LastException()) +
                                ": not a ZOR unit; nothing written");
    }
    // Silent with no exception recorded: nothing came back at all.
    return report::Fail(ExitCode::NoAnswer,
                        "no answer on " + port + " from " + line_names::LineText(line));
}

bool UnitLink::Open(const std::string& port) {
    // Set before the open is tried, so that CannotOpen can name the port even when the open fails.
    portName = port;
    return transducer->Open(port.c_str());
}

bool UnitLink::UseLine(const LineSettings& line) {
    if (trace != nullptr) {
        trace->Note("line", line_names::LineText(line));
    }
    // The baud index is looked up in BaudRateTable; the parity index and the unit address pass
    // through unchanged.
    return transducer->Configure(BaudRateTable[line.baudIndex], line.parityIndex, line.unitAddress);
}

void UnitLink::Trace(FrameTrace* frameTrace) {
    trace = frameTrace;
    // The transducer gets the same trace, so its frames are recorded next to the line notes.
    transducer->Observe(frameTrace);
}

UnitLink::Probe UnitLink::ProbeIdentity() {
    const char* reported = transducer->ReadIdentity();
    if (reported == nullptr) {
        // Cleared so that RefusedIdentity and the Other message never see an identity from an
        // earlier probe.
        identity.clear();
        return PortLost() ? Probe::Lost : Probe::Silent;
    }
    identity = reported;
    // An exact, case-sensitive match: "ZOR" is Compatible, while "zor" or "ZOR2" is Other.
    return identity == CompatibleIdentity ? Probe::Compatible : Probe::Other;
}

UnitLink::Probe UnitLink::ProbeFor(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // Probes back to back with no pause. One probe is made even when wait is zero. A refusal
    // counts as an answer and ends the loop at once.
    while (true) {
        const Probe probe = ProbeIdentity();
        if (probe != Probe::Silent || RefusedIdentity() ||
            std::chrono::steady_clock::now() >= deadline) {
            return probe;
        }
    }
}

bool UnitLink::RefusedIdentity() const {
    // An empty identity rules out a probe that got one; a nonzero exception then means the unit
    // replied with an exception.
    return identity.empty() && transducer->LastException() != 0;
}

bool UnitLink::PortLost() const {
    return transducer->PortLost();
}

bool UnitLink::Reopen(const LineSettings& line) {
    // Closed first so that the same name can be opened again; Open reuses portName.
    transducer->Close();
    if (Open(portName) && UseLine(line)) {
        return true;
    }
    // Closed again because Open may have succeeded and UseLine failed, which would leave the port
    // open.
    transducer->Close();
    return false;
}

std::string UnitLink::LostText() const {
    return "port " + portName + " lost: its device has gone (adapter pulled out?)";
}

ExitCode UnitLink::Lost() {
    return report::Fail(ExitCode::PortNotOpened, LostText());
}

// Another adapter, or another rate or parity, may do; nothing was sent. A
// port whose device has gone takes no line either: that is told as the loss.
ExitCode UnitLink::LineNotTaken(const LineSettings& line) {
    if (PortLost()) {
        return Lost();
    }
    transducer->Close();
    return report::Fail(ExitCode::PortNotOpened,
                        "port " + portName + " did not take the line settings " +
                            line_names::BaudText(line.baudIndex) + " baud, " +
                            line_names::ParityName(line.parityIndex) + " parity" +
                            line_names::ControlText(lineControl) + " (the adapter cannot do them)");
}

ExitCode UnitLink::CannotOpen(bool denied) const {
    std::string line = "cannot open port " + portName;
    // Only a denial gets the platform's explanation: on POSIX this names the group to join, and on
    // Windows it is just "access denied".
    if (denied) {
        line += ": " + port_access::DeniedReason(portName);
    }
    return report::Fail(ExitCode::PortNotOpened, line);
}

namespace {

// A nonzero exception code means the unit replied with an exception (Refused); zero means no reply
// (NoAnswer).
UnitLink::Failure UnansweredFailure(const std::string& what, std::int32_t exception) {
    if (exception != 0) {
        return {ExitCode::Refused,
                "the unit refused " + what + ": " + reading_text::ExceptionText(exception)};
    }
    return {ExitCode::NoAnswer, "no answer to " + what};
}

} // namespace

UnitLink::Failure UnitLink::Describe(const std::string& what) const {
    // Port loss is checked first, because a vanished device also gives no answer and must not be
    // reported as the unit's silence.
    if (PortLost()) {
        return {ExitCode::PortNotOpened, LostText()};
    }
    return UnansweredFailure(what, transducer->LastException());
}

ExitCode UnitLink::Failed(const std::string& what) {
    const Failure failure = Describe(what);
    return report::Fail(failure.code, failure.text);
}

// Uses the exception code passed in, not the transducer's current one, since the port is not asked
// again.
ExitCode UnitLink::Unanswered(const std::string& what, std::int32_t exception) {
    const Failure failure = UnansweredFailure(what, exception);
    return report::Fail(failure.code, failure.text);
}
