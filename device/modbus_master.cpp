#include "device/modbus_master.h"

#include "device/line_clock.h"
#include "device/modbus_crc.h"
#include "device/modbus_frame.h"
#include "device/modbus_line.h"
#include "device/serial_port.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace modbus_frame;

// The first phase of every reply: as long as an exception reply.
constexpr int ShortestReply = ExceptionReplyLength;

constexpr int BitsPerByte = 8;
constexpr std::uint16_t ByteMask = 0xFF;

constexpr std::uint32_t PurgeBothQueues = SerialPort::PurgeTransmit | SerialPort::PurgeReceive;

constexpr std::int64_t MicrosPerMilli = 1000;
// After a failed exchange the line must stay quiet at least this long (or
// the frame silence, if longer) before it counts as quiet: as long as a USB
// adapter may hold bytes, since a shorter quiet interval could end between
// two of its chunks of one late reply, and the rest would lead the next one.
constexpr std::uint32_t QuietAfterFailureMs = ModbusLine::AdapterHoldMs;
// How many reply time-outs after a failure a late reply is waited for.
constexpr std::int64_t LateReplyTimeouts = 2;
// Bytes taken per read while throwing away.
constexpr int ThrowAwayChunk = 32;
// No reply starts with 0x00 (a unit's address is 1..247, and address 0, a
// broadcast, gets no reply), while a badly biased RS-485 bus gives one as a
// driver turns round: such bytes before a frame are dropped, this many at
// most (a line that brings nothing else brings no reply either).
constexpr int MostLeadingZeros = 8;

// Microseconds as the whole milliseconds a read time-out can wait, rounded
// down, and at least one.
constexpr std::int64_t WholeMillis(std::int64_t micros) {
    return std::max<std::int64_t>(1, micros / MicrosPerMilli);
}

// How long after a failure a late reply is waited for: two reply time-outs
// (the phase-one read wait) at this rate.
std::int64_t LateReplyWindow(std::uint32_t baudRate) {
    return LateReplyTimeouts * MicrosPerMilli *
           ModbusLine::LongestReadWait(baudRate, ExceptionReplyLength);
}

// Whether the `count` bytes read so far are (the start of) a copy of the
// request: as many as a reply's first phase at least, all equal to it.
bool CopiesRequest(const std::uint8_t* bytes, int count, const std::uint8_t* request) {
    return count >= ExceptionReplyLength &&
           std::memcmp(bytes, request, static_cast<std::size_t>(std::min(count, RequestLength))) ==
               0;
}

// Reading out a queue for an observer stops after this many full buffers, so
// that a line that never stops talking cannot hold the exchange; the purge
// that follows clears the rest.
constexpr int MostQueuedReads = 16;

using Kind = ExchangeVerdict::Kind;
using Field = ExchangeVerdict::Field;

ExchangeVerdict Verdict(Kind kind, int received, int expected) {
    return {kind, received, expected, 0, Field::None, 0, 0};
}

constexpr std::uint8_t HighByte(std::uint16_t value) {
    return value >> BitsPerByte;
}
constexpr std::uint8_t LowByte(std::uint16_t value) {
    return value & ByteMask;
}

} // namespace

ModbusMaster::ModbusMaster()
    : FrameBuffer{}, port(new SerialPort), lastException(0), crc(0), baudRate(0),
      exchangeEnd(NoExchangeYet), exchangeFailed(false), Discarded{}, discardedCount(0),
      observer(nullptr) {}

ModbusMaster::~ModbusMaster() {
    port->Dispose();
}

bool ModbusMaster::Open(const char* devicePath) {
    exchangeEnd = NoExchangeYet;
    exchangeFailed = false;
    return port->Open(devicePath);
}

void ModbusMaster::Close() {
    port->Close();
}

bool ModbusMaster::SetLine(std::uint32_t rate, std::uint8_t parity) {
    if (rate != 0) {
        baudRate = rate;
    }
    return ModbusLine::Apply(*port, rate, parity, lineControl);
}

bool ModbusMaster::PortLost() const {
    return port->Lost();
}

bool ModbusMaster::CheckPort() {
    return port->CheckPresent();
}

bool ModbusMaster::PortDenied() const {
    return port->Denied();
}

bool ModbusMaster::ReadHoldingRegisters(std::uint8_t unit, std::uint16_t first, std::uint16_t count,
                                        std::uint16_t* destination) {
    return ReadRegisters(ReadHoldingFunction, unit, first, count, destination);
}

bool ModbusMaster::ReadInputRegisters(std::uint8_t unit, std::uint16_t first, std::uint16_t count,
                                      std::uint16_t* destination) {
    return ReadRegisters(ReadInputFunction, unit, first, count, destination);
}

bool ModbusMaster::WriteSingleRegister(std::uint8_t unit, std::uint16_t reg, std::uint16_t value) {
    PutRequest(unit, WriteSingleFunction, reg, value);
    SendRequest(RequestLengthWithoutCrc);
    return ReceiveReply(WriteReplyLength);
}

bool ModbusMaster::ReadRegisters(std::uint8_t function, std::uint8_t unit, std::uint16_t first,
                                 std::uint16_t count, std::uint16_t* destination) {
    // A larger reply would not fit the frame buffer: refuse before sending.
    if (count > MaxReadCount) {
        lastException = 0;
        return false;
    }
    PutRequest(unit, function, first, count);
    SendRequest(RequestLengthWithoutCrc);
    if (!ReceiveReply(BytesPerRegister * count + ReadReplyOverhead)) {
        return false;
    }
    DecodeRegisters(FrameBuffer + ValuesOffset, destination, count);
    return true;
}

void ModbusMaster::PutRequest(std::uint8_t unit, std::uint8_t function, std::uint16_t address,
                              std::uint16_t operand) {
    FrameBuffer[0] = unit;
    FrameBuffer[1] = function;
    FrameBuffer[2] = HighByte(address);
    FrameBuffer[3] = LowByte(address);
    FrameBuffer[4] = HighByte(operand);
    FrameBuffer[5] = LowByte(operand);
}

void ModbusMaster::ComputeCrc(int length) {
    crc = ModbusCrc(FrameBuffer, static_cast<std::size_t>(length));
}

void ModbusMaster::SendRequest(int length) {
    ComputeCrc(length);
    FrameBuffer[length] = LowByte(crc);
    FrameBuffer[length + 1] = HighByte(crc);
    // Whatever waits in the receive queue now came after an earlier exchange
    // gave up (a unit answering late, the rest of a reply cut short, surplus).
    // Left there it would lead this reply: refused, it costs this exchange,
    // and this exchange's own reply, coming after the purge of the refusal,
    // leads the next one in turn, so the master stays out of step; or, behind
    // a request of the same kind, it passes every check and old values (or an
    // old write's echo) are taken for this reply. Emptied first, the queue
    // holds only what answers this request. What is still on its way is
    // waited for first (SettleLine); an observer is shown what waits beyond.
    SettleLine();
    if (observer != nullptr) {
        ReportQueued(DiscardMoment::BeforeRequest);
    }
    port->Purge(SerialPort::PurgeReceive);
    const int written = static_cast<int>(port->Write(FrameBuffer, length + CrcLength));
    requestWritten = written == length + CrcLength;
    lastVerdict = ExchangeVerdict::Kind::NoReply;
    if (observer != nullptr) {
        observer->RequestSent(FrameBuffer, length + CrcLength, written);
    }
}

// The master sends only on a quiet line, so that nothing an earlier exchange
// left behind can be read as the reply to this request:
//
// - After a failed exchange (time-out, cut reply, CRC error, a reply that
//   answers another request) the unit may still be answering: late, or with
//   the rest of a reply cut short or glued to noise. The next request waits
//   until two reply time-outs (the phase-one read wait, 120 ms at 19200
//   baud, twice) have passed since the failure, the last QuietAfterFailureMs
//   of them (or the frame silence, if longer) without a byte; a byte that
//   comes restarts that quiet interval. What arrives meanwhile is thrown
//   away. A reply that starts up to two reply time-outs after the master
//   gave up is caught so; one later still cannot be told from a new one.
// - After a good exchange only the frame silence is kept (2 ms at 19200),
//   counted from the reply's last byte (KeepFrameSilence): surplus bytes
//   after a reply are thrown away so, and a request is never put on the line
//   while the unit's bytes still are (on RS-485 both would be garbled).
//
// The wait is bounded: it ends at the latest one more late-reply window after
// the later of the failure's window and its own start, whatever keeps coming
// (four reply time-outs in all after a failure, about 0.5 s at 19200 and
// 1.6 s at 1200 baud). It is short when the line is already quiet: a request
// made after the window (the window tool's next poll a second later) waits
// one quiet interval, and one made after the frame silence waits nothing, so
// a clean exchange after a clean one pays nothing unless it follows at once.
// A port with no device, or whose device has gone (SerialPort::Lost), brings
// nothing more: nothing is waited for then.
void ModbusMaster::SettleLine() {
    discardedCount = 0;
    if (exchangeEnd == NoExchangeYet || baudRate == 0 || !port->IsOpen() || port->Lost()) {
        return;
    }
    if (exchangeFailed) {
        const auto silenceMs =
            static_cast<std::uint32_t>(WholeMillis(ModbusLine::FrameSilenceMicros(baudRate)));
        WaitForQuiet(exchangeEnd + LateReplyWindow(baudRate),
                     std::max(silenceMs, QuietAfterFailureMs), DiscardMoment::AfterFailure);
    } else {
        KeepFrameSilence();
    }
    exchangeFailed = false;
}

// Only when the next request follows a good exchange within the frame
// silence: the rest of the silence is waited out on the line clock, then
// what came meanwhile is taken at once and thrown away, and bytes that came
// restart the silence. A read's own time-out could wait instead, but a
// Windows serial driver times a read on the system timer tick (15.6 ms unless
// some process raised the timer resolution): a wait of 2 ms would cost a tick
// on every exchange that follows another at once, as the window tool's
// connection does five times.
void ModbusMaster::KeepFrameSilence() {
    const std::int64_t silence = ModbusLine::FrameSilenceMicros(baudRate);
    std::int64_t quietSince = exchangeEnd;
    const std::int64_t now = LineClock::NowMicros();
    if (now >= quietSince + silence) {
        return;
    }
    const std::int64_t bound = now + LateReplyWindow(baudRate);
    for (;;) {
        LineClock::WaitUntil(quietSince + silence);
        if (ThrowAway(DiscardMoment::BeforeRequest, true) == 0 || LineClock::NowMicros() >= bound) {
            return;
        }
        // Those bytes came by now, maybe just now: the silence starts again.
        quietSince = LineClock::NowMicros();
    }
}

// Reads until a read of quietMs brings nothing after `until` has passed (see
// SettleLine for the bound), then puts the line's time-outs back.
void ModbusMaster::WaitForQuiet(std::int64_t until, std::uint32_t quietMs, DiscardMoment moment) {
    const std::int64_t bound = std::max(until, LineClock::NowMicros()) + LateReplyWindow(baudRate);
    SerialTimeouts listen = ModbusLine::Timeouts(baudRate);
    listen.ReadTotalTimeoutMultiplier = 0;
    listen.ReadTotalTimeoutConstant = quietMs;
    port->SetTimeouts(listen);
    for (;;) {
        const int thrown = ThrowAway(moment, false);
        const std::int64_t after = LineClock::NowMicros();
        if (after >= bound || port->Lost()) {
            break;
        }
        if (thrown == 0 && after >= until) {
            break;
        }
    }
    port->SetTimeouts(ModbusLine::Timeouts(baudRate));
}

// One read of what is on the line into the throw-away buffer (with
// queuedOnly, of what is queued now, without waiting); the count of bytes
// read. Bytes past the buffer's end are counted, and the last chunk's room
// is reused for them. An observer is shown each read's bytes as they go.
int ModbusMaster::ThrowAway(DiscardMoment moment, bool queuedOnly) {
    const int at = std::min(discardedCount, FrameSize - ThrowAwayChunk);
    const int n = static_cast<int>(queuedOnly ? port->ReadQueued(Discarded + at, ThrowAwayChunk)
                                              : port->Read(Discarded + at, ThrowAwayChunk));
    discardedCount += n;
    if (observer != nullptr && n > 0) {
        observer->BytesDiscarded(moment, Discarded + at, n);
    }
    return n;
}

bool ModbusMaster::ReceiveReply(int expected) {
    // The reply overwrites the request, which the checks still need.
    std::uint8_t request[RequestLength];
    std::memcpy(request, FrameBuffer, sizeof request);
    int received = ReadReplyStart(request);
    if (received < ShortestReply) {
        Judge(Verdict(received == 0 ? Kind::NoReply : Kind::CutShort, received, expected));
        return FailOnLine();
    }
    // An exception reply is its first phase alone. Bytes read past the frame
    // (ones that began like a copy of the request and were none) are surplus.
    const bool exception = (FrameBuffer[FunctionOffset] & ExceptionFlag) != 0;
    const int length = exception ? ShortestReply : expected;
    if (received < length) {
        received = ReadInto(received, length - received);
        // Cut short: what comes late is cleared before the next request.
        if (received < length) {
            Judge(Verdict(Kind::CutShort, received, expected));
            return FailOnLine();
        }
    }
    const ExchangeVerdict verdict = JudgeFrame(request, FrameBuffer, length, expected);
    // A damaged frame, or a sound one that answers another request (late
    // bytes of an earlier exchange, another unit), is unusable.
    if (verdict.kind == Kind::CrcError || verdict.kind == Kind::OtherRequest) {
        return Refuse(verdict);
    }
    exchangeEnd = LineClock::NowMicros();
    // The unit's own answer came first: this adapter hands back no echo.
    if (port->LocalEcho() == SerialPort::Echo::Unknown) {
        port->NoteLocalEcho(SerialPort::Echo::Absent);
    }
    if (verdict.kind == Kind::Exception) {
        lastException = verdict.exceptionCode;
    }
    Judge(verdict);
    return verdict.kind == Kind::Ok;
}

// The first phase of the reply (ShortestReply bytes, more when bytes that
// began like a copy of the request turned out to be none, fewer when the line
// fell silent), read past the adapter's echo of the request:
//
// An adapter whose receiver stays on while it sends hands the request back
// before the unit's reply: what is read then begins with an exact copy of
// the request. A read's reply never equals its request (it carries a byte
// count and values, and its length is odd), so the first read of a
// connection tells: a copy, and the adapter echoes; the unit's answer
// first, and it does not (SerialPort::Echo, kept for the open port). From
// then on a copy is expected before every reply and dropped. A write's reply
// equals its request: behind an echoing adapter it is the second copy, and a
// copy alone never confirms a write, as a dead unit behind such an adapter
// leaves just that. Before a read has told, a write's one copy cannot be
// told apart (the reply on a line without echo, or the echo of a write that
// nobody answered), so it confirms nothing either: a second copy, or the
// unit's refusal after it, tells that the adapter echoes.
int ModbusMaster::ReadReplyStart(const std::uint8_t* request) {
    const bool skipZeros = request[UnitOffset] != 0;
    int received = ReadFrameStart(skipZeros);
    const SerialPort::Echo echo = port->LocalEcho();
    if (echo == SerialPort::Echo::Absent || !CopiesRequest(FrameBuffer, received, request)) {
        return received;
    }
    received = ReadInto(received, RequestLength - received);
    if (received < RequestLength || !CopiesRequest(FrameBuffer, received, request)) {
        return received;
    }
    const bool write = request[FunctionOffset] == WriteSingleFunction;
    if (echo == SerialPort::Echo::Present || !write) {
        port->NoteLocalEcho(SerialPort::Echo::Present);
        return ReadFrameStart(skipZeros);
    }
    const int after = ReadFrameStart(skipZeros);
    if (after > 0) {
        port->NoteLocalEcho(SerialPort::Echo::Present);
    }
    return after;
}

// Reads the first ShortestReply bytes of a frame into the frame buffer, fewer
// when a read brings nothing; with skipZeros, bytes 0x00 before the frame's
// first byte are dropped (MostLeadingZeros at most), and as many more read,
// unless the line has fallen silent.
int ModbusMaster::ReadFrameStart(bool skipZeros) {
    int received = ReadInto(0, ShortestReply);
    for (int dropped = 0;
         skipZeros && received > 0 && FrameBuffer[0] == 0 && dropped < MostLeadingZeros;
         ++dropped) {
        const bool silent = received < ShortestReply;
        --received;
        std::memmove(FrameBuffer, FrameBuffer + 1, static_cast<std::size_t>(received));
        if (!silent) {
            received = ReadInto(received, ShortestReply - received);
        }
    }
    return received;
}

// Reads until wanted bytes have arrived after offset received, or a read
// returns nothing; returns the new total.
int ModbusMaster::ReadInto(int received, int wanted) {
    while (wanted > 0) {
        const int n = static_cast<int>(port->Read(FrameBuffer + received, wanted));
        if (n == 0) {
            break;
        }
        if (observer != nullptr) {
            observer->BytesReceived(FrameBuffer + received, n);
        }
        received += n;
        wanted -= n;
    }
    return received;
}

bool ModbusMaster::Fail() {
    lastException = 0;
    return false;
}

// A failure on the line: whatever the exchange left there is waited for
// before the next request.
bool ModbusMaster::FailOnLine() {
    exchangeEnd = LineClock::NowMicros();
    exchangeFailed = true;
    return Fail();
}

// A whole frame that cannot be the reply: whatever follows it belongs to no
// request either.
bool ModbusMaster::Refuse(const ExchangeVerdict& verdict) {
    Judge(verdict);
    if (observer != nullptr) {
        ReportQueued(DiscardMoment::AfterFailure);
    }
    port->Purge(PurgeBothQueues);
    return FailOnLine();
}

void ModbusMaster::Judge(const ExchangeVerdict& verdict) {
    lastVerdict = verdict.kind;
    if (observer != nullptr) {
        observer->Judged(verdict);
    }
}

// Reads out what waits in the receive queue, so that the observer sees what is
// thrown away; the purge that follows in any case clears what comes meanwhile.
void ModbusMaster::ReportQueued(DiscardMoment moment) {
    std::uint8_t bytes[FrameSize];
    for (int round = 0; round < MostQueuedReads; ++round) {
        const int n = static_cast<int>(port->ReadQueued(bytes, sizeof bytes));
        if (n > 0) {
            observer->BytesDiscarded(moment, bytes, n);
        }
        if (n < static_cast<int>(sizeof bytes)) {
            return;
        }
    }
}

void ModbusMaster::DecodeRegisters(const std::uint8_t* source, std::uint16_t* destination,
                                   std::uint16_t count) const {
    for (int i = 0; i < count; ++i) {
        destination[i] = static_cast<std::uint16_t>(source[BytesPerRegister * i] << BitsPerByte |
                                                    source[BytesPerRegister * i + 1]);
    }
}
