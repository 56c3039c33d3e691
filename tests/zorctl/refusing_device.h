#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A Modbus device of another kind at the far end of a line, played by the
// test program: it answers every request to its own address with an
// exception. Only the framing is here; each runner moves the bytes.
class RefusingDevice {
public:
    RefusingDevice(std::uint8_t address, std::uint8_t exception)
        : address(address), exception(exception) {}

    // Takes bytes off the line; gives the replies now due. A request is an
    // 8-byte frame with a matching CRC; whatever else comes is skipped.
    std::vector<std::uint8_t> Hear(const std::uint8_t* bytes, std::size_t count) {
        heard.insert(heard.end(), bytes, bytes + count);
        std::vector<std::uint8_t> replies;
        std::size_t at = 0;
        while (heard.size() - at >= RequestLength) {
            const std::uint8_t* frame = heard.data() + at;
            if (Crc(frame, RequestLength) != 0) {
                ++at;
                continue;
            }
            requestsTo.push_back(frame[0]);
            if (frame[0] == address) {
                const std::uint8_t reply[] = {
                    address, static_cast<std::uint8_t>(frame[1] | ExceptionFlag), exception};
                const std::uint16_t crc = Crc(reply, sizeof reply);
                replies.insert(replies.end(), reply, reply + sizeof reply);
                replies.push_back(static_cast<std::uint8_t>(crc & LowByte));
                replies.push_back(static_cast<std::uint8_t>(crc >> BitsPerByte));
            }
            at += RequestLength;
        }
        heard.erase(heard.begin(), heard.begin() + static_cast<std::ptrdiff_t>(at));
        return replies;
    }

    // The addresses of the requests heard, in order.
    std::vector<std::uint8_t> requestsTo;

private:
    static constexpr std::size_t RequestLength = 8;
    static constexpr std::uint8_t ExceptionFlag = 0x80;
    static constexpr std::uint16_t LowByte = 0xFF;
    static constexpr int BitsPerByte = 8;

    static std::uint16_t Crc(const std::uint8_t* bytes, std::size_t length) {
        std::uint16_t crc = 0xFFFF;
        for (std::size_t i = 0; i < length; ++i) {
            crc ^= bytes[i];
            for (int bit = 0; bit < BitsPerByte; ++bit) {
                crc = (crc & 1) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                                     : static_cast<std::uint16_t>(crc >> 1);
            }
        }
        return crc;
    }

    std::uint8_t address;
    std::uint8_t exception;
    std::vector<std::uint8_t> heard;
};
