/*
 * Turns fault names and amounts to and from text, and applies a fault to a finished reply frame.
 * One table of names drives both directions: ParseFault looks the first word up and checks its
 * amount against the entry's largest value, and Text writes the same form back. Shape copies the
 * reply into a Transmission, then trims, pads, prefixes, corrupts, rewrites or withholds its
 * bytes, or only sets the delay or byte gap, according to the fault kind. Rewrite and Refusal
 * append a fresh CRC, so frames they alter still check out.
 */
#include "fault.h"

#include "bytes.h"
#include "text_number.h"

#include <algorithm>
#include <array>
#include <utility>

namespace zorsim {

namespace {

// Cap for byte counts and milliseconds: 600000 ms is ten minutes.
constexpr std::int64_t LargestAmount = 600000;
constexpr std::int64_t LargestByte = 0xFF;
constexpr std::int64_t NoAmount = 0;
constexpr std::size_t CrcSize = 2;
constexpr std::size_t AddressOffset = 0;
constexpr std::size_t FunctionOffset = 1;
constexpr std::uint8_t AllBits = 0xFF;
constexpr std::uint8_t ExceptionFlag = 0x80;
// Noise that looks like nothing in particular, and never like a whole frame.
constexpr unsigned GarbageStart = 0x5A;
constexpr unsigned GarbageStep = 0x3B;

struct FaultName {
    FaultKind kind;
    std::string_view name;
    std::int64_t largest; // NoAmount: the fault takes no amount
};

// Each entry's largest is the top of the range ParseFault accepts, from 0 up. None comes first so
// that NameOf can fall back to it.
constexpr std::array<FaultName, 14> FaultNames = {{
    {FaultKind::None, "none", NoAmount},
    {FaultKind::Silent, "silent", NoAmount},
    {FaultKind::BadCrc, "badcrc", NoAmount},
    {FaultKind::Short, "short", LargestAmount},
    {FaultKind::Trickle, "trickle", LargestAmount},
    {FaultKind::Surplus, "surplus", LargestAmount},
    {FaultKind::Delay, "delay", LargestAmount},
    {FaultKind::Garbage, "garbage", LargestAmount},
    {FaultKind::Address, "address", LargestByte},
    {FaultKind::Function, "function", LargestByte},
    {FaultKind::Exception, "exception", LargestByte},
    {FaultKind::Mute, "mute", LargestByte},
    {FaultKind::Forget, "forget", NoAmount},
    {FaultKind::NoRestart, "norestart", NoAmount},
}};

const FaultName& NameOf(FaultKind kind) {
    for (const auto& entry : FaultNames) {
        if (entry.kind == kind) {
            return entry;
        }
    }
    return FaultNames.front();
}

// Splits at the first space and skips any further spaces, so "short   6" gives "short" and "6".
// With no space the rest is empty, which a fault taking an amount then rejects.
std::pair<std::string_view, std::string_view> SplitWord(std::string_view text) {
    auto space = text.find(' ');
    if (space == std::string_view::npos) {
        return {text, {}};
    }
    auto rest = text.substr(space + 1);
    while (!rest.empty() && rest.front() == ' ') {
        rest.remove_prefix(1);
    }
    return {text.substr(0, space), rest};
}

// The answer of a unit that refuses the request with exception `code`: its
// address, its function with the exception flag, the code.
Bytes Refusal(const Bytes& reply, int code) {
    // Three bytes or fewer (address, function, CRC at most) leave no function to refuse and pass
    // through unchanged. Example: 01 03 ... with code 2 becomes 01 83 02 and a new CRC.
    if (reply.size() <= FunctionOffset + CrcSize) {
        return reply;
    }
    Bytes refusal{reply[AddressOffset],
                  static_cast<std::uint8_t>(reply[FunctionOffset] | ExceptionFlag),
                  static_cast<std::uint8_t>(code)};
    AppendCrc(refusal);
    return refusal;
}

// The exception flag is masked off, so a refusal of function 3 (0x83) still counts as answering 3.
// The & AllBits keeps the int-promoted ~ to eight bits.
bool Answers(const Bytes& reply, int function) {
    return reply.size() > FunctionOffset &&
           (reply[FunctionOffset] & ~ExceptionFlag & AllBits) == function;
}

Micros Millis(int amount) {
    return std::chrono::milliseconds(amount);
}

// A reply that is whole and checks out, only from another unit or function.
void Rewrite(Bytes& reply, std::size_t offset, int value) {
    // There must be at least one byte between the rewritten one and the CRC, otherwise the reply
    // is left as it is. The old CRC is dropped before the new one is appended.
    if (reply.size() <= offset + CrcSize) {
        return;
    }
    reply[offset] = static_cast<std::uint8_t>(value);
    reply.resize(reply.size() - CrcSize);
    AppendCrc(reply);
}

} // namespace

std::string Fault::Text() const {
    const auto& entry = NameOf(kind);
    std::string text(entry.name);
    // Only kinds that take an amount show it: "short 6", but "silent".
    if (entry.largest != NoAmount) {
        text += ' ' + std::to_string(amount);
    }
    return text;
}

std::optional<Fault> ParseFault(std::string_view text) {
    auto [word, rest] = SplitWord(text);
    for (const auto& entry : FaultNames) {
        if (entry.name != word) {
            continue;
        }
        if (entry.largest == NoAmount) {
            // A fault without an amount rejects any text after its name.
            return rest.empty() ? std::optional(Fault{entry.kind, 0}) : std::nullopt;
        }
        // The range is 0..largest, so "address 256" fails because its largest is 0xFF.
        auto amount = ParseNumber(rest, 0, entry.largest);
        if (!amount) {
            return std::nullopt;
        }
        return Fault{entry.kind, static_cast<int>(*amount)};
    }
    return std::nullopt;
}

std::optional<Transmission> Shape(const Bytes& reply, const Fault& fault) {
    Transmission out{Micros(0), Micros(0), reply};
    auto amount = static_cast<std::size_t>(fault.amount);
    switch (fault.kind) {
    case FaultKind::None:
        break;
    case FaultKind::Silent:
        return std::nullopt;
    case FaultKind::BadCrc:
        // Flips every bit of both CRC bytes; a reply shorter than the CRC stays as it is.
        if (out.bytes.size() >= CrcSize) {
            out.bytes[out.bytes.size() - 1] ^= AllBits;
            out.bytes[out.bytes.size() - CrcSize] ^= AllBits;
        }
        break;
    case FaultKind::Short:
        // An amount at or above the reply's size leaves the reply whole.
        out.bytes.resize(std::min(amount, out.bytes.size()));
        break;
    case FaultKind::Trickle:
        out.gap = Millis(fault.amount);
        break;
    case FaultKind::Surplus:
        out.bytes.insert(out.bytes.end(), amount, SurplusByte);
        break;
    case FaultKind::Delay:
        out.delay = Millis(fault.amount);
        break;
    case FaultKind::Garbage: {
        // The noise goes before the reply; an amount of 0 adds nothing.
        Bytes noise(amount);
        for (std::size_t i = 0; i < amount; ++i) {
            noise[i] = GarbageByte(i);
        }
        out.bytes.insert(out.bytes.begin(), noise.begin(), noise.end());
        break;
    }
    case FaultKind::Address:
        Rewrite(out.bytes, AddressOffset, fault.amount);
        break;
    case FaultKind::Function:
        Rewrite(out.bytes, FunctionOffset, fault.amount);
        break;
    case FaultKind::Exception:
        out.bytes = Refusal(out.bytes, fault.amount);
        break;
    case FaultKind::Mute:
        if (Answers(out.bytes, fault.amount)) {
            return std::nullopt;
        }
        break;
    case FaultKind::Forget:
    case FaultKind::NoRestart:
        break; // the reply is sound; the unit leaves out the write itself
    }
    return out;
}

std::uint8_t GarbageByte(std::size_t index) {
    // The cast wraps modulo 256: index 0 gives 0x5A, index 1 gives 0x95, and index 3 gives 0x10B,
    // which wraps to 0x0B.
    return static_cast<std::uint8_t>(GarbageStart + GarbageStep * index);
}

} // namespace zorsim
