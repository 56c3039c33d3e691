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
// the frame silence, if longer) before it counts as quiet: long enough for
// the scheduler's hiccups between two bytes of one reply.
constexpr std::uint32_t QuietAfterFailureMs = 10;
// How many reply time-outs after a failure a late reply is waited for.
constexpr std::int64_t LateReplyTimeouts = 2;
// Bytes taken per read while throwing away.
constexpr int ThrowAwayChunk = 32;
// A read that comes back with nothing in under half its time-out did not
// wait at all: the device is gone or closed, and nothing more will come.
constexpr std::int64_t ReadReturnedAtOnce = 2;

// Microseconds as the whole milliseconds a read time-out can wait, rounded
// down, and at least one: a following byte of the unit (one character, 0.6
// ms at 19200 baud) still comes within it, and a request right after a good
// reply waits little more than the line makes it.
constexpr std::int64_t WholeMillis(std::int64_t micros) {
    return std::max<std::int64_t>(1, micros / MicrosPerMilli);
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
    return ModbusLine::Apply(*port, rate, parity);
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
//   counted from the reply's last byte: a request that follows sooner first
//   reads for the rest of it (in whole milliseconds rounded down, at least
//   one). Surplus
//   bytes after a reply are thrown away so, and a request is never put on
//   the line while the unit's bytes still are (on RS-485 both would be
//   garbled).
//
// The wait is bounded: it ends at the latest one more late-reply window after
// the later of the failure's window and its own start, whatever keeps coming
// (four reply time-outs in all after a failure, about 0.5 s at 19200 and
// 1.6 s at 1200 baud). It is short when the line is already quiet: a request
// made after the window (the window tool's next poll a second later) waits
// one quiet interval, and one made after the frame silence waits nothing, so
// a clean exchange after a clean one pays nothing unless it follows at once.
// A read that comes back empty at once means the device is gone, and ends
// the wait rather than spinning on it.
void ModbusMaster::SettleLine() {
    discardedCount = 0;
    if (exchangeEnd == NoExchangeYet || baudRate == 0) {
        return;
    }
    const std::int64_t silence = ModbusLine::FrameSilenceMicros(baudRate);
    if (exchangeFailed) {
        const std::int64_t window = LateReplyTimeouts * MicrosPerMilli *
                                    ModbusLine::LongestReadWait(baudRate, ShortestReply);
        const auto silenceMs = static_cast<std::uint32_t>(WholeMillis(silence));
        WaitForQuiet(exchangeEnd + window, std::max(silenceMs, QuietAfterFailureMs),
                     DiscardMoment::AfterFailure);
    } else {
        const std::int64_t left = exchangeEnd + silence - LineClock::NowMicros();
        if (left > 0) {
            WaitForQuiet(exchangeEnd, static_cast<std::uint32_t>(WholeMillis(left)),
                         DiscardMoment::BeforeRequest);
        }
    }
    exchangeFailed = false;
}

// Reads until a read of quietMs brings nothing after `until` has passed (see
// SettleLine for the bound), then puts the line's time-outs back.
void ModbusMaster::WaitForQuiet(std::int64_t until, std::uint32_t quietMs, DiscardMoment moment) {
    const std::int64_t now = LineClock::NowMicros();
    const std::int64_t bound =
        std::max(until, now) +
        LateReplyTimeouts * MicrosPerMilli * ModbusLine::LongestReadWait(baudRate, ShortestReply);
    const std::int64_t quiet = quietMs * MicrosPerMilli;
    SerialTimeouts listen = ModbusLine::Timeouts(baudRate);
    listen.ReadTotalTimeoutMultiplier = 0;
    listen.ReadTotalTimeoutConstant = quietMs;
    port->SetTimeouts(listen);
    for (;;) {
        const std::int64_t before = LineClock::NowMicros();
        const int thrown = ThrowAway(moment);
        const std::int64_t after = LineClock::NowMicros();
        if (after >= bound) {
            break;
        }
        if (thrown > 0) {
            continue;
        }
        if (after - before < quiet / ReadReturnedAtOnce || after >= until) {
            break;
        }
    }
    port->SetTimeouts(ModbusLine::Timeouts(baudRate));
}

// One read of what is on the line into the throw-away buffer; the count of
// bytes read. Bytes past the buffer's end are counted, and the last chunk's
// room is reused for them. An observer is shown each read's bytes as they go.
int ModbusMaster::ThrowAway(DiscardMoment moment) {
    const int at = std::min(discardedCount, FrameSize - ThrowAwayChunk);
    const int n = static_cast<int>(port->Read(Discarded + at, ThrowAwayChunk));
    discardedCount += n;
    if (observer != nullptr && n > 0) {
        observer->BytesDiscarded(moment, Discarded + at, n);
    }
    return n;
}

bool ModbusMaster::ReceiveReply(int expected) {
    // The reply overwrites the request, which the checks still need.
    std::uint8_t request[RequestLengthWithoutCrc];
    std::memcpy(request, FrameBuffer, sizeof request);
    int received = ReadInto(0, ShortestReply);
    if (received < ShortestReply) {
        Judge(Verdict(received == 0 ? Kind::NoReply : Kind::CutShort, received, expected));
        return FailOnLine();
    }
    const bool exception = (FrameBuffer[FunctionOffset] & ExceptionFlag) != 0;
    if (!exception) {
        received = ReadInto(received, expected - received);
        // Cut short: what comes late is cleared before the next request.
        if (received < expected) {
            Judge(Verdict(Kind::CutShort, received, expected));
            return FailOnLine();
        }
    }
    const ExchangeVerdict verdict = JudgeFrame(request, FrameBuffer, received, expected);
    // A damaged frame, or a sound one that answers another request (late
    // bytes of an earlier exchange, another unit), is unusable.
    if (verdict.kind == Kind::CrcError || verdict.kind == Kind::OtherRequest) {
        return Refuse(verdict);
    }
    exchangeEnd = LineClock::NowMicros();
    if (verdict.kind == Kind::Exception) {
        lastException = verdict.exceptionCode;
    }
    Judge(verdict);
    return verdict.kind == Kind::Ok;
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
