#pragma once

#include <cstddef>
#include <cstdint>

// The CRC-16 of Modbus RTU: register from 0xFFFF, polynomial 0xA001 shifted
// right, no final XOR; sent low byte first. Over a frame that ends with its
// own CRC it comes out 0, which is how a received frame is checked.
std::uint16_t ModbusCrc(const std::uint8_t* bytes, std::size_t length);
