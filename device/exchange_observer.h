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

// When bytes nobody asked for were read off the line and thrown away.
enum class DiscardMoment : std::uint8_t {
    BeforeRequest, // left after a good exchange (surplus), or on the line before the first
    AfterFailure,  // what came after a failed exchange: a late reply, the rest of a cut one
};

// Watches the line through the master's eyes, for a trace. The master calls it
// only when one is set, so an unwatched exchange costs a null test per event.
// Per exchange: any discards before the request, RequestSent, BytesReceived for
// each read that brought bytes, Judged, then any discards after a failure.
// Code that talks to the line outside the master may report its own exchanges
// in the same order.
class ExchangeObserver {
public:
    virtual ~ExchangeObserver() = default;

    // The request as handed to the port, of which `written` bytes were accepted.
    virtual void RequestSent(const std::uint8_t* bytes, int count, int written) = 0;
    virtual void BytesReceived(const std::uint8_t* bytes, int count) = 0;
    virtual void Judged(const ExchangeVerdict& verdict) = 0;
    virtual void BytesDiscarded(DiscardMoment moment, const std::uint8_t* bytes, int count) = 0;
};
