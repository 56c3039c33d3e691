#include "zorctl/output/reading_text.h"

#include "console/number_text.h"

#include <cstdlib>

namespace {

constexpr int HundredthsDecimals = 2;
constexpr int TenthsDecimals = 1;

struct ExceptionNaming {
    std::int32_t code;
    const char* name;
};

// The protocol's own names for the codes it defines.
constexpr ExceptionNaming ExceptionNames[] = {
    {1, "illegal function"},
    {2, "illegal data address"},
    {3, "illegal data value"},
    {4, "server device failure"},
    {5, "acknowledge"},
    {6, "server device busy"},
    {8, "memory parity error"},
    {10, "gateway path unavailable"},
    {11, "gateway target device failed to respond"},
};

} // namespace

namespace reading_text {

std::string Hundredths(std::int16_t raw) {
    return FixedText(ScaledValue(raw, HundredthsDivisor), HundredthsDecimals);
}

std::string Tenths(std::int16_t raw) {
    return FixedText(ScaledValue(raw, TenthsDivisor), TenthsDecimals);
}

WrittenCorrection Correction(float typed) {
    WrittenCorrection written;
    written.raw = CorrectionRaw(typed);
    // From the register, not the typed number: a register holds no -0, and
    // its halves were rounded to even where the text rounds them away.
    written.shown = Hundredths(written.raw);
    return written;
}

std::string SerialNumber(std::uint32_t serialNumber) {
    return std::to_string(serialNumber);
}

std::string Firmware(std::uint16_t version) {
    return FirmwareText(version);
}

const char* ExceptionName(std::int32_t code) {
    for (const ExceptionNaming& known : ExceptionNames) {
        if (known.code == code) {
            return known.name;
        }
    }
    return nullptr;
}

std::string ExceptionText(std::int32_t code) {
    std::string text = "exception " + std::to_string(code);
    if (const char* name = ExceptionName(code)) {
        text += std::string(" (") + name + ")";
    }
    return text;
}

std::string Failure(std::int32_t lastException) {
    if (lastException != 0) {
        return "refused: " + ExceptionText(lastException);
    }
    return "no answer";
}

double AsNumber(const std::string& shown) {
    // The texts use "." whatever the locale, and the program never changes
    // the C locale, so strtod reads them as written.
    return std::strtod(shown.c_str(), nullptr);
}

} // namespace reading_text
