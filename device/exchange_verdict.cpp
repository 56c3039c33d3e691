#include "device/exchange_verdict.h"

#include "device/modbus_crc.h"
#include "device/modbus_frame.h"

#include <cstddef>

namespace {

using namespace modbus_frame;
using Kind = ExchangeVerdict::Kind;
using Field = ExchangeVerdict::Field;

constexpr int BitsPerByte = 8;

std::uint16_t Word(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] << BitsPerByte | bytes[1]);
}

ExchangeVerdict Differs(Field field, std::uint16_t received, std::uint16_t expected) {
    return {Kind::OtherRequest, 0, 0, 0, field, received, expected};
}

// Whether a sound frame is the reply to the request: the same unit and
// function (flagged for an exception), a read's byte count for the registers
// asked, a write's echo of the register and value sent. The first field that
// differs, or Field::None when it answers the request.
ExchangeVerdict Mismatch(const std::uint8_t* request, const std::uint8_t* frame, bool exception,
                         int expected) {
    const std::uint8_t unit = frame[UnitOffset];
    const std::uint8_t function = frame[FunctionOffset];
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
        const std::uint16_t reg = Word(frame + RegisterEchoOffset);
        const std::uint16_t value = Word(frame + ValueEchoOffset);
        if (reg != Word(request + RegisterEchoOffset)) {
            return Differs(Field::Register, reg, Word(request + RegisterEchoOffset));
        }
        if (value != Word(request + ValueEchoOffset)) {
            return Differs(Field::Value, value, Word(request + ValueEchoOffset));
        }
        return Differs(Field::None, 0, 0);
    }
    const std::uint8_t byteCount = frame[ByteCountOffset];
    const int askedBytes = expected - ReadReplyOverhead;
    if (byteCount != askedBytes) {
        return Differs(Field::ByteCount, byteCount, static_cast<std::uint16_t>(askedBytes));
    }
    return Differs(Field::None, 0, 0);
}

} // namespace

ExchangeVerdict JudgeFrame(const std::uint8_t* request, const std::uint8_t* frame, int received,
                           int expected) {
    ExchangeVerdict verdict{Kind::Ok, received, expected, 0, Field::None, 0, 0};
    // Over the whole frame, CRC included, the check comes out 0 when it matches.
    if (ModbusCrc(frame, static_cast<std::size_t>(received)) != 0) {
        verdict.kind = Kind::CrcError;
        return verdict;
    }
    const bool exception = (frame[FunctionOffset] & ExceptionFlag) != 0;
    ExchangeVerdict mismatch = Mismatch(request, frame, exception, expected);
    if (mismatch.field != Field::None) {
        mismatch.received = received;
        mismatch.expected = expected;
        return mismatch;
    }
    if (exception) {
        verdict.kind = Kind::Exception;
        verdict.exceptionCode = frame[ExceptionCodeOffset];
    }
    return verdict;
}
