#pragma once

#include "device/line_settings.h"
#include "device/transducer.h"
#include "zorctl/output/exit_code.h"

#include <chrono>
#include <memory>
#include <string>

class FrameTrace;

// How long a restarting unit may stay silent before it counts as not back.
inline constexpr std::chrono::seconds RestartWait{5};

// The unit on one port, reached as the window tool reaches it: open the
// port, apply the line, and read the identity, which must be "ZOR" before
// anything else is read or written.
class UnitLink {
public:
    // Lost: no answer because the port's device has gone (an adapter pulled
    // out), which says nothing about the unit.
    enum class Probe { Compatible, Other, Silent, Lost };

    UnitLink();

    // The converter's modem-control lines, set with every line from here on
    // (both off unless set, as the window tool has them).
    void UseLineControl(const LineControl& control);
    const LineControl& Control() const { return lineControl; }

    // Done when the unit answered as a ZOR unit; otherwise the problem has
    // been reported and the code says which (the port is closed again).
    ExitCode Connect(const std::string& port, const LineSettings& line);

    // Opens the port without asking the unit anything; false when it fails.
    bool Open(const std::string& port);
    // The port that Lost and LineNotTaken name, for work on it outside the
    // link (scan's own probes); Open sets it too.
    void Name(const std::string& port) { portName = port; }
    // Applies a line to the open port; exchanges nothing. False when the port
    // did not take it (read back otherwise: the adapter cannot do it).
    bool UseLine(const LineSettings& line);
    // Another unit on the same line (serve's multi-drop lines): the next
    // exchanges go to `address`; the port keeps its settings, nothing is sent.
    void UseAddress(std::uint8_t address) { transducer->UseUnitAddress(address); }
    // One identity request; Identity() then holds what the unit reported.
    // A refusal is Silent to a search, which goes on; RefusedIdentity() tells it.
    Probe ProbeIdentity();
    // Identity requests until the unit answers one (Compatible or Other),
    // refuses one (Silent with RefusedIdentity), the port is lost, or `wait`
    // is over (Silent): a unit that is restarting is silent for a while.
    Probe ProbeFor(std::chrono::milliseconds wait);
    // After a Silent probe: the unit answered it with a Modbus exception
    // (Unit().LastException() has the code).
    bool RefusedIdentity() const;

    // Whether the open port's device has gone since it was opened.
    bool PortLost() const;
    // Closes the port, opens the same name again and applies the line: true
    // when the port is back and took the line (an adapter plugged in again
    // comes back under the same name). Closed again otherwise.
    bool Reopen(const LineSettings& line);

    // One line for a port whose device has gone (the port stays open, and
    // lost), or that did not take a line (told as the loss if that is why;
    // otherwise the port is closed); both give PortNotOpened.
    ExitCode Lost();
    // The text of that line, for a command that goes on (watch).
    std::string LostText() const;
    ExitCode LineNotTaken(const LineSettings& line);
    // One line for a port that did not open (PortNotOpened); `denied` when
    // the system refused this user its device, which the line then explains.
    ExitCode CannotOpen(bool denied) const;
    // The same after this link's own Open failed.
    ExitCode CannotOpen() const { return CannotOpen(transducer->PortDenied()); }
    const std::string& Identity() const { return identity; }

    Transducer& Unit() { return *transducer; }

    // Traces every exchange from here on, and each line applied (not owned).
    void Trace(FrameTrace* frameTrace);
    // The trace, for code that talks to the line outside the master; null
    // when the command is not traced.
    FrameTrace* Tracing() const { return trace; }

    // What a failed operation on `what` comes to: a lost port, a refusal
    // (with the unit's exception code) or no answer, with its line.
    struct Failure {
        ExitCode code;
        std::string text;
    };
    Failure Describe(const std::string& what) const;
    // After a failed operation on `what`: reports it as a lost port, as a
    // refusal (with the unit's exception code) or as no answer, and gives the
    // matching code.
    ExitCode Failed(const std::string& what);
    // The same for a failure whose exception code was taken earlier, told
    // later (the port is not asked): a refusal or no answer.
    ExitCode Unanswered(const std::string& what, std::int32_t exception);

private:
    struct Disposer {
        void operator()(Transducer* unit) const { unit->Dispose(); }
    };

    std::unique_ptr<Transducer, Disposer> transducer;
    std::string portName;
    std::string identity;
    LineControl lineControl;
    FrameTrace* trace = nullptr;
};
