/*
 * Turns line settings into the words zorctl prints, and reads those words back. Names come from
 * ParityWords and BaudRateTable by index. A word is lowered to one letter case first and then
 * compared with the table, so the first equal entry's index is returned. Indices beyond the tables
 * still print, as "parity N" or "baud index N", so an unexpected stored value can still be shown.
 */
#include "zorctl/link/line_names.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr const char* ParityWords[line_names::ParityCount] = {"none", "odd", "even", "mark"};
constexpr const char* OnWord = "on";
constexpr const char* OffWord = "off";
constexpr const char* ToggleWord = "toggle";

std::string Lowered(const std::string& text) {
    std::string lowered = text;
    // Each char goes through unsigned char because std::tolower is undefined for negative values
    // other than EOF.
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered;
}

} // namespace

namespace line_names {

std::string ParityName(std::uint8_t parityIndex) {
    if (parityIndex < ParityCount) {
        return ParityWords[parityIndex];
    }
    return "parity " + std::to_string(parityIndex);
}

std::optional<std::uint8_t> ParityIndex(const std::string& name) {
    const std::string lowered = Lowered(name);
    for (int i = 0; i < ParityCount; ++i) {
        if (lowered == ParityWords[i]) {
            return static_cast<std::uint8_t>(i);
        }
    }
    return std::nullopt;
}

std::optional<std::uint32_t> BaudRate(std::uint8_t baudIndex) {
    if (baudIndex < BaudRateCount) {
        return BaudRateTable[baudIndex];
    }
    return std::nullopt;
}

std::string BaudText(std::uint8_t baudIndex) {
    const auto rate = BaudRate(baudIndex);
    return rate ? std::to_string(*rate) : "baud index " + std::to_string(baudIndex);
}

std::optional<std::uint8_t> BaudIndex(std::uint32_t rate) {
    for (int i = 0; i < BaudRateCount; ++i) {
        if (BaudRateTable[i] == rate) {
            return static_cast<std::uint8_t>(i);
        }
    }
    return std::nullopt;
}

std::string LineText(const LineSettings& line) {
    return "address " + std::to_string(line.unitAddress) + ", " + BaudText(line.baudIndex) +
           " baud, " + ParityName(line.parityIndex) + " parity";
}

std::string ControlText(const LineControl& control) {
    // DTR comes first, then RTS. With DTR off and RTS Toggle the text is ", RTS toggle". With both
    // off it is empty, so a caller can append it to a line without checking.
    std::string text = control.dtr ? ", DTR on" : "";
    if (control.rts != LineControl::Rts::Off) {
        text += std::string(", RTS ") + (control.rts == LineControl::Rts::On ? OnWord : ToggleWord);
    }
    return text;
}

std::optional<bool> OnOff(const std::string& word) {
    const std::string lowered = Lowered(word);
    if (lowered == OnWord || lowered == OffWord) {
        return lowered == OnWord;
    }
    return std::nullopt;
}

std::optional<LineControl::Rts> RtsMode(const std::string& word) {
    // "toggle" is tested here because OnOff knows only on and off.
    if (Lowered(word) == ToggleWord) {
        return LineControl::Rts::Toggle;
    }
    const std::optional<bool> on = OnOff(word);
    if (!on) {
        return std::nullopt;
    }
    return *on ? LineControl::Rts::On : LineControl::Rts::Off;
}

LineSettings StoredLine(const BusSettings& stored) {
    // The values go in as baud index, parity index, address, and this order must match how
    // LineSettings is built.
    return {stored.baudIndex, stored.parityIndex, stored.unitAddress};
}

bool SameLine(const LineSettings& a, const LineSettings& b) {
    // Only address, rate and parity are compared.
    return a.unitAddress == b.unitAddress && a.baudIndex == b.baudIndex &&
           a.parityIndex == b.parityIndex;
}

} // namespace line_names
