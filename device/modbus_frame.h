#pragma once

#include <array>
#include <cstdint>

// The layout of the Modbus RTU frames this link exchanges (functions 3, 4
// and 6): requests of six bytes and a CRC, read replies, a write's echo and
// exception replies. One definition for the master and for code that puts
// its own frames on the line (the scan's probes).
namespace modbus_frame {

inline constexpr std::uint8_t ReadHoldingFunction = 3;
inline constexpr std::uint8_t ReadInputFunction = 4;
inline constexpr std::uint8_t WriteSingleFunction = 6;
// Set in a reply's function byte when the unit refuses the request.
inline constexpr std::uint8_t ExceptionFlag = 0x80;

inline constexpr int RequestLengthWithoutCrc = 6;
inline constexpr int CrcLength = 2;
inline constexpr int RequestLength = RequestLengthWithoutCrc + CrcLength;
// Address, function | 0x80, exception code, CRC; also the first phase of
// every reply.
inline constexpr int ExceptionReplyLength = 5;
// Read reply: address, function, byte count, values, CRC.
inline constexpr int ReadReplyOverhead = 5;
inline constexpr int BytesPerRegister = 2;
// A write's reply echoes the request whole.
inline constexpr int WriteReplyLength = RequestLength;

inline constexpr int UnitOffset = 0;
inline constexpr int FunctionOffset = 1;
inline constexpr int ExceptionCodeOffset = 2;
inline constexpr int ByteCountOffset = 2;
inline constexpr int ValuesOffset = 3;
// A write's echo repeats the register and the value: request bytes 2 to 5.
inline constexpr int RegisterEchoOffset = 2;
inline constexpr int ValueEchoOffset = 4;

constexpr int ReadReplyLength(int registerCount) {
    return BytesPerRegister * registerCount + ReadReplyOverhead;
}

} // namespace modbus_frame

// A whole request as it goes on the line, CRC included.
using ModbusRequest = std::array<std::uint8_t, modbus_frame::RequestLength>;

// The request `function` to `unit` with its two 16-bit fields (the first
// register and the count of a read, or the register and value of a write).
ModbusRequest MakeModbusRequest(std::uint8_t unit, std::uint8_t function, std::uint16_t address,
                                std::uint16_t operand);
