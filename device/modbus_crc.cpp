/*
 * Computes the Modbus RTU CRC bit by bit: each byte is XORed into the low end of the register,
 * then eight right shifts fold the polynomial in whenever a 1 bit drops out.
 */
#include "device/modbus_crc.h"

namespace {

constexpr std::uint16_t CrcStart = 0xFFFF;
constexpr std::uint16_t CrcPolynomial = 0xA001;
constexpr int BitsPerByte = 8;

} // namespace

std::uint16_t ModbusCrc(const std::uint8_t* bytes, std::size_t length) {
    std::uint16_t crc = CrcStart;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < BitsPerByte; ++bit) {
            const bool carry = (crc & 1) != 0;
            crc >>= 1;
            if (carry) {
                crc ^= CrcPolynomial;
            }
        }
    }
    return crc;
}
