#include "zorctl/scan/heard_frames.h"

#include "device/exchange_verdict.h"
#include "device/transducer.h"

#include <cstddef>

namespace {

using Kind = ExchangeVerdict::Kind;

constexpr std::uint8_t BusIdle = 0x00;

// Whether the `length` bytes here are judged `kind` as the reply to the
// identity request to the address they carry.
bool JudgedAs(const std::uint8_t* frame, int length, Kind kind) {
    const ModbusRequest request = IdentityRequest(frame[modbus_frame::UnitOffset]);
    return JudgeFrame(request.data(), frame, length, IdentityReplyLength).kind == kind;
}

// The length of the sound reply that starts here, or 0.
std::size_t ReplyAt(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    const std::size_t left = bytes.size() - at;
    const std::uint8_t* frame = bytes.data() + at;
    if (left >= IdentityReplyLength && JudgedAs(frame, IdentityReplyLength, Kind::Ok)) {
        return IdentityReplyLength;
    }
    constexpr int RefusalLength = modbus_frame::ExceptionReplyLength;
    if (left >= RefusalLength && JudgedAs(frame, RefusalLength, Kind::Exception)) {
        return RefusalLength;
    }
    return 0;
}

} // namespace

HeardFrames ReadHeardFrames(const std::vector<std::uint8_t>& bytes) {
    HeardFrames heard;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t length = ReplyAt(bytes, at);
        if (length == 0) {
            // No reply starts with 0x00, which a badly biased bus gives as
            // a driver turns round: passed over, it is no garbage.
            heard.garbage = heard.garbage || bytes[at] != BusIdle;
            ++at;
            continue;
        }
        heard.addresses.push_back(bytes[at]);
        at += length;
    }
    return heard;
}
