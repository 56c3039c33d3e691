/*
 * Turns the command line into Options. Flags without a value go through SetFlag, and each value
 * option goes through a table that maps its name to a setter, which parses and range-checks the
 * text and stores it. Values of --unit are set aside until the loop ends. Each of them is then
 * applied to a copy of the first unit's finished settings by reusing those setters under shorter
 * keys. The first error stops parsing and is returned as text in ParsedOptions.error.
 */
#include "options.h"

#include "text_number.h"

#include <functional>
#include <limits>
#include <map>

namespace zorsim {

namespace {

// Readings and corrections are 16-bit signed (-32768..32767), the serial number fits 32 unsigned
// bits, and the firmware fits 16.
constexpr std::int64_t SignedLow = std::numeric_limits<std::int16_t>::min();
constexpr std::int64_t SignedHigh = std::numeric_limits<std::int16_t>::max();
constexpr std::int64_t SerialHigh = std::numeric_limits<std::uint32_t>::max();
constexpr std::int64_t WordHigh = std::numeric_limits<std::uint16_t>::max();
// Cap for restart silence and turnaround: ten minutes.
constexpr std::int64_t LongestSilenceMs = 600000;
constexpr char FaultAmountSeparator = ':';

using Setter = std::function<bool(Options&, std::string_view)>;

// Builds a setter for a field of Options itself; the field changes only when the text parses
// within [low, high], and the result says whether it did.
template <typename Target>
Setter Number(Target Options::*field, std::int64_t low, std::int64_t high) {
    return [=](Options& options, std::string_view text) {
        auto value = ParseNumber(text, low, high);
        if (value) {
            options.*field = static_cast<Target>(*value);
        }
        return value.has_value();
    };
}

// The same as Number, but the field belongs to options.unit.
template <typename Target>
Setter UnitNumber(Target UnitSettings::*field, std::int64_t low, std::int64_t high) {
    return [=](Options& options, std::string_view text) {
        auto value = ParseNumber(text, low, high);
        if (value) {
            options.unit.*field = static_cast<Target>(*value);
        }
        return value.has_value();
    };
}

// The text is stored even when empty, but an empty value counts as bad, so an empty --log or
// --state stops parsing.
Setter Text(std::string Options::*field) {
    return [=](Options& options, std::string_view text) {
        options.*field = std::string(text);
        return !text.empty();
    };
}

// The rate must be exactly one of BaudRates, and the index is what gets stored: "9600" gives index
// 3, while "14400" fails.
bool SetBaud(Options& options, std::string_view text) {
    auto rate = ParseNumber(text, 0, std::numeric_limits<int>::max());
    auto index = rate ? BaudIndexOf(static_cast<int>(*rate)) : std::nullopt;
    if (index) {
        options.unit.line.baudIndex = *index;
    }
    return index.has_value();
}

// Only the exact names none, odd, even and mark are accepted.
bool SetParity(Options& options, std::string_view text) {
    auto index = ParityIndexOf(text);
    if (index) {
        options.unit.line.parityIndex = *index;
    }
    return index.has_value();
}

// The text is stored whatever its length, but text longer than IdentityLength is reported bad, so
// parsing stops with an error.
bool SetIdentity(Options& options, std::string_view text) {
    options.unit.identity = std::string(text);
    return text.size() <= IdentityLength;
}

// "short 6" as one argument, or "short:6".
bool SetFault(Options& options, std::string_view text) {
    // Only the first colon becomes a space, so "short:6" turns into "short 6", which ParseFault
    // splits at that space.
    std::string command(text);
    auto separator = command.find(FaultAmountSeparator);
    if (separator != std::string::npos) {
        command[separator] = ' ';
    }
    auto fault = ParseFault(command);
    if (fault) {
        options.unit.fault = *fault;
    }
    return fault.has_value();
}

// The table is built on the first call and then shared by ParseOptions and SetOtherUnit.
const std::map<std::string_view, Setter>& ValueOptions() {
    static const std::map<std::string_view, Setter> options = {
        {"--link", Text(&Options::link)},
        {"--device", Text(&Options::device)},
        {"--control", Text(&Options::control)},
        {"--state", Text(&Options::state)},
        {"--log", Text(&Options::log)},
        {"--address", UnitNumber(&UnitSettings::address, LowestUnitAddress, HighestUnitAddress)},
        {"--baud", SetBaud},
        {"--parity", SetParity},
        {"--serial", UnitNumber(&UnitSettings::serial, 0, SerialHigh)},
        {"--firmware", UnitNumber(&UnitSettings::firmware, 0, WordHigh)},
        {"--identity", SetIdentity},
        {"--temperature", UnitNumber(&UnitSettings::temperature, SignedLow, SignedHigh)},
        {"--humidity", UnitNumber(&UnitSettings::humidity, SignedLow, SignedHigh)},
        {"--formaldehyde", UnitNumber(&UnitSettings::formaldehyde, SignedLow, SignedHigh)},
        {"--tcorr", UnitNumber(&UnitSettings::temperatureCorrection, SignedLow, SignedHigh)},
        {"--hcorr", UnitNumber(&UnitSettings::humidityCorrection, SignedLow, SignedHigh)},
        {"--correction-limit", UnitNumber(&UnitSettings::correctionLimit, 0, SignedHigh)},
        {"--restart-silence", UnitNumber(&UnitSettings::restartSilenceMs, 0, LongestSilenceMs)},
        {"--turnaround", UnitNumber(&UnitSettings::turnaroundMs, 0, LongestSilenceMs)},
        {"--fault", SetFault},
    };
    return options;
}

// A --unit SETTINGS: KEY=VALUE pairs, comma-separated, over the first unit's
// settings (applied once the whole command line is read).
bool SetOtherUnit(UnitSettings& unit, std::string_view settings, std::string& error) {
    // Each --unit key names the long option whose setter it reuses, and every option named here is
    // in ValueOptions, so the at() below finds it. Baud, parity, file paths, correction-limit and
    // restart-silence have no key, so every unit of the line keeps the first unit's values for
    // them.
    static const std::map<std::string_view, std::string_view> Keys = {
        {"address", "--address"},
        {"serial", "--serial"},
        {"firmware", "--firmware"},
        {"identity", "--identity"},
        {"temperature", "--temperature"},
        {"humidity", "--humidity"},
        {"formaldehyde", "--formaldehyde"},
        {"tcorr", "--tcorr"},
        {"hcorr", "--hcorr"},
        {"turnaround", "--turnaround"},
        {"fault", "--fault"},
    };
    // The setters work on Options, so the unit is wrapped in a scratch Options. It is copied back
    // only if every pair succeeds, so a bad --unit leaves the unit untouched.
    Options scratch;
    scratch.unit = unit;
    std::size_t start = 0;
    // The <= also visits an empty piece, so empty SETTINGS or a trailing comma ("address=2,")
    // gives an empty pair, which has no '=' and is an error. Pairs apply in order, so with
    // "address=2,address=3" the 3 wins.
    while (start <= settings.size()) {
        std::size_t end = settings.find(',', start);
        std::string_view pair =
            settings.substr(start, end == std::string_view::npos ? settings.npos : end - start);
        std::size_t equals = pair.find('=');
        // Without an '=' the whole pair is looked up as a key; the npos check rejects it either
        // way.
        auto key = Keys.find(pair.substr(0, equals));
        if (equals == std::string_view::npos || key == Keys.end() ||
            !ValueOptions().at(key->second)(scratch, pair.substr(equals + 1))) {
            error = "bad --unit " + std::string(settings) + ": " + std::string(pair) +
                    " (KEY=VALUE with address, serial, firmware, identity, temperature, "
                    "humidity, formaldehyde, tcorr, hcorr, turnaround, fault)";
            return false;
        }
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    unit = scratch.unit;
    return true;
}

// Unknown names return false, so ParseOptions goes on to try them as --unit or as a value option.
bool SetFlag(Options& options, std::string_view name) {
    if (name == "--strict-line") {
        options.strictLine = true;
    } else if (name == "--pace") {
        options.pace = true;
    } else if (name == "--still") {
        options.unit.still = true;
    } else if (name == "--help" || name == "-h") {
        options.help = true;
    } else {
        return false;
    }
    return true;
}

} // namespace

ParsedOptions ParseOptions(const std::vector<std::string_view>& arguments) {
    ParsedOptions parsed;
    std::vector<std::string_view> otherUnits;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view name = arguments[i];
        if (SetFlag(parsed.options, name)) {
            continue;
        }
        if (name == "--unit") {
            // An option that needs a value but comes last on the line is an error.
            if (i + 1 == arguments.size()) {
                parsed.error = "--unit needs a value";
                return parsed;
            }
            // Deferred so that every other unit starts from the first unit's final settings
            // whatever the order: "--unit address=2 --temperature 2300" also gives unit 2 a
            // temperature of 2300.
            otherUnits.push_back(arguments[++i]);
            continue;
        }
        auto option = ValueOptions().find(name);
        if (option == ValueOptions().end()) {
            parsed.error = "unknown option " + std::string(name);
            return parsed;
        }
        if (i + 1 == arguments.size()) {
            parsed.error = std::string(name) + " needs a value";
            return parsed;
        }
        std::string_view value = arguments[++i];
        // The setter has already stored what it could; parsing stops at the first bad value.
        if (!option->second(parsed.options, value)) {
            parsed.error = "bad value for " + std::string(name) + ": " + std::string(value);
            return parsed;
        }
    }
    // This check runs after the loop, so it is reached only when every single option was good.
    if (!parsed.options.device.empty() && !parsed.options.link.empty()) {
        parsed.error = "--link names the pty zorsim makes; it does not go with --device";
    }
    for (std::string_view settings : otherUnits) {
        // Each other unit starts from the first unit, not from the unit before it, so keys do not
        // carry over from one --unit to the next.
        UnitSettings unit = parsed.options.unit;
        if (!SetOtherUnit(unit, settings, parsed.error)) {
            return parsed;
        }
        parsed.options.others.push_back(unit);
    }
    return parsed;
}

const char* const UsageText = R"(Usage: zorsim [options]
A simulated ZOR transducer on a serial line (Modbus RTU). Prints the path of
the tool's end of the line on its first output line.

line:
  --link PATH            symlink PATH to the pty's slave (the tool's end)
  --device PATH          use an existing device instead of a new pty
  --strict-line          ignore requests while the tool's termios baud/parity
                         differ from the unit's active settings
  --pace                 send at the active baud rate, reply no earlier than a
                         real line allows
files:
  --control PATH         control FIFO (one command per line)
  --state PATH           state file (key=value), replaced after every event
  --log PATH             traffic log, one line per frame
unit:
  --address N            unit address 1..247 (1)
  --baud RATE            1200..115200 (19200)
  --parity P             none|odd|even|mark (even)
  --serial N             serial number (65538); decimal or 0x hex
  --firmware N           firmware version (0x0112)
  --identity TEXT        identity text, up to 8 characters (ZOR)
  --temperature RAW      base temperature, 0.01 degC (2215)
  --humidity RAW         base relative humidity, 0.01 % (4520)
  --formaldehyde RAW     base formaldehyde, 0.1 ppb (350)
  --tcorr RAW            temperature correction, 0.01 degC (0)
  --hcorr RAW            humidity correction, 0.01 % (0)
  --correction-limit RAW largest accepted correction, either sign (5000)
  --restart-silence MS   how long a restart keeps the unit silent (500)
  --turnaround MS        the unit's turnaround before every reply (0)
  --still                readings do not drift
  --fault FAULT          none|silent|badcrc|short:N|trickle:MS|surplus:N|delay:MS|
                         garbage:N|address:N|function:N|exception:N|mute:N|forget|
                         norestart
multi-drop line:
  --unit SETTINGS        one more unit on the same line (repeatable): units 2, 3,
                         ... of the line, each with its own registers, faults and
                         counters. SETTINGS: KEY=VALUE pairs, comma-separated, over
                         the first unit's settings; keys: address, serial,
                         firmware, identity, temperature, humidity, formaldehyde,
                         tcorr, hcorr, turnaround, fault (fault=short:6).
                         Example: --unit address=2,serial=70000,temperature=2300
                         Two units at one address both answer: their replies
                         collide on the line and arrive garbled.
                         Control: "unit N COMMAND" goes to unit N only (e.g.
                         "unit 2 fault silent", the unit gone quiet); a command
                         without "unit N" goes to every unit of the line. The
                         state file shows unit N's keys as unitN.KEY (N >= 2).
)";

} // namespace zorsim
