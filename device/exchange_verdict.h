#pragma once

#include <cstdint>

// How the master judged one exchange, with what the judgement rests on.
struct ExchangeVerdict {
    enum class Kind : std::uint8_t {
        Ok,           // the reply to the request, sound
        Exception,    // the unit refused the request: exceptionCode
        CrcError,     // a whole frame whose CRC does not match
        CutShort,     // received of expected bytes, then the line fell silent
        OtherRequest, // a sound frame that answers some other request: field differs
        NoReply,      // nothing came before the wait ended
    };
    // The first field of a sound frame that does not fit the request.
    enum class Field : std::uint8_t { None, Unit, Function, ByteCount, Register, Value };

    Kind kind;
    int received; // bytes of the reply read
    int expected; // bytes of a whole normal reply
    std::uint8_t exceptionCode;
    Field field;
    // The differing field as it came and as the request called for it.
    std::uint16_t fieldReceived;
    std::uint16_t fieldExpected;
};

// The verdict on a whole frame read in answer to `request` (both with their
// CRC): `received` is its length (an exception reply's or the whole normal
// reply's), `expected` that of a whole normal reply. A CRC that does not
// match, a sound frame that answers another request, the unit's refusal, or
// the reply. The master judges its exchanges by it, and the scan its probes.
ExchangeVerdict JudgeFrame(const std::uint8_t* request, const std::uint8_t* frame, int received,
                           int expected);
