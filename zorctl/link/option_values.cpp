/*
 * Reads each option's command-line text into a checked value or a one-line reason that begins with
 * the text in quotes. Whole numbers go through WholeNumber (std::from_chars, which takes no plus
 * sign or leading blank). Decimals go through DecimalNumber (the console's TryReadNumber). Both
 * are followed by a range check, and words go through line_names. Lists are split at commas and
 * each element is read by the single-value reader. Repeats are dropped while first-seen order is
 * kept, and the first bad element ends the list with its reason.
 */
#include "zorctl/link/option_values.h"

#include "console/number_text.h"
#include "zorctl/link/line_names.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>

namespace {

constexpr char ListSeparator = ',';
constexpr char RangeSeparator = '-';
constexpr const char* AllWord = "all";

// A whole decimal number that is the entire text: no sign, no blanks.
std::optional<std::int64_t> WholeNumber(const std::string& text) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // `stop != end` refuses trailing text such as "12a" or "12 ". A minus sign is read, so
    // negative numbers are left to each caller's range check. A value past int64 gives an error
    // and so none.
    if (text.empty() || error != std::errc{} || stop != end) {
        return std::nullopt;
    }
    return value;
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::istringstream stream(text);
    std::string part;
    while (std::getline(stream, part, separator)) {
        parts.push_back(part);
    }
    // getline gives no empty last part after a trailing separator, so one is added here. "1,2,"
    // gives "1", "2", "", and the empty part then fails its reader instead of being dropped.
    if (!text.empty() && text.back() == separator) {
        parts.emplace_back();
    }
    return parts;
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// A linear search keeps first-seen order; a list holds at most 247 distinct values.
void AddOnce(std::vector<std::uint8_t>& values, std::uint8_t value) {
    for (const std::uint8_t held : values) {
        if (held == value) {
            return;
        }
    }
    values.push_back(value);
}

// One element of an address list: "17" or "10-20".
std::string AddAddressRange(const std::string& part, std::vector<std::uint8_t>& addresses) {
    const std::size_t dash = part.find(RangeSeparator);
    const std::string firstText = part.substr(0, dash);
    // Without a dash both ends are the same text, so "17" is the range 17-17. Only the first dash
    // splits, so "1-2-3" leaves "2-3" as the last end, which fails as an address.
    const std::string lastText = dash == std::string::npos ? firstText : part.substr(dash + 1);
    const Parsed<std::uint8_t> first = ParseAddress(firstText);
    const Parsed<std::uint8_t> last = ParseAddress(lastText);
    if (!first.value || !last.value) {
        // When both ends are bad, the first end's problem is reported.
        return Quoted(part) + ": " + (first.value ? last.problem : first.problem);
    }
    if (*first.value > *last.value) {
        return Quoted(part) + ": a range goes from the lower address to the higher";
    }
    // "10-12" adds 10, 11 and 12, skipping any that earlier parts already added.
    for (int address = *first.value; address <= *last.value; ++address) {
        AddOnce(addresses, static_cast<std::uint8_t>(address));
    }
    return {};
}

// A list of "all" or of single values, each read by `parseOne`.
template <typename ParseOne>
Parsed<std::vector<std::uint8_t>> ParseChoiceList(const std::string& text, int tableSize,
                                                  ParseOne parseOne) {
    std::vector<std::uint8_t> values;
    // "all" is matched exactly and in lower case only, unlike parity words. It gives every index
    // 0..tableSize-1 in table order.
    if (text == AllWord) {
        for (int i = 0; i < tableSize; ++i) {
            values.push_back(static_cast<std::uint8_t>(i));
        }
        return Parsed<std::vector<std::uint8_t>>::Ok(values);
    }
    for (const std::string& part : Split(text, ListSeparator)) {
        const Parsed<std::uint8_t> one = parseOne(part);
        if (!one.value) {
            return Parsed<std::vector<std::uint8_t>>::Fail(one.problem);
        }
        AddOnce(values, *one.value);
    }
    // Reached only for an empty text, which splits into no parts; every part otherwise either adds
    // a value or ends the list.
    if (values.empty()) {
        return Parsed<std::vector<std::uint8_t>>::Fail("the list is empty");
    }
    return Parsed<std::vector<std::uint8_t>>::Ok(values);
}

// The typed number by the window tool's rules; none for a text it would read
// as 0 because it is no number, or for one it would cut.
std::optional<float> DecimalNumber(const std::string& text) {
    float value = 0.0f;
    // The length is checked first, so TryReadNumber is only given texts it reads whole.
    if (text.size() > static_cast<std::size_t>(ReadNumberMostCharacters) ||
        !TryReadNumber(text.c_str(), value)) {
        return std::nullopt;
    }
    return value;
}

} // namespace

Parsed<std::uint8_t> ParseAddress(const std::string& text) {
    const std::optional<std::int64_t> number = WholeNumber(text);
    // 0 and 248 fail, and so do texts such as " 5" or "+5".
    if (!number || *number < line_names::LowestAddress || *number > line_names::HighestAddress) {
        return Parsed<std::uint8_t>::Fail(Quoted(text) + " is not a unit address (1..247)");
    }
    return Parsed<std::uint8_t>::Ok(static_cast<std::uint8_t>(*number));
}

Parsed<std::uint8_t> ParseBaud(const std::string& text) {
    const std::optional<std::int64_t> number = WholeNumber(text);
    // The range check before the cast keeps a number past uint32 from wrapping onto a rate of the
    // table; 4294986496 (2^32 + 19200) would otherwise become 19200. 0 and negative numbers are
    // refused here too.
    const std::optional<std::uint8_t> index =
        number && *number > 0 && *number <= std::numeric_limits<std::uint32_t>::max()
            ? line_names::BaudIndex(static_cast<std::uint32_t>(*number))
            : std::nullopt;
    if (!index) {
        return Parsed<std::uint8_t>::Fail(
            Quoted(text) + " is not a baud rate (1200 2400 4800 9600 19200 38400 57600 115200)");
    }
    return Parsed<std::uint8_t>::Ok(*index);
}

Parsed<std::uint32_t> ParseSerialNumber(const std::string& text) {
    const std::optional<std::int64_t> number = WholeNumber(text);
    // 0 is accepted; only negative numbers and values beyond 32 bits fail.
    if (!number || *number < 0 || *number > std::numeric_limits<std::uint32_t>::max()) {
        return Parsed<std::uint32_t>::Fail(Quoted(text) +
                                           " is not a serial number (0..4294967295)");
    }
    return Parsed<std::uint32_t>::Ok(static_cast<std::uint32_t>(*number));
}

Parsed<std::uint8_t> ParseParity(const std::string& text) {
    const std::optional<std::uint8_t> index = line_names::ParityIndex(text);
    if (!index) {
        return Parsed<std::uint8_t>::Fail(Quoted(text) +
                                          " is not a parity (none, odd, even, mark)");
    }
    return Parsed<std::uint8_t>::Ok(*index);
}

Parsed<bool> ParseDtr(const std::string& text) {
    const std::optional<bool> on = line_names::OnOff(text);
    if (!on) {
        return Parsed<bool>::Fail(Quoted(text) + " is not on or off");
    }
    return Parsed<bool>::Ok(*on);
}

Parsed<LineControl::Rts> ParseRts(const std::string& text) {
    const std::optional<LineControl::Rts> mode = line_names::RtsMode(text);
    if (!mode) {
        return Parsed<LineControl::Rts>::Fail(Quoted(text) + " is not on, off or toggle");
    }
    return Parsed<LineControl::Rts>::Ok(*mode);
}

Parsed<std::vector<std::uint8_t>> ParseAddressSet(const std::string& text) {
    std::vector<std::uint8_t> addresses;
    for (const std::string& part : Split(text, ListSeparator)) {
        const std::string problem = AddAddressRange(part, addresses);
        if (!problem.empty()) {
            return Parsed<std::vector<std::uint8_t>>::Fail(problem);
        }
    }
    if (addresses.empty()) {
        return Parsed<std::vector<std::uint8_t>>::Fail("the list is empty");
    }
    return Parsed<std::vector<std::uint8_t>>::Ok(addresses);
}

Parsed<std::vector<std::uint8_t>> ParseBaudList(const std::string& text) {
    // Each element is read by ParseBaud, so the result holds table indices, not rates.
    return ParseChoiceList(text, BaudRateCount, ParseBaud);
}

Parsed<std::vector<std::uint8_t>> ParseParityList(const std::string& text) {
    return ParseChoiceList(text, line_names::ParityCount, ParseParity);
}

Parsed<double> ParseInterval(const std::string& text) {
    const std::optional<float> seconds = DecimalNumber(text);
    // NaN fails every comparison, so it is refused with the rest.
    if (!seconds || !(*seconds > 0.0f && *seconds <= LongestIntervalSeconds)) {
        return Parsed<double>::Fail(
            Quoted(text) + " is not a number of seconds above 0 and at most " +
            std::to_string(static_cast<long>(LongestIntervalSeconds)) + " (a day)");
    }
    // The float is widened to double, so "0.1" comes back as the float nearest 0.1, not the double
    // nearest 0.1.
    return Parsed<double>::Ok(*seconds);
}

Parsed<long> ParseCount(const std::string& text) {
    const std::optional<std::int64_t> count = WholeNumber(text);
    // The upper check can fail only where long is narrower than 64 bits.
    if (!count || *count < 1 || *count > std::numeric_limits<long>::max()) {
        return Parsed<long>::Fail(Quoted(text) + " is not a count of 1 or more");
    }
    return Parsed<long>::Ok(static_cast<long>(*count));
}

Parsed<float> ParseCorrection(const std::string& text) {
    const std::optional<float> value = DecimalNumber(text);
    if (!value) {
        return Parsed<float>::Fail(Quoted(text) + " is not a number");
    }
    // The window tool clamps what lies beyond the register's range; a command
    // line refuses it instead, so a script never writes what it did not ask for.
    if (std::isnan(*value) || LimitCorrection(*value) != *value) {
        return Parsed<float>::Fail(Quoted(text) + " is outside -327.68..327.67");
    }
    return Parsed<float>::Ok(*value);
}

bool IsUnitName(const std::string& name) {
    const auto allowed = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-';
    };
    // Plain ASCII ranges keep the test independent of the C locale, and accented or other
    // non-ASCII bytes are refused.
    return !name.empty() && name.size() <= LongestUnitName &&
           std::all_of(name.begin(), name.end(), allowed);
}
