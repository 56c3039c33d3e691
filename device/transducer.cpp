/*
 * Turns the unit's register map into typed calls on a ModbusMaster that the transducer creates and
 * owns. Open builds a device path from DevicePathPrefix and the port name. Configure or
 * UseUnitAddress sets the unit address. After that, each read or write goes through ReadInput,
 * ReadHolding or Write as a single exchange with that address. The status queries (LastException,
 * PortLost, RequestWritten, ReplyDamaged, CheckPort, PortDenied) pass straight to the master and
 * report on the last exchange or on the port.
 */
#include "device/transducer.h"

#include "device/modbus_master.h"

#include <cstring>

namespace {

// Register map of the unit.
constexpr std::uint16_t FirmwareRegister = 4;
constexpr std::uint16_t FirmwareRegisterCount = 1;
constexpr std::uint16_t SerialNumberRegister = 5;
constexpr std::uint16_t SerialNumberRegisterCount = 2;
// The corrections block starts at the temperature correction, so registers 256 and 257 are read as
// one block of two, while each correction is written on its own at the same address.
constexpr std::uint16_t CorrectionsRegister = 256;
constexpr std::uint16_t TemperatureCorrectionRegister = 256;
constexpr std::uint16_t HumidityCorrectionRegister = 257;
constexpr std::uint16_t CorrectionsRegisterCount = 2;
// Address, baud index and parity index sit at 512, 513 and 514, so one read of three fills
// BusSettings and the single writes reuse those addresses.
constexpr std::uint16_t BusSettingsRegister = 512;
constexpr std::uint16_t UnitAddressRegister = 512;
constexpr std::uint16_t BaudIndexRegister = 513;
constexpr std::uint16_t ParityIndexRegister = 514;
constexpr std::uint16_t BusSettingsRegisterCount = 3;
constexpr std::uint16_t RestartRegister = 1040;

constexpr int BitsPerByte = 8;
constexpr int CharactersPerRegister = 2;
constexpr std::uint16_t ByteMask = 0xFF;
constexpr int HalfWordBits = 16;

// sizeof counts the prefix's terminating zero, so this leaves room for the prefix characters and
// the zero. On Windows that is 16 - 5 = 11 characters; elsewhere it is 256 - 1 = 255.
constexpr std::size_t MaxPortNameLength = DevicePathSize - sizeof(DevicePathPrefix);

constexpr std::uint8_t LowByte(std::uint16_t value) {
    return value & ByteMask;
}

} // namespace

ModbusRequest IdentityRequest(std::uint8_t unit) {
    return MakeModbusRequest(unit, modbus_frame::ReadInputFunction, IdentityRegister,
                             IdentityRegisterCount);
}

// IdentityText starts zero-filled, and that is what terminates the identity after its eight
// characters. UnitAddress stays 0 until Configure or UseUnitAddress sets it.
Transducer::Transducer() : IdentityText{}, master(new ModbusMaster), UnitAddress(0) {}

Transducer::~Transducer() {
    // Closes through the master before the master is disposed.
    Close();
    master->Dispose();
}

bool Transducer::Open(const char* portName) {
    // Checked before Close, so a bad name leaves any open device untouched.
    if (portName == nullptr || portName[0] == '\0') {
        return false;
    }
    const std::size_t length = std::strlen(portName);
    // The length is also checked before Close, for the same reason.
    if (length > MaxPortNameLength) {
        return false;
    }
    Close();
    // The zeroed buffer supplies the terminator, since neither memcpy copies a zero.
    char devicePath[DevicePathSize] = {};
    std::memcpy(devicePath, DevicePathPrefix, sizeof(DevicePathPrefix) - 1);
    // The name goes right after the prefix characters, so "COM8" becomes "\\.\COM8" on Windows.
    std::memcpy(devicePath + sizeof(DevicePathPrefix) - 1, portName, length);
    return master->Open(devicePath);
}

void Transducer::Close() {
    master->Close();
}

void Transducer::Observe(ExchangeObserver* observer) {
    master->Observe(observer);
}

void Transducer::SetLineControl(const LineControl& control) {
    master->SetLineControl(control);
}

SerialPort& Transducer::Port() {
    return master->Port();
}

bool Transducer::Configure(std::uint32_t baudRate, std::uint8_t parity, std::uint8_t unitAddress) {
    // The address is stored before the line is applied, so it is kept even when SetLine fails.
    UnitAddress = unitAddress;
    return master->SetLine(baudRate, parity);
}

const char* Transducer::ReadIdentity() {
    std::uint16_t registers[IdentityRegisterCount];
    if (!ReadInput(IdentityRegister, IdentityRegisterCount, registers)) {
        return nullptr;
    }
    // Characters in the order they came on the line: high byte first.
    for (int k = 0; k < IdentityRegisterCount; ++k) {
        // Register 0x4142, for example, gives "AB": the high byte first, then the low byte.
        IdentityText[CharactersPerRegister * k] = static_cast<char>(registers[k] >> BitsPerByte);
        IdentityText[CharactersPerRegister * k + 1] = static_cast<char>(LowByte(registers[k]));
    }
    // Points into the member buffer, which the next successful ReadIdentity overwrites. A failed
    // read returns null and leaves the earlier text in place.
    return IdentityText;
}

bool Transducer::ReadFirmwareVersion(std::uint16_t& version) {
    return ReadInput(FirmwareRegister, FirmwareRegisterCount, &version);
}

bool Transducer::ReadSerialNumber(std::uint32_t& serialNumber) {
    std::uint16_t halves[SerialNumberRegisterCount];
    if (!ReadInput(SerialNumberRegister, SerialNumberRegisterCount, halves)) {
        return false;
    }
    // The first register is the high half: {0x0001, 0x0002} gives 65538.
    serialNumber = static_cast<std::uint32_t>(halves[0]) << HalfWordBits | halves[1];
    return true;
}

bool Transducer::ReadMeasurements(Measurements& measurements) {
    std::uint16_t values[MeasurementsRegisterCount];
    if (!ReadInput(MeasurementsRegister, MeasurementsRegisterCount, values)) {
        return false;
    }
    // The cast reads the register as two's complement, so 0xFFFB becomes -5, that is -0.05 degC.
    measurements.temperature = static_cast<std::int16_t>(values[0]);
    measurements.humidity = static_cast<std::int16_t>(values[1]);
    measurements.formaldehyde = static_cast<std::int16_t>(values[2]);
    return true;
}

bool Transducer::ReadBusSettings(BusSettings& settings) {
    std::uint16_t values[BusSettingsRegisterCount];
    if (!ReadHolding(BusSettingsRegister, BusSettingsRegisterCount, values)) {
        return false;
    }
    // Only the low byte of each register carries the setting.
    settings.unitAddress = LowByte(values[0]);
    settings.baudIndex = LowByte(values[1]);
    settings.parityIndex = LowByte(values[2]);
    return true;
}

bool Transducer::WriteUnitAddress(std::uint8_t address) {
    return Write(UnitAddressRegister, address);
}

bool Transducer::WriteBaudIndex(std::uint8_t baudIndex) {
    return Write(BaudIndexRegister, baudIndex);
}

bool Transducer::WriteParityIndex(std::uint8_t parityIndex) {
    return Write(ParityIndexRegister, parityIndex);
}

bool Transducer::Restart() {
    return Write(RestartRegister, RestartCode);
}

bool Transducer::ReadCorrections(Corrections& corrections) {
    std::uint16_t values[CorrectionsRegisterCount];
    if (!ReadHolding(CorrectionsRegister, CorrectionsRegisterCount, values)) {
        return false;
    }
    // Same signed reading as the measurements: 0xFF6A becomes -150, that is -1.50.
    corrections.temperature = static_cast<std::int16_t>(values[0]);
    corrections.humidity = static_cast<std::int16_t>(values[1]);
    return true;
}

bool Transducer::WriteTemperatureCorrection(std::int16_t correction) {
    // The cast keeps the two's complement bits: -150 is sent as 0xFF6A.
    return Write(TemperatureCorrectionRegister, static_cast<std::uint16_t>(correction));
}

bool Transducer::WriteHumidityCorrection(std::int16_t correction) {
    return Write(HumidityCorrectionRegister, static_cast<std::uint16_t>(correction));
}

std::int32_t Transducer::LastException() const {
    return master->LastException();
}

bool Transducer::PortLost() const {
    return master->PortLost();
}

bool Transducer::RequestWritten() const {
    return master->RequestWritten();
}

bool Transducer::ReplyDamaged() const {
    using Kind = ExchangeVerdict::Kind;
    const Kind verdict = master->LastVerdict();
    // Only these three verdicts count as damaged; any other verdict gives false.
    return verdict == Kind::CrcError || verdict == Kind::CutShort || verdict == Kind::OtherRequest;
}

bool Transducer::CheckPort() {
    return master->CheckPort();
}

bool Transducer::PortDenied() const {
    return master->PortDenied();
}

bool Transducer::ReadInput(std::uint16_t first, std::uint16_t count, std::uint16_t* values) {
    // Function 4, addressed to whatever UnitAddress holds at the time of the call.
    return master->ReadInputRegisters(UnitAddress, first, count, values);
}

bool Transducer::ReadHolding(std::uint16_t first, std::uint16_t count, std::uint16_t* values) {
    // Function 3, as used for the corrections and bus settings.
    return master->ReadHoldingRegisters(UnitAddress, first, count, values);
}

bool Transducer::Write(std::uint16_t reg, std::uint16_t value) {
    // A single-register write to the current UnitAddress; all the write operations and Restart go
    // through here.
    return master->WriteSingleRegister(UnitAddress, reg, value);
}
