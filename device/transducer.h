#pragma once

#include "device/line_control.h"
#include "device/line_settings.h"
#include "device/modbus_frame.h"
#include "foundation/base_object.h"

#include <cstddef>
#include <cstdint>

class ExchangeObserver;
class ModbusMaster;
class SerialPort;

// Measured values in register order; raw units 0.01 degC, 0.01 %, 0.1 ppb.
struct Measurements {
    std::int16_t temperature;
    std::int16_t humidity;
    std::int16_t formaldehyde;
};

// The unit's corrections in register order; raw units 0.01 degC and 0.01 %.
struct Corrections {
    std::int16_t temperature;
    std::int16_t humidity;
};

// The unit's own bus settings, in register order (not the order of LineSettings).
struct BusSettings {
    std::uint8_t unitAddress;
    std::uint8_t baudIndex;
    std::uint8_t parityIndex;
};

#ifdef _WIN32
// "\\.\": the prefix that turns a port name into a device path.
inline constexpr char DevicePathPrefix[] = "\\\\.\\";
// The device path buffer: the prefix, the port name and the zero.
inline constexpr std::size_t DevicePathSize = 16;
#else
// A port name is already its device path (/dev/ttyUSB0, /dev/serial/by-id/...).
inline constexpr char DevicePathPrefix[] = "";
inline constexpr std::size_t DevicePathSize = 256;
#endif
// The identity: input registers 0..3, two characters each, read with
// function 4. A scan probes with the same request that ReadIdentity makes.
inline constexpr std::uint16_t IdentityRegister = 0;
inline constexpr std::uint16_t IdentityRegisterCount = 4;
inline constexpr int IdentityReplyLength = modbus_frame::ReadReplyLength(IdentityRegisterCount);
ModbusRequest IdentityRequest(std::uint8_t unit);

// The measurements: input registers 16..18 (temperature, humidity,
// formaldehyde), read with function 4; raw units as Measurements says. A
// building's point list names them so.
inline constexpr std::uint16_t MeasurementsRegister = 16;
inline constexpr std::uint16_t MeasurementsRegisterCount = 3;

// Written to the restart register, restarts the unit.
inline constexpr std::uint16_t RestartCode = 0x55AA;

// One ZOR transducer on the serial line: its register map as typed
// operations. Each operation is exactly one exchange addressed to UnitAddress;
// outputs are written only on success, and LastException tells a refusal by
// the unit (non-zero) from a failed link (0).
//
// A connection (Open) begins with a read, ReadIdentity as both tools do: its
// answer tells whether the adapter echoes, and until a read has told, a
// write whose request merely comes back confirms nothing (the rule is at
// ModbusMaster::ReadReplyStart).
class Transducer : public BaseObject {
public:
    Transducer();
    ~Transducer() override;

    // Opens "\\.\" + portName, closing any open device first. An empty name,
    // or one too long for a device path, leaves the open device alone.
    bool Open(const char* portName);
    void Close();
    // Applies the line to the open device and remembers the unit address;
    // exchanges nothing with the unit. True when the device holds that line
    // (ModbusMaster::SetLine); the window tool goes on either way, as its
    // first exchange shows a line that does not work.
    bool Configure(std::uint32_t baudRate, std::uint8_t parity, std::uint8_t unitAddress);
    // Another unit on the same line: the next operations go to unitAddress,
    // the device keeps its line; exchanges nothing.
    void UseUnitAddress(std::uint8_t unitAddress) { UnitAddress = unitAddress; }
    // The modem-control lines every Configure from here on sets; both off
    // unless set (the window tool's line).
    void SetLineControl(const LineControl& control);

    // The identity, up to its first zero byte (at most 8 characters), or null.
    const char* ReadIdentity();
    bool ReadFirmwareVersion(std::uint16_t& version);
    bool ReadSerialNumber(std::uint32_t& serialNumber);
    bool ReadMeasurements(Measurements& measurements);
    bool ReadBusSettings(BusSettings& settings);
    bool WriteUnitAddress(std::uint8_t address);
    bool WriteBaudIndex(std::uint8_t baudIndex);
    bool WriteParityIndex(std::uint8_t parityIndex);
    bool Restart();
    bool ReadCorrections(Corrections& corrections);
    bool WriteTemperatureCorrection(std::int16_t correction);
    bool WriteHumidityCorrection(std::int16_t correction);
    std::int32_t LastException() const;
    // Whether the last operation's request went to the port whole
    // (ModbusMaster::RequestWritten).
    bool RequestWritten() const;
    // Whether the last operation failed on a reply that came damaged (a CRC
    // that does not match, cut short, or one that answers another request):
    // something answered, but not soundly (ModbusMaster::LastVerdict).
    bool ReplyDamaged() const;
    // Whether the port's device has gone since it was opened (a USB adapter
    // pulled out): only opening the port again can reach the unit.
    bool PortLost() const;
    // Whether the port's device is still there, asked without an exchange;
    // PortLost() is true from the moment it is not.
    bool CheckPort();
    // Whether the last Open was refused because this user may not use the
    // port's device (SerialPort::Denied).
    bool PortDenied() const;
    // Lends the master an observer of every exchange (null: none, the default).
    void Observe(ExchangeObserver* observer);
    // The master's port, for code that talks to the line outside the
    // transducer (ModbusMaster::Port); Configure again before the next
    // operation.
    SerialPort& Port();

private:
    static constexpr int IdentityLength = 8;
    static constexpr int IdentityTextSize = 16;

    bool ReadInput(std::uint16_t first, std::uint16_t count, std::uint16_t* values);
    bool ReadHolding(std::uint16_t first, std::uint16_t count, std::uint16_t* values);
    bool Write(std::uint16_t reg, std::uint16_t value);

    // Characters 8-15 are never written, so the text is always terminated.
    char IdentityText[IdentityTextSize];
    ModbusMaster* master;
    std::uint8_t UnitAddress;
};
