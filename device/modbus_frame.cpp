/*
 * Builds a Modbus request frame: unit and function, then the 16-bit address and operand, each high
 * byte first, and then the CRC over those leading bytes, appended low byte first. HighByte and
 * LowByte split a word for both orders.
 */
#include "device/modbus_frame.h"

#include "device/modbus_crc.h"

namespace {

constexpr int BitsPerByte = 8;
constexpr std::uint16_t ByteMask = 0xFF;

constexpr std::uint8_t HighByte(std::uint16_t value) {
    return static_cast<std::uint8_t>(value >> BitsPerByte);
}
constexpr std::uint8_t LowByte(std::uint16_t value) {
    return static_cast<std::uint8_t>(value & ByteMask);
}

} // namespace

ModbusRequest MakeModbusRequest(std::uint8_t unit, std::uint8_t function, std::uint16_t address,
                                std::uint16_t operand) {
    using namespace modbus_frame;
    ModbusRequest request = {
        unit, function, HighByte(address), LowByte(address), HighByte(operand), LowByte(operand)};
    const std::uint16_t crc = ModbusCrc(request.data(), RequestLengthWithoutCrc);
    request[RequestLengthWithoutCrc] = LowByte(crc);
    request[RequestLengthWithoutCrc + 1] = HighByte(crc);
    return request;
}
