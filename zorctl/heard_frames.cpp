/*
 * Builds the scan's identity probe and reads back what the line returned. ReadHeardFrames walks
 * the received bytes and asks ReplyAt at each position whether a whole normal or exception reply
 * starts there. If one does, it records the sender's address and jumps past the reply; if not, it
 * marks garbage and moves on by one byte.
 */
#include "zorctl/heard_frames.h"

#include "device/modbus_crc.h"

#include <cstddef>

namespace {

constexpr std::uint8_t ReadInputFunction = 4;
constexpr std::uint8_t ExceptionFlag = 0x80;
constexpr std::uint16_t IdentityRegisters = 4;
constexpr std::uint8_t IdentityByteCount = 2 * IdentityRegisters;
// Address, function, byte count, 8 data bytes, CRC.
constexpr std::size_t IdentityReplyLength = 3 + IdentityByteCount + 2;
// Address, function | 0x80, exception code, CRC.
constexpr std::size_t ExceptionReplyLength = 5;
constexpr std::size_t FunctionOffset = 1;
constexpr std::size_t ByteCountOffset = 2;

constexpr int BitsPerByte = 8;
constexpr std::uint16_t ByteMask = 0xFF;

// The length of the sound reply that starts here, or 0.
std::size_t ReplyAt(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    // The caller keeps `at` below bytes.size(), so this never wraps. A tail shorter than 5 bytes
    // fits neither shape and gives 0.
    const std::size_t left = bytes.size() - at;
    const std::uint8_t* frame = bytes.data() + at;
    // The address byte is not checked, so a reply from any sender counts. A Modbus CRC run over a
    // whole frame, its own two CRC bytes included, comes out 0 when they match.
    if (left >= IdentityReplyLength && frame[FunctionOffset] == ReadInputFunction &&
        frame[ByteCountOffset] == IdentityByteCount && ModbusCrc(frame, IdentityReplyLength) == 0) {
        return IdentityReplyLength;
    }
    if (left >= ExceptionReplyLength &&
        frame[FunctionOffset] == (ReadInputFunction | ExceptionFlag) &&
        ModbusCrc(frame, ExceptionReplyLength) == 0) {
        return ExceptionReplyLength;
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
            heard.garbage = true;
            // Moving on by one byte, not by a reply length, lets a reply that begins inside noise
            // still line up. Three noise bytes and then a 13-byte reply give garbage and one
            // address.
            ++at;
            continue;
        }
        heard.addresses.push_back(bytes[at]);
        at += length;
    }
    return heard;
}

std::vector<std::uint8_t> IdentityRequest(std::uint8_t address) {
    // Start register 0 and count 4 go in as big-endian byte pairs; the CRC follows low byte first.
    std::vector<std::uint8_t> request = {address, ReadInputFunction, 0, 0, 0, IdentityRegisters};
    const std::uint16_t crc = ModbusCrc(request.data(), request.size());
    request.push_back(static_cast<std::uint8_t>(crc & ByteMask));
    request.push_back(static_cast<std::uint8_t>(crc >> BitsPerByte));
    return request;
}
