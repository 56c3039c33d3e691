#pragma once

#include "device/line_control.h"
#include "device/serial_port.h"
#include "device/serial_timeouts.h"

#include <cstdint>

// Line set-up of the Modbus link: 8 data bits, 1 stop bit, binary mode with
// every flow control and parity checking off, the DTR and RTS lines off
// unless a converter needs them (LineControl), and read time-outs long
// enough for a whole reply at the given rate.
namespace ModbusLine {

// Only fBinary: hardware and XON/XOFF flow control, DTR, RTS and the driver's
// parity check all off. The window tool's line.
constexpr std::uint32_t ControlFlags = 1;

// ControlFlags with the DCB's fDtrControl and fRtsControl set as `control`
// asks (enable, or RTS toggle).
std::uint32_t ControlFlagsFor(const LineControl& control);
constexpr std::uint8_t ByteSize = 8;
constexpr std::uint8_t StopBits = SerialPort::OneStopBit;

// Time-outs for baudRate (not 0): about 11 bit times per byte plus a constant
// that covers the unit's turnaround.
SerialTimeouts Timeouts(std::uint32_t baudRate);

// The longest a Read of count bytes can wait under Timeouts(baudRate), in ms.
std::uint32_t LongestReadWait(std::uint32_t baudRate, std::uint32_t count);

// The longest a USB adapter may hold bytes it received before the port has
// them: FTDI's chips hold a short packet until their latency timer runs out
// (16 ms by default) and hand it on at the next USB poll, so bytes of one
// reply can reach the port up to about two such periods apart. A line
// counts as quiet only after this long without a byte.
constexpr std::uint32_t AdapterHoldMs = 32;

// Above this rate a Modbus line keeps a fixed silence between frames instead
// of 3.5 characters, which there is too short for many units to tell frames
// apart.
constexpr std::uint32_t FixedSilenceAboveRate = 19200;
constexpr std::uint32_t FixedSilenceMicros = 1750;

// The silence that ends a frame on the line, in microseconds: 3.5
// characters of 11 bits up to 19200 baud, a fixed 1.75 ms above.
std::uint32_t FrameSilenceMicros(std::uint32_t baudRate);

// Line parameters first, then the time-outs. True when the device holds the
// line asked for (SerialPort::SetLine). A rate of 0 leaves the line and its
// time-outs as they are, and is false.
bool Apply(SerialPort& port, std::uint32_t baudRate, std::uint8_t parity,
           const LineControl& control = {});

} // namespace ModbusLine
