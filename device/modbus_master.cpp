#include "device/modbus_master.h"

#include "device/modbus_line.h"
#include "device/serial_port.h"

#include <cstring>

namespace {

constexpr std::uint8_t ReadHoldingFunction = 3;
constexpr std::uint8_t ReadInputFunction = 4;
constexpr std::uint8_t WriteSingleFunction = 6;

constexpr int RequestLengthWithoutCrc = 6;
constexpr int CrcLength = 2;
// An exception reply, and the first phase of every reply.
constexpr int ShortestReply = 5;
// Read reply: address, function, byte count, values, CRC.
constexpr int ReadReplyOverhead = 5;
constexpr int WriteReplyLength = 8;
constexpr int BytesPerRegister = 2;

constexpr int UnitOffset = 0;
constexpr int FunctionOffset = 1;
constexpr int ExceptionCodeOffset = 2;
constexpr int ByteCountOffset = 2;
constexpr int ValuesOffset = 3;
// A write's echo repeats the register and the value: request bytes 2 to 5.
constexpr int RegisterEchoOffset = 2;
constexpr int ValueEchoOffset = 4;
constexpr std::uint8_t ExceptionFlag = 0x80;

constexpr std::uint16_t CrcStart = 0xFFFF;
constexpr std::uint16_t CrcPolynomial = 0xA001;
constexpr int BitsPerByte = 8;
constexpr std::uint16_t ByteMask = 0xFF;

constexpr std::uint32_t PurgeBothQueues = SerialPort::PurgeTransmit | SerialPort::PurgeReceive;

// Reading out a queue for an observer stops after this many full buffers, so
// that a line that never stops talking cannot hold the exchange; the purge
// that follows clears the rest.
constexpr int MostQueuedReads = 16;

using Kind = ExchangeVerdict::Kind;
using Field = ExchangeVerdict::Field;

ExchangeVerdict Verdict(Kind kind, int received, int expected) {
    return {kind, received, expected, 0, Field::None, 0, 0};
}

ExchangeVerdict Differs(Field field, std::uint16_t received, std::uint16_t expected) {
    return {Kind::OtherRequest, 0, 0, 0, field, received, expected};
}

constexpr std::uint8_t HighByte(std::uint16_t value) {
    return value >> BitsPerByte;
}
constexpr std::uint8_t LowByte(std::uint16_t value) {
    return value & ByteMask;
}
std::uint16_t Word(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] << BitsPerByte | bytes[1]);
}

} // namespace

ModbusMaster::ModbusMaster()
    : FrameBuffer{}, port(new SerialPort), lastException(0), crc(0), observer(nullptr) {}

ModbusMaster::~ModbusMaster() {
    port->Dispose();
}

bool ModbusMaster::Open(const char* devicePath) {
    return port->Open(devicePath);
}

void ModbusMaster::Close() {
    port->Close();
}

void ModbusMaster::SetLine(std::uint32_t baudRate, std::uint8_t parity) {
    ModbusLine::Apply(*port, baudRate, parity);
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
    crc = CrcStart;
    for (int i = 0; i < length; ++i) {
        crc ^= FrameBuffer[i];
        for (int bit = 0; bit < BitsPerByte; ++bit) {
            const bool carry = (crc & 1) != 0;
            crc >>= 1;
            if (carry) {
                crc ^= CrcPolynomial;
            }
        }
    }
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
    // holds only what answers this request.
    if (observer != nullptr) {
        ReportQueued(DiscardMoment::BeforeRequest);
    }
    port->Purge(SerialPort::PurgeReceive);
    const int written = static_cast<int>(port->Write(FrameBuffer, length + CrcLength));
    if (observer != nullptr) {
        observer->RequestSent(FrameBuffer, length + CrcLength, written);
    }
}

bool ModbusMaster::ReceiveReply(int expected) {
    // The reply overwrites the request, which the checks still need.
    std::uint8_t request[RequestLengthWithoutCrc];
    std::memcpy(request, FrameBuffer, sizeof request);
    int received = ReadInto(0, ShortestReply);
    if (received < ShortestReply) {
        Judge(Verdict(received == 0 ? Kind::NoReply : Kind::CutShort, received, expected));
        return Fail();
    }
    const bool exception = (FrameBuffer[FunctionOffset] & ExceptionFlag) != 0;
    if (!exception) {
        received = ReadInto(received, expected - received);
        // Cut short: what comes late is cleared before the next request.
        if (received < expected) {
            Judge(Verdict(Kind::CutShort, received, expected));
            return Fail();
        }
    }
    // Over the whole frame, CRC included, the check comes out 0 when it matches.
    ComputeCrc(received);
    if (crc != 0) {
        return Refuse(Verdict(Kind::CrcError, received, expected));
    }
    // A sound frame that answers another request (late bytes of an earlier
    // exchange, another unit) is as unusable as a damaged one.
    ExchangeVerdict mismatch = Mismatch(request, exception, expected);
    if (mismatch.field != Field::None) {
        mismatch.received = received;
        mismatch.expected = expected;
        return Refuse(mismatch);
    }
    if (exception) {
        lastException = FrameBuffer[ExceptionCodeOffset];
        ExchangeVerdict refusal = Verdict(Kind::Exception, received, expected);
        refusal.exceptionCode = FrameBuffer[ExceptionCodeOffset];
        Judge(refusal);
        return false;
    }
    Judge(Verdict(Kind::Ok, received, expected));
    return true;
}

// Whether the frame in the buffer is the reply to request: the same unit and
// function (flagged for an exception), a read's byte count for the registers
// asked, a write's echo of the register and value sent. The first field that
// differs, or Field::None when it answers the request.
ExchangeVerdict ModbusMaster::Mismatch(const std::uint8_t* request, bool exception,
                                       int expected) const {
    const std::uint8_t unit = FrameBuffer[UnitOffset];
    const std::uint8_t function = FrameBuffer[FunctionOffset];
    const std::uint8_t asked = request[FunctionOffset];
    if (unit != request[UnitOffset]) {
        return Differs(Field::Unit, unit, request[UnitOffset]);
    }
    const std::uint8_t answering = exception ? asked | ExceptionFlag : asked;
    if (function != answering) {
        return Differs(Field::Function, function, answering);
    }
    if (exception) {
        return Differs(Field::None, 0, 0);
    }
    if (asked == WriteSingleFunction) {
        const std::uint16_t reg = Word(FrameBuffer + RegisterEchoOffset);
        const std::uint16_t value = Word(FrameBuffer + ValueEchoOffset);
        if (reg != Word(request + RegisterEchoOffset)) {
            return Differs(Field::Register, reg, Word(request + RegisterEchoOffset));
        }
        if (value != Word(request + ValueEchoOffset)) {
            return Differs(Field::Value, value, Word(request + ValueEchoOffset));
        }
        return Differs(Field::None, 0, 0);
    }
    const std::uint8_t byteCount = FrameBuffer[ByteCountOffset];
    const int askedBytes = expected - ReadReplyOverhead;
    if (byteCount != askedBytes) {
        return Differs(Field::ByteCount, byteCount, static_cast<std::uint16_t>(askedBytes));
    }
    return Differs(Field::None, 0, 0);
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

// A whole frame that cannot be the reply: whatever follows it belongs to no
// request either.
bool ModbusMaster::Refuse(const ExchangeVerdict& verdict) {
    Judge(verdict);
    if (observer != nullptr) {
        ReportQueued(DiscardMoment::AfterFailure);
    }
    port->Purge(PurgeBothQueues);
    return Fail();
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
