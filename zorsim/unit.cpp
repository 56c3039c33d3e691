/*
 * Simulates a register-based serial transducer. HandleFrame checks a raw frame's length and CRC,
 * filters it by address and restart silence, and hands a decoded Request to HandleRequest, which
 * dispatches to reads, single writes or an illegal-function exception. Reply appends the CRC and
 * passes the bytes, with the one-shot or lasting fault, to Shape. Control lines go through
 * Command, Apply and ApplySet, which edit the working copy of the start settings. Address and line
 * writes from the bus go into stored copies that become active only at a restart, and each restart
 * opens a silence window in which frames are ignored.
 */
#include "unit.h"

#include "crc16.h"

#include <algorithm>
#include <limits>

namespace zorsim {

namespace {

// Two header bytes plus the two-byte CRC; anything shorter cannot carry a checksum to verify.
constexpr std::size_t ShortestFrame = 4; // address, function, CRC
// Each of the three known functions has this fixed size: 2 header bytes, 2 register bytes, 2 count
// or value bytes and 2 CRC bytes.
constexpr std::size_t RequestSize = 8;   // address, function, register, count/value, CRC
// 125 registers give 250 data bytes, so the byte count still fits the single count byte of a read
// reply.
constexpr std::uint16_t LargestReadCount = 125;
constexpr int BitsPerByte = 8;
constexpr int WordBits = 16;
constexpr std::uint32_t WordMask = 0xFFFF;

// Builds log text such as "read holding 256 count 2".
std::string Described(std::string_view what, std::uint16_t reg, std::string_view label,
                      std::uint16_t value) {
    return std::string(what) + ' ' + std::to_string(reg) + ' ' + std::string(label) + ' ' +
           std::to_string(value);
}

// Saturates instead of wrapping when drift and correction push a reading past the int16 range,
// e.g. 32760 + 20 gives 32767.
std::int16_t Clamped(long value) {
    long low = std::numeric_limits<std::int16_t>::min();
    long high = std::numeric_limits<std::int16_t>::max();
    return static_cast<std::int16_t>(std::clamp(value, low, high));
}

std::string Signed(std::int16_t value) {
    return std::to_string(value);
}

// Cuts the identity at its first zero byte; with no zero, find returns npos and the whole string
// is kept.
std::string TextUpToZero(const std::string& identity) {
    return identity.substr(0, identity.find('\0'));
}

} // namespace

// The working state is derived from the start settings at once, so a new unit and a reset unit
// look the same.
Unit::Unit(UnitSettings start) : start_(std::move(start)) {
    Restore();
}

// Active and stored address and line are both reset, any restart silence ends and a pending
// one-shot fault is dropped; counters and the last-request, reply and write texts are kept.
void Unit::Restore() {
    current_ = start_;
    activeAddress_ = storedAddress_ = start_.address;
    activeLine_ = storedLine_ = start_.line;
    silentUntil_ = Micros(0);
    onceFault_.reset();
}

// The frame is recorded as the last request, but lastReply_ keeps its old value because no reply
// is made.
Outcome Unit::RejectFrame(std::span<const std::uint8_t> bytes, std::string reason) {
    ++counters_.badFrames;
    lastRequest_ = HexText(bytes);
    return Outcome{Disposition::BadFrame, "ignored: " + reason, std::nullopt, {}};
}

// Checks run from cheapest to most specific: length, CRC, address, restart silence, then length
// per function.
Outcome Unit::HandleFrame(std::span<const std::uint8_t> frame, Micros now) {
    if (frame.size() < ShortestFrame) {
        return RejectFrame(frame, "too short");
    }
    // The CRC is checked before the address, so corrupted frames meant for other units also count
    // as bad frames.
    if (!HasValidCrc(frame)) {
        return RejectFrame(frame, "bad crc");
    }
    // Every checksummed frame is recorded as the last request, including frames that are then
    // ignored.
    lastRequest_ = HexText(frame);
    std::uint8_t address = frame[0];
    // Broadcast frames are accepted whatever the active address.
    if (address != activeAddress_ && address != BroadcastAddress) {
        ++counters_.ignored;
        return Outcome{
            Disposition::Ignored, "ignored: address " + std::to_string(address), std::nullopt, {}};
    }
    // A unit in its post-restart silence counts frames for it as ignored rather than bad.
    if (IsRestarting(now)) {
        ++counters_.ignored;
        return Outcome{Disposition::Ignored, "ignored: restarting", std::nullopt, {}};
    }
    std::uint8_t function = frame[1];
    // Unknown functions skip the length check and reach HandleRequest with register and value 0,
    // which answers with an illegal-function exception.
    bool known =
        function == fn::ReadHolding || function == fn::ReadInput || function == fn::WriteSingle;
    // A known function with the wrong length is a bad frame and does not count as a request.
    if (known && frame.size() != RequestSize) {
        return RejectFrame(frame, "wrong length for function " + std::to_string(function));
    }
    ++counters_.requests;
    Request request{address, function, 0, 0};
    if (known) {
        request.reg = Word(frame[2], frame[3]);
        request.value = Word(frame[4], frame[5]);
    }
    Outcome outcome = HandleRequest(request, now);
    // The reply text is cleared when nothing is transmitted, e.g. for a broadcast.
    lastReply_ = outcome.transmission ? HexText(outcome.transmission->bytes) : std::string();
    return outcome;
}

Outcome Unit::HandleRequest(const Request& request, Micros now) {
    switch (request.function) {
    case fn::ReadHolding:
    case fn::ReadInput:
        return HandleRead(request, now);
    case fn::WriteSingle:
        return HandleWrite(request, now);
    default:
        return Exception(request, exception::IllegalFunction,
                         "function " + std::to_string(request.function));
    }
}

// Both read functions share this path and differ only in which register bank is looked up.
Outcome Unit::HandleRead(const Request& request, Micros now) {
    bool input = request.function == fn::ReadInput;
    std::string meaning =
        Described(input ? "read input" : "read holding", request.reg, "count", request.value);
    // A count of 0 or above 125 is answered with the illegal-address code, not illegal value.
    if (request.value == 0 || request.value > LargestReadCount) {
        return Exception(request, exception::IllegalAddress, meaning);
    }
    // The byte count is twice the register count, e.g. 3 registers give 6 data bytes.
    Bytes reply{request.address, request.function, static_cast<std::uint8_t>(request.value * 2)};
    // The loop runs on long so the range cannot wrap: reading 2 registers from 65535 reaches
    // 65536, which the check below rejects even though the cast address became 0.
    for (long reg = request.reg; reg < long(request.reg) + request.value; ++reg) {
        auto address = static_cast<std::uint16_t>(reg);
        auto value = input ? InputRegister(address, now) : HoldingRegister(address);
        // One unknown register anywhere in the range fails the whole read; no partial reply is
        // sent.
        if (!value || reg > std::numeric_limits<std::uint16_t>::max()) {
            return Exception(request, exception::IllegalAddress, meaning);
        }
        AppendWord(reply, *value);
    }
    return Reply(request, std::move(reply), meaning, std::to_string(request.value) + " registers");
}

Outcome Unit::HandleWrite(const Request& request, Micros now) {
    std::string meaning = Described("write", request.reg, "value", request.value);
    // A unit that confirms what it never does: the echo goes out as usual.
    const FaultKind faultKind = onceFault_.value_or(current_.fault).kind;
    const bool forgotten = faultKind == FaultKind::Forget;
    // With the Forget fault nothing is stored and no write is counted, but the echo still goes out
    // as if the write succeeded.
    if (forgotten) {
        meaning += " (forgotten)";
    } else {
        auto failure = Write(request.reg, request.value);
        if (failure) {
            return Exception(request, *failure, meaning);
        }
        ++counters_.writes;
        lastWrite_ = std::to_string(request.reg) + ' ' + std::to_string(request.value);
    }
    Bytes echo{request.address, request.function};
    AppendWord(echo, request.reg);
    AppendWord(echo, request.value);
    Outcome outcome = Reply(request, std::move(echo), meaning, "echo");
    // The restart runs only after the echo is built, so the reply is made under the old settings;
    // the NoRestart fault echoes the write without restarting.
    if (!forgotten && faultKind != FaultKind::NoRestart && request.reg == reg::Restart) {
        Restart(now);
    }
    return outcome;
}

// Broadcasts return before the fault is read, so a pending one-shot fault waits for the next
// addressed reply.
Outcome Unit::Reply(const Request& request, Bytes reply, std::string meaning,
                    std::string replyMeaning) {
    if (request.address == BroadcastAddress) {
        return Outcome{Disposition::Executed, "broadcast " + meaning, std::nullopt, {}};
    }
    AppendCrc(reply);
    Fault fault = onceFault_.value_or(current_.fault);
    // The one-shot fault is spent on the first addressed reply, whether normal or exception.
    onceFault_.reset();
    auto transmission = Shape(reply, fault);
    if (fault.kind != FaultKind::None) {
        replyMeaning += " [fault " + fault.Text() + "]";
    }
    return Outcome{Disposition::Answered, std::move(meaning), std::move(transmission),
                   std::move(replyMeaning)};
}

// The exception reply sets the top bit of the function, e.g. 3 becomes 0x83, followed by the code
// byte.
Outcome Unit::Exception(const Request& request, std::uint8_t code, std::string meaning) {
    Bytes reply{request.address, static_cast<std::uint8_t>(request.function | fn::ExceptionFlag),
                code};
    return Reply(request, std::move(reply), std::move(meaning),
                 "exception " + std::to_string(code));
}

std::optional<std::uint16_t> Unit::InputRegister(std::uint16_t address, Micros now) const {
    // Registers 0 to 3 hold the identity two characters each, padded with zeros or truncated to
    // IdentityLength; register 1 gives characters 2 and 3.
    if (address < reg::Identity + reg::IdentityCount) {
        std::string padded = current_.identity;
        padded.resize(IdentityLength, '\0');
        std::size_t first = 2U * (address - reg::Identity);
        return Word(static_cast<std::uint8_t>(padded[first]),
                    static_cast<std::uint8_t>(padded[first + 1]));
    }
    switch (address) {
    case reg::Firmware:
        return current_.firmware;
    case reg::SerialHigh:
        // The 32-bit serial is split in two words, e.g. 0x00012345 gives 0x0001 high and 0x2345
        // low.
        return static_cast<std::uint16_t>(current_.serial >> WordBits);
    case reg::SerialLow:
        return static_cast<std::uint16_t>(current_.serial & WordMask);
    case reg::Temperature:
        // Negative readings go out in two's complement, e.g. -5 as 65531.
        return static_cast<std::uint16_t>(Reading(Channel::Temperature, now));
    case reg::Humidity:
        return static_cast<std::uint16_t>(Reading(Channel::Humidity, now));
    case reg::Formaldehyde:
        return static_cast<std::uint16_t>(Reading(Channel::Formaldehyde, now));
    default:
        return std::nullopt;
    }
}

// Address and line are reported from the stored values, which can differ from the active ones
// until a restart.
std::optional<std::uint16_t> Unit::HoldingRegister(std::uint16_t address) const {
    switch (address) {
    case reg::TemperatureCorrection:
        return static_cast<std::uint16_t>(current_.temperatureCorrection);
    case reg::HumidityCorrection:
        return static_cast<std::uint16_t>(current_.humidityCorrection);
    case reg::Address:
        return static_cast<std::uint16_t>(storedAddress_);
    case reg::Baud:
        return static_cast<std::uint16_t>(storedLine_.baudIndex);
    case reg::Parity:
        return static_cast<std::uint16_t>(storedLine_.parityIndex);
    default:
        return std::nullopt; // the restart register is write-only
    }
}

// Returns the exception code for a rejected write, or nothing when it succeeds.
std::optional<std::uint8_t> Unit::Write(std::uint16_t address, std::uint16_t value) {
    // Corrections are range-checked as signed values, e.g. 0xFFF6 is -10 and passes when the limit
    // is at least 10.
    auto correction = static_cast<std::int16_t>(value);
    bool correctionFits = std::abs(int(correction)) <= current_.correctionLimit;
    switch (address) {
    case reg::TemperatureCorrection:
    case reg::HumidityCorrection:
        if (!correctionFits) {
            return exception::IllegalValue;
        }
        (address == reg::TemperatureCorrection ? current_.temperatureCorrection
                                               : current_.humidityCorrection) = correction;
        return std::nullopt;
    case reg::Address:
        if (value < LowestUnitAddress || value > HighestUnitAddress) {
            return exception::IllegalValue;
        }
        storedAddress_ = value;
        return std::nullopt;
    case reg::Baud:
        if (!IsBaudIndex(value)) {
            return exception::IllegalValue;
        }
        storedLine_.baudIndex = value;
        return std::nullopt;
    case reg::Parity:
        if (!IsParityIndex(value)) {
            return exception::IllegalValue;
        }
        storedLine_.parityIndex = value;
        return std::nullopt;
    // Only the magic value is accepted, and nothing is changed here; HandleWrite performs the
    // restart after the echo.
    case reg::Restart:
        return value == reg::RestartValue ? std::nullopt
                                          : std::optional<std::uint8_t>(exception::IllegalValue);
    default:
        return exception::IllegalAddress;
    }
}

// Stored settings become active and a silence window starts, e.g. at 1,000,000 µs with 500 ms
// silence frames are ignored until 1,500,000 µs.
void Unit::Restart(Micros now) {
    ++counters_.restarts;
    activeAddress_ = storedAddress_;
    activeLine_ = storedLine_;
    silentUntil_ = now + std::chrono::milliseconds(current_.restartSilenceMs);
}

// A reading is base plus drift plus correction, clamped to int16; formaldehyde has no correction,
// and drift is left out while the unit is still.
std::int16_t Unit::Reading(Channel channel, Micros now) const {
    long base = 0;
    long correction = 0;
    switch (channel) {
    case Channel::Temperature:
        base = current_.temperature;
        correction = current_.temperatureCorrection;
        break;
    case Channel::Humidity:
        base = current_.humidity;
        correction = current_.humidityCorrection;
        break;
    case Channel::Formaldehyde:
        base = current_.formaldehyde;
        break;
    }
    long drift = current_.still ? 0 : Drift(channel, now);
    return Clamped(base + drift + correction);
}

// Every line counts as a command; lines that fail to parse are also counted as bad and change
// nothing.
std::optional<ControlCommand::Kind> Unit::Command(std::string_view line) {
    ++counters_.commands;
    auto command = ParseControlCommand(line);
    if (!command) {
        ++counters_.badCommands;
        return std::nullopt;
    }
    Apply(*command);
    return command->kind;
}

void Unit::Apply(const ControlCommand& command) {
    using Kind = ControlCommand::Kind;
    switch (command.kind) {
    case Kind::Reset:
        Restore();
        break;
    case Kind::Set:
        ApplySet(command.field, command.value);
        break;
    case Kind::Identity:
        current_.identity = command.text;
        break;
    case Kind::SetFault:
        current_.fault = command.fault;
        break;
    case Kind::OnceFault:
        onceFault_ = command.fault;
        break;
    case Kind::Unplug:
    case Kind::Plug:
        break; // the line is the simulator's
    case Kind::Still:
        current_.still = command.value != 0;
        break;
    case Kind::Limit:
        current_.correctionLimit = static_cast<int>(command.value);
        break;
    case Kind::RestartSilence:
        current_.restartSilenceMs = static_cast<int>(command.value);
        break;
    case Kind::Turnaround:
        current_.turnaroundMs = static_cast<int>(command.value);
        break;
    }
}

// Values are cut to 16 bits before being stored, e.g. 70000 becomes 4464.
void Unit::ApplySet(ControlCommand::Field field, std::int64_t value) {
    using Field = ControlCommand::Field;
    auto raw = static_cast<std::int16_t>(value);
    switch (field) {
    case Field::Temperature:
        current_.temperature = raw;
        break;
    case Field::Humidity:
        current_.humidity = raw;
        break;
    case Field::Formaldehyde:
        current_.formaldehyde = raw;
        break;
    case Field::TemperatureCorrection:
        current_.temperatureCorrection = raw;
        break;
    case Field::HumidityCorrection:
        current_.humidityCorrection = raw;
        break;
    case Field::Address:
        // Address and line set here go into both active and stored copies, so they take effect at
        // once, without a restart.
        activeAddress_ = storedAddress_ = static_cast<int>(value);
        break;
    case Field::Baud:
        activeLine_.baudIndex = storedLine_.baudIndex = static_cast<int>(value);
        break;
    case Field::Parity:
        activeLine_.parityIndex = storedLine_.parityIndex = static_cast<int>(value);
        break;
    case Field::Serial:
        current_.serial = static_cast<std::uint32_t>(value);
        break;
    case Field::Firmware:
        current_.firmware = static_cast<std::uint16_t>(value);
        break;
    }
}

// Readings are evaluated at now, so they include the drift; active and stored bus settings are
// listed separately.
std::vector<std::pair<std::string, std::string>> Unit::StateEntries(Micros now) const {
    auto number = [](auto value) { return std::to_string(value); };
    return {
        {"commands", number(counters_.commands)},
        {"bad_commands", number(counters_.badCommands)},
        {"requests", number(counters_.requests)},
        {"ignored", number(counters_.ignored)},
        {"bad_frames", number(counters_.badFrames)},
        {"last_request", lastRequest_},
        {"last_reply", lastReply_},
        {"writes", number(counters_.writes)},
        {"last_write", lastWrite_},
        {"address", number(activeAddress_)},
        {"baud", number(activeLine_.baudIndex)},
        {"parity", number(activeLine_.parityIndex)},
        {"line", activeLine_.Text()},
        {"stored_address", number(storedAddress_)},
        {"stored_baud", number(storedLine_.baudIndex)},
        {"stored_parity", number(storedLine_.parityIndex)},
        {"temperature", Signed(Reading(Channel::Temperature, now))},
        {"humidity", Signed(Reading(Channel::Humidity, now))},
        {"formaldehyde", Signed(Reading(Channel::Formaldehyde, now))},
        {"tcorr", Signed(current_.temperatureCorrection)},
        {"hcorr", Signed(current_.humidityCorrection)},
        {"serial", number(current_.serial)},
        {"firmware", number(current_.firmware)},
        {"identity", TextUpToZero(current_.identity)},
        {"restarts", number(counters_.restarts)},
        {"restarting", IsRestarting(now) ? "1" : "0"},
        {"still", current_.still ? "on" : "off"},
        {"limit", number(current_.correctionLimit)},
        {"restart_silence", number(current_.restartSilenceMs)},
        {"turnaround", number(current_.turnaroundMs)},
        {"fault", current_.fault.Text()},
        {"once", onceFault_ ? onceFault_->Text() : "none"},
    };
}

} // namespace zorsim
