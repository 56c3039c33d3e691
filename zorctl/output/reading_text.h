#pragma once

#include "device/transducer.h"

#include <cstdint>
#include <string>

// The unit's values as text, by the number rules of the window tool's value
// fields: raw register values divided by 100 or 10 and shown with 2 or 1
// decimals, the firmware as hexadecimal digits, the serial number unsigned.
namespace reading_text {

inline constexpr const char* TemperatureUnit = "degC";
inline constexpr const char* HumidityUnit = "%RH";
inline constexpr const char* FormaldehydeUnit = "ppb";

// What a raw register value is divided by: temperature, humidity and the
// corrections in hundredths, formaldehyde in tenths.
inline constexpr int HundredthsDivisor = 100;
inline constexpr int TenthsDivisor = 10;

// Temperature, humidity and both corrections: raw / 100 with 2 decimals.
std::string Hundredths(std::int16_t raw);
// Formaldehyde: raw / 10 with 1 decimal.
std::string Tenths(std::int16_t raw);
// A typed correction as it goes to the unit: the register value (the window
// tool's rounding, halves to even) and that value shown as the unit reports
// it back, so 0.125 is written as 12 and shown "0.12", and -0 as "0.00".
struct WrittenCorrection {
    std::int16_t raw = 0;
    std::string shown;
};
WrittenCorrection Correction(float typed);
std::string SerialNumber(std::uint32_t serialNumber);
std::string Firmware(std::uint16_t version);

// The protocol's name of an exception code, or null for a code it defines none for.
const char* ExceptionName(std::int32_t code);

// A Modbus exception code with its name where it has one:
// "exception 2 (illegal data address)", "exception 77".
std::string ExceptionText(std::int32_t code);

// How a failed exchange ended: "no answer", or
// "refused: exception 2 (illegal data address)" when the unit sent a Modbus
// exception.
std::string Failure(std::int32_t lastException);

// The shown text read back as a number, for machine-readable output: the
// same digits, with no binary rounding added.
double AsNumber(const std::string& shown);

} // namespace reading_text
