#include "zorctl/scan/line_sweep.h"

#include "device/line_settings.h"
#include "device/modbus_line.h"
#include "device/serial_port.h"
#include "device/transducer.h"
#include "zorctl/trace/frame_trace.h"
#include "zorctl/scan/heard_frames.h"
#include "zorctl/link/line_names.h"
#include "zorctl/scan/probe_timing.h"

#include <algorithm>

namespace {

using Milliseconds = std::chrono::milliseconds;

constexpr std::uint32_t ReadRoom = 256;
// A line that never falls silent (another master, a unit at another rate
// talking on) ends the listening after this many full waits or bytes; what
// was heard then sends the scan back as any garbage does.
constexpr int MostFullWaits = 4;
constexpr std::size_t MostHeard = 1024;

// The trace's lines are held while probes go out and written when the
// sweep stops: a slow terminal or a full pipe must not move a probe, so the
// requests on the line are the same with and without --trace.
class HeldTrace {
public:
    explicit HeldTrace(FrameTrace* trace) : trace(trace) {
        if (trace != nullptr) {
            trace->Hold();
        }
    }
    ~HeldTrace() {
        if (trace != nullptr) {
            trace->Release();
        }
    }
    HeldTrace(const HeldTrace&) = delete;
    HeldTrace& operator=(const HeldTrace&) = delete;

private:
    FrameTrace* trace;
};

bool Names(const HeardFrames& frames, std::uint8_t address) {
    return std::find(frames.addresses.begin(), frames.addresses.end(), address) !=
           frames.addresses.end();
}

std::uint32_t WholeMsUntil(LineSweep::Clock::time_point until) {
    const auto left = std::chrono::ceil<Milliseconds>(until - LineSweep::Clock::now()).count();
    return left > 0 ? static_cast<std::uint32_t>(left) : 0;
}

} // namespace

LineSweep::LineSweep(SerialPort& port, const LineControl& control)
    : port(&port), control(control) {}

void LineSweep::Forget() {
    baudIndex.reset();
    parityIndex.reset();
    timeouts.reset();
}

bool LineSweep::Lost() const {
    return port->Lost();
}

bool LineSweep::Denied() const {
    return port->Denied();
}

// Setting the rate and parity can cost a driver round trip (and under Wine a
// server call): only a new pass changes them.
void LineSweep::Use(std::uint8_t newBaudIndex, std::uint8_t newParityIndex) {
    if (baudIndex == newBaudIndex && parityIndex == newParityIndex) {
        return;
    }
    lineTaken = port->SetLine(ModbusLine::ControlFlagsFor(control), BaudRateTable[newBaudIndex],
                              ModbusLine::ByteSize, newParityIndex, ModbusLine::StopBits);
    baudIndex = newBaudIndex;
    parityIndex = newParityIndex;
    if (trace != nullptr) {
        trace->Note("probes", line_names::BaudText(newBaudIndex) + " baud, " +
                                  line_names::ParityName(newParityIndex) + " parity");
    }
}

// A read returns when its bytes are in, after totalMs, or (intervalMs not 0)
// when the line has been quiet that long after a byte came. Set only when
// it changes, as it is a driver call too.
void LineSweep::Wait(std::uint32_t totalMs, std::uint32_t intervalMs) {
    SerialTimeouts wanted = ModbusLine::Timeouts(BaudRateTable[*baudIndex]);
    wanted.ReadIntervalTimeout = intervalMs;
    wanted.ReadTotalTimeoutMultiplier = 0;
    // All read fields 0 would wait for ever.
    wanted.ReadTotalTimeoutConstant = std::max<std::uint32_t>(totalMs, 1);
    if (timeouts && timeouts->ReadIntervalTimeout == wanted.ReadIntervalTimeout &&
        timeouts->ReadTotalTimeoutConstant == wanted.ReadTotalTimeoutConstant) {
        return;
    }
    port->SetTimeouts(wanted);
    timeouts = wanted;
}

LineSweep::Stop LineSweep::Run(const ScanPass& pass, std::size_t from,
                               const std::function<void()>& probed) {
    const HeldTrace held(trace);
    Use(pass.baudIndex, pass.parityIndex);
    if (!lineTaken) {
        return {pass.addresses.size(), {}};
    }
    // Copies of earlier probes are no longer on their way.
    std::vector<std::uint8_t> heard;
    echoes.Settle(heard);
    heard.clear();
    const std::uint32_t probeWait = probe_timing::WaitMs(pass.baudIndex, pass.parityIndex);
    std::vector<Sent> sent;
    for (std::size_t i = from; i < pass.addresses.size(); ++i) {
        sent.push_back({pass.addresses[i], Clock::now()});
        const bool answered = Probe(pass.addresses[i], probeWait, heard);
        probed();
        if (Lost()) {
            return {pass.addresses.size(), {}};
        }
        if (answered) {
            return Settle(pass, sent, Clock::now(), heard, i + 1, true);
        }
    }
    if (!sent.empty() && LastListen(pass, sent.back().at, heard)) {
        return Settle(pass, sent, Clock::now(), heard, pass.addresses.size(), false);
    }
    return {pass.addresses.size(), {}};
}

// The last probes' replies may still be on their way: listens until the
// last one has had the window tool's full wait. True when anything was
// heard: claimed by no probe, all of which were judged silent, it has no
// verdict in the trace. A copy of a probe still owed by then will not come:
// the adapter hands back no echo.
bool LineSweep::LastListen(const ScanPass& pass, Clock::time_point lastProbe,
                           std::vector<std::uint8_t>& heard) {
    const Clock::time_point until =
        lastProbe + Milliseconds(probe_timing::FullWaitMs(pass.baudIndex));
    for (std::uint32_t left = WholeMsUntil(until); left > 0 && heard.empty();
         left = WholeMsUntil(until)) {
        Wait(left, 0);
        if (ReadPastEchoes(heard) == 0) {
            break;
        }
    }
    if (heard.empty() && echoes.Owed() > 0 && port->LocalEcho() == SerialPort::Echo::Unknown) {
        port->NoteLocalEcho(SerialPort::Echo::Absent);
    }
    echoes.Settle(heard);
    return !heard.empty();
}

// Writes the identity request and waits up to waitMs for the first byte of
// an answer past the copies of the probes (this one's included) that an
// echoing adapter still owes, which goes to `heard`; true when it came.
bool LineSweep::Probe(std::uint8_t address, std::uint32_t waitMs,
                      std::vector<std::uint8_t>& heard) {
    const ModbusRequest request = IdentityRequest(address);
    Wait(waitMs, 0);
    const std::uint32_t written =
        port->Write(request.data(), static_cast<std::uint32_t>(request.size()));
    echoes.Sent(request, port->LocalEcho() == SerialPort::Echo::Absent);
    if (trace != nullptr) {
        trace->RequestSent(request.data(), static_cast<int>(request.size()),
                           static_cast<int>(written));
    }
    ReadPastEchoes(heard);
    if (heard.empty()) {
        if (trace != nullptr) {
            trace->Judged({ExchangeVerdict::Kind::NoReply, 0, IdentityReplyLength, 0,
                           ExchangeVerdict::Field::None, 0, 0});
        }
        return false;
    }
    return true;
}

// One read under the time-outs set, for the copies still owed and one byte
// more; the count of bytes read.
std::uint32_t LineSweep::ReadPastEchoes(std::vector<std::uint8_t>& heard) {
    std::uint8_t buffer[ReadRoom];
    const auto wanted =
        static_cast<std::uint32_t>(std::min<std::size_t>(echoes.Owed(), ReadRoom - 1) + 1);
    const std::uint32_t got = port->Read(buffer, wanted);
    Hear(buffer, got, heard);
    return got;
}

// Bytes read, shown to the trace as they came, then taken past the copies of
// the probes; a whole copy, while the port's echo is unknown, tells that it
// echoes. 0x00 before anything else was heard is dropped: no reply starts
// with it (a unit's address is 1..247), and a badly biased RS-485 bus gives
// one as a driver turns round.
void LineSweep::Hear(const std::uint8_t* bytes, std::uint32_t count,
                     std::vector<std::uint8_t>& heard) {
    if (trace != nullptr && count > 0) {
        trace->BytesReceived(bytes, static_cast<int>(count));
    }
    std::vector<std::uint8_t> taken;
    if (echoes.Take(bytes, count, taken) && port->LocalEcho() == SerialPort::Echo::Unknown) {
        port->NoteLocalEcho(SerialPort::Echo::Present);
    }
    for (const std::uint8_t byte : taken) {
        if (!heard.empty() || byte != 0) {
            heard.push_back(byte);
        }
    }
}

// The verdict on a probe after which `heard` came, as the master would give
// it: its reply, a refusal, another unit's reply (a late one, pipelined), or
// bytes that are no sound reply.
void LineSweep::Judge(std::uint8_t address, const std::vector<std::uint8_t>& heard) {
    if (trace == nullptr) {
        return;
    }
    const HeardFrames frames = ReadHeardFrames(heard);
    ExchangeVerdict verdict{ExchangeVerdict::Kind::CrcError,
                            static_cast<int>(heard.size()),
                            IdentityReplyLength,
                            0,
                            ExchangeVerdict::Field::None,
                            0,
                            0};
    if (!frames.garbage && !frames.addresses.empty()) {
        // The first of the sound replies heard; the probe's own when it
        // carries the probe's address.
        const bool refused =
            (heard[modbus_frame::FunctionOffset] & modbus_frame::ExceptionFlag) != 0;
        const int length = refused ? modbus_frame::ExceptionReplyLength : IdentityReplyLength;
        verdict =
            JudgeFrame(IdentityRequest(address).data(), heard.data(), length, IdentityReplyLength);
    }
    trace->Judged(verdict);
}

bool LineSweep::Ask(std::uint8_t baudIndex, std::uint8_t parityIndex, std::uint8_t address) {
    const HeldTrace held(trace);
    Use(baudIndex, parityIndex);
    if (!lineTaken || Lost()) {
        return false;
    }
    const std::uint32_t fullWait = probe_timing::FullWaitMs(baudIndex);
    std::vector<std::uint8_t> heard;
    echoes.Settle(heard);
    heard.clear();
    if (!Probe(address, fullWait, heard)) {
        echoes.Settle(heard);
        return false;
    }
    // Whatever follows is let pass before anything else goes out.
    const Clock::time_point listenEnd = Clock::now() + MostFullWaits * Milliseconds(fullWait);
    while (Listen(Clock::now(), heard) > 0 && heard.size() < MostHeard &&
           Clock::now() < listenEnd) {
    }
    echoes.Settle(heard);
    Judge(address, heard);
    return true;
}

// Reads what comes until `until`, or until a frame's silence after bytes
// came; once `until` has passed, for as long as a USB adapter may hold what
// it received (or a frame's silence, if longer): a read that brings nothing
// then finds the line quiet, not between two of the adapter's chunks. The
// count read.
std::uint32_t LineSweep::Listen(Clock::time_point until, std::vector<std::uint8_t>& heard) {
    const std::uint32_t gap = probe_timing::FrameGapMs(*baudIndex, *parityIndex);
    const std::uint32_t quiet = std::max(gap, ModbusLine::AdapterHoldMs);
    Wait(std::max(WholeMsUntil(until), quiet), gap);
    std::uint8_t buffer[ReadRoom];
    const std::uint32_t got = port->Read(buffer, ReadRoom);
    Hear(buffer, got, heard);
    return got;
}

// The rule, once anything is heard after a probe (a reply or garbage):
//
// 1. No further probe goes out. The scan listens on until every recent probe
//    whose reply it has not heard whole has had the window tool's full wait
//    (its read time-out for the first 5 bytes), and the line has then been
//    quiet for a frame's silence. So every reply still due comes in, and no
//    request of ours is sent over it. Recent probes are those sent within
//    that full wait (and one probe's wait more) before the first byte was
//    heard: a unit slower than that is not found by the window tool either.
// 2. If all that was heard is sound replies to probes of this run, each
//    names its unit by its address, however late it came: the scan goes
//    back to those addresses and asks them through the unit link, with the
//    window tool's own exchanges. The other recent probes have had their
//    full wait in silence: no unit answers there.
// 3. Otherwise (bytes that are no sound reply: on a half-duplex line a unit
//    that answers while the next request is on the wire garbles both; noise;
//    another master; a unit at another rate), the scan goes back over all
//    the recent addresses one at a time with the window tool's full
//    time-outs (Ask), as the window tool itself would ask them, and asks
//    through the unit link each one that answers, and each named one.
//
// The scan does the going back; the run goes on from `next` after it.
LineSweep::Stop LineSweep::Settle(const ScanPass& pass, const std::vector<Sent>& sent,
                                  Clock::time_point heardAt, std::vector<std::uint8_t> heard,
                                  std::size_t next, bool lastProbeWaiting) {
    const Milliseconds fullWait(probe_timing::FullWaitMs(pass.baudIndex));
    const Clock::time_point recentSince =
        heardAt - fullWait - Milliseconds(probe_timing::WaitMs(pass.baudIndex, pass.parityIndex));
    const Clock::time_point listenEnd = heardAt + MostFullWaits * fullWait;
    for (;;) {
        const HeardFrames frames = ReadHeardFrames(heard);
        Clock::time_point due = Clock::now();
        for (const Sent& probe : sent) {
            if (probe.at >= recentSince && !Names(frames, probe.address)) {
                due = std::max(due, probe.at + fullWait);
            }
        }
        if (Listen(std::min(due, listenEnd), heard) == 0 || heard.size() >= MostHeard ||
            Clock::now() >= listenEnd) {
            break;
        }
    }
    echoes.Settle(heard);
    // The probe after which the first byte came is judged on all that came;
    // bytes that came after the run's last probe was judged silent belong to
    // no probe still waiting.
    if (lastProbeWaiting) {
        Judge(sent.back().address, heard);
    }
    const HeardFrames frames = ReadHeardFrames(heard);
    bool unexplained = frames.garbage;
    for (const std::uint8_t address : frames.addresses) {
        const bool probedHere = std::any_of(
            sent.begin(), sent.end(), [address](const Sent& s) { return s.address == address; });
        unexplained = unexplained || !probedHere;
    }
    Stop stop{next, {}};
    for (const Sent& probe : sent) {
        const bool named = Names(frames, probe.address);
        if (named || (unexplained && probe.at >= recentSince)) {
            stop.goBack.push_back({probe.address, named});
        }
    }
    return stop;
}
