#pragma once

#include "device/exchange_verdict.h"

#include <cstdint>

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
