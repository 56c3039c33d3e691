#include "device/modbus_line.h"

namespace {

// Bit times of one character with parity, scaled to milliseconds.
constexpr std::uint32_t CharacterBitsInMilliseconds = 11000;
// Extra wait for the unit to turn the request round, scaled by the rate.
constexpr std::uint32_t TurnaroundBitsInMilliseconds = 300000;
constexpr std::uint32_t MinimumReadConstant = 100;
constexpr std::uint32_t WriteConstant = 100;
// 3.5 characters of 11 bits, in bit times scaled to microseconds.
constexpr std::uint32_t SilenceBitsInMicroseconds = 38500000;

// The DCB's fDtrControl and fRtsControl fields in the flag word, and their
// values: DTR_CONTROL_ENABLE, RTS_CONTROL_ENABLE, RTS_CONTROL_TOGGLE.
constexpr int DtrControlShift = 4;
constexpr int RtsControlShift = 12;
constexpr std::uint32_t LineEnable = 1;
constexpr std::uint32_t RtsToggle = 3;

std::uint32_t RtsControl(LineControl::Rts rts) {
    switch (rts) {
    case LineControl::Rts::On:
        return LineEnable;
    case LineControl::Rts::Toggle:
        return RtsToggle;
    case LineControl::Rts::Off:
        break;
    }
    return 0;
}

} // namespace

namespace ModbusLine {

SerialTimeouts Timeouts(std::uint32_t baudRate) {
    SerialTimeouts timeouts{};
    timeouts.ReadIntervalTimeout = 0;
    timeouts.ReadTotalTimeoutMultiplier = CharacterBitsInMilliseconds / baudRate + 1;
    timeouts.ReadTotalTimeoutConstant =
        TurnaroundBitsInMilliseconds / baudRate + MinimumReadConstant;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = WriteConstant;
    return timeouts;
}

std::uint32_t LongestReadWait(std::uint32_t baudRate, std::uint32_t count) {
    const SerialTimeouts timeouts = Timeouts(baudRate);
    return count * timeouts.ReadTotalTimeoutMultiplier + timeouts.ReadTotalTimeoutConstant;
}

std::uint32_t FrameSilenceMicros(std::uint32_t baudRate) {
    return baudRate > FixedSilenceAboveRate ? FixedSilenceMicros
                                            : SilenceBitsInMicroseconds / baudRate;
}

std::uint32_t ControlFlagsFor(const LineControl& control) {
    const std::uint32_t dtr = control.dtr ? LineEnable : 0;
    return ControlFlags | dtr << DtrControlShift | RtsControl(control.rts) << RtsControlShift;
}

bool Apply(SerialPort& port, std::uint32_t baudRate, std::uint8_t parity,
           const LineControl& control) {
    if (baudRate == 0) {
        return false;
    }
    const bool taken = port.SetLine(ControlFlagsFor(control), baudRate, ByteSize, parity, StopBits);
    port.SetTimeouts(Timeouts(baudRate));
    return taken;
}

} // namespace ModbusLine
