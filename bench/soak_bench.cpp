// A soak under injected line faults, against a lab unit (zorsim) at 19200
// baud, even parity: bad CRC, a reply cut short, garbage before the reply, a
// reply after the wait, surplus bytes, silence, a reply from another unit
// address, a reply with another function code, each put on the next reply
// only (zorsim's `once`), at random from a fixed seed.
//
//   soak_bench device PORT UNIT [EXCHANGES] [SEED]   the Transducer's six
//       reads, chosen at random, checked against what the unit holds
//   soak_bench tool PORT UNIT [POLLS] [SEED]   the tool's own window in this
//       process polled (ShowMeasurements) as often, the unit's temperature
//       changed before every poll, the fields checked against it
#include "fault_soak.h"
#include "tool_session.h"
#include "console/value_field.h"
#include "device/modbus_line.h"
#include "device/transducer.h"
#include "support/simulated_unit.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using Reading = FaultSoak::Reading;

constexpr int DefaultExchanges = 10000;
constexpr int DefaultPolls = 1000;
constexpr unsigned DefaultSeed = 20261211;
constexpr double FaultShare = 0.10;
constexpr std::uint32_t BaudRate = 19200;
constexpr std::uint8_t Unit = 1;
constexpr std::uint8_t HoldingFunction = 3;
constexpr std::uint8_t InputFunction = 4;
// Corrections that differ from every other register, so that a value taken
// from the wrong reply cannot pass for the right one.
constexpr int TemperatureCorrection = 123;
constexpr int HumidityCorrection = -45;
// The temperature the tool soak starts from and steps on from.
constexpr int FirstTemperature = 1000;
constexpr int FieldChars = 32;
constexpr double Hundred = 100.0;
constexpr double Ten = 10.0;
// The master's wait for the first five bytes of a reply at the soak's rate.
constexpr std::uint32_t FirstPhaseBytes = 5;
// What the device soak moves the unit's values on from, at every read.
constexpr const char* IdentityStem = "Z";
constexpr long IdentityNumbers = 10000000; // seven digits after the stem
constexpr long WordValues = 65536;
constexpr long SerialBase = 65538;
constexpr long TemperatureSteps = 20000;
constexpr long CorrectionSteps = 2000;

// What the unit holds, from its own state file.
struct Held {
    std::string identity;
    long firmware, serial, temperature, humidity, formaldehyde, tcorr, hcorr;
    long address, baud, parity;
};

Held ReadHeld(const SimulatedUnit& unit) {
    return {unit.Value("identity"),     unit.Number("firmware"), unit.Number("serial"),
            unit.Number("temperature"), unit.Number("humidity"), unit.Number("formaldehyde"),
            unit.Number("tcorr"),       unit.Number("hcorr"),    unit.Number("address"),
            unit.Number("baud"),        unit.Number("parity")};
}

bool PrepareUnit(SimulatedUnit& unit) {
    return unit.Command("reset") && unit.Command("still on") &&
           unit.Command("set tcorr " + std::to_string(TemperatureCorrection)) &&
           unit.Command("set hcorr " + std::to_string(HumidityCorrection));
}

// The device soak's six reads, each with what the unit holds for it (from
// the state file, as text) now and every value it held earlier, so that a
// reply to an earlier request is told from a wrong one. Before each read the
// unit's values for it move on (the bus settings cannot: they hold the
// line), so a late reply to a read of the same kind shows as earlier.
class HeldValues {
public:
    enum Kind { Identity, Firmware, Serial, Measurements, Corrections, Bus, KindCount };

    explicit HeldValues(SimulatedUnit& unit) : unit_(unit) { Refresh(); }

    // Moves the unit's values for kind on; false when it took no command.
    bool Vary(Kind kind) {
        ++step_;
        std::string command;
        switch (kind) {
        case Identity:
            command =
                std::string("identity ") + IdentityStem + std::to_string(step_ % IdentityNumbers);
            break;
        case Firmware:
            command = "set firmware " + std::to_string(step_ % WordValues);
            break;
        case Serial:
            command = "set serial " + std::to_string(SerialBase + step_);
            break;
        case Measurements:
            command =
                "set temperature " + std::to_string(FirstTemperature + step_ % TemperatureSteps);
            break;
        case Corrections:
            command = "set tcorr " + std::to_string(step_ % CorrectionSteps - CorrectionSteps / 2);
            break;
        default:
            return true;
        }
        return unit_.Command(command) && Refresh();
    }

    Reading Judge(Kind kind, bool ok, const std::string& shown) const {
        if (!ok) {
            return Reading::Failed;
        }
        if (shown == current_[kind]) {
            return Reading::Right;
        }
        const auto& earlier = earlier_[kind];
        return std::find(earlier.begin(), earlier.end(), shown) != earlier.end() ? Reading::Stale
                                                                                 : Reading::Wrong;
    }

private:
    // Every kind's values as the state file shows them; what changed goes
    // to the earlier ones (a correction moves the measurements too).
    bool Refresh() {
        const std::map<std::string, std::string> state = unit_.State();
        if (state.empty()) {
            return false;
        }
        auto at = [&](const char* key) {
            auto found = state.find(key);
            return found != state.end() ? found->second : std::string();
        };
        const std::string now[KindCount] = {
            at("identity"),
            at("firmware"),
            at("serial"),
            at("temperature") + "/" + at("humidity") + "/" + at("formaldehyde"),
            at("tcorr") + "/" + at("hcorr"),
            at("stored_address") + "/" + at("stored_baud") + "/" + at("stored_parity"),
        };
        for (int k = 0; k < KindCount; ++k) {
            if (now[k] != current_[k]) {
                if (!current_[k].empty()) {
                    earlier_[k].push_back(current_[k]);
                }
                current_[k] = now[k];
            }
        }
        return true;
    }

    SimulatedUnit& unit_;
    long step_ = 0;
    std::string current_[KindCount];
    std::vector<std::string> earlier_[KindCount];
};

std::string Joined(std::initializer_list<long> values) {
    std::string text;
    for (long value : values) {
        if (!text.empty()) {
            text += '/';
        }
        text += std::to_string(value);
    }
    return text;
}

std::vector<FaultSoak::Read> TransducerReads(Transducer& t, HeldValues& held) {
    using K = HeldValues;
    auto vary = [&held](HeldValues::Kind kind) {
        return [&held, kind] { return held.Vary(kind); };
    };
    return {
        {"identity", InputFunction,
         [&] {
             const char* identity = t.ReadIdentity();
             return held.Judge(K::Identity, identity != nullptr,
                               identity != nullptr ? identity : "");
         },
         vary(K::Identity)},
        {"firmware", InputFunction,
         [&] {
             std::uint16_t version = 0;
             bool ok = t.ReadFirmwareVersion(version);
             return held.Judge(K::Firmware, ok, std::to_string(version));
         },
         vary(K::Firmware)},
        {"serial number", InputFunction,
         [&] {
             std::uint32_t serial = 0;
             bool ok = t.ReadSerialNumber(serial);
             return held.Judge(K::Serial, ok, std::to_string(serial));
         },
         vary(K::Serial)},
        {"measurements", InputFunction,
         [&] {
             Measurements m{};
             bool ok = t.ReadMeasurements(m);
             return held.Judge(K::Measurements, ok,
                               Joined({m.temperature, m.humidity, m.formaldehyde}));
         },
         vary(K::Measurements)},
        {"corrections", HoldingFunction,
         [&] {
             Corrections c{};
             bool ok = t.ReadCorrections(c);
             return held.Judge(K::Corrections, ok, Joined({c.temperature, c.humidity}));
         },
         vary(K::Corrections)},
        {"bus settings",
         HoldingFunction,
         [&] {
             BusSettings b{};
             bool ok = t.ReadBusSettings(b);
             return held.Judge(K::Bus, ok, Joined({b.unitAddress, b.baudIndex, b.parityIndex}));
         },
         {}},
    };
}

double ReplyTimeoutMs() {
    return ModbusLine::LongestReadWait(BaudRate, FirstPhaseBytes);
}

int SoakTransducer(const char* port, SimulatedUnit& unit, int exchanges, unsigned seed) {
    auto* transducer = new Transducer;
    if (!transducer->Open(port)) {
        std::fprintf(stderr, "soak_bench: cannot open %s\n", port);
        transducer->Dispose();
        return 1;
    }
    transducer->Configure(BaudRate, ParityEven, Unit);
    HeldValues held(unit);
    FaultSoak soak(unit, seed, FaultShare);
    bool ran = soak.Run(exchanges, TransducerReads(*transducer, held), nullptr);
    transducer->Dispose();
    soak.Print("Transducer reads under faults", ReplyTimeoutMs());
    std::printf("  (before each read the unit's values for it move on, so a late reply to a read "
                "of the same kind shows as earlier; the bus settings cannot move, as they hold "
                "the line)\n");
    return ran && soak.WrongValues() == 0 && soak.StaleValues() == 0 ? 0 : 1;
}

std::string Text(HWND field) {
    char text[FieldChars] = {};
    GetWindowTextA(field, text, sizeof text);
    return text;
}

std::string Decimal(long raw, double divisor, int decimals) {
    char text[FieldChars];
    std::snprintf(text, sizeof text, "%.*f", decimals, raw / divisor);
    return text;
}

// A poll shows all three values or none: the fields are emptied before it,
// and what a failed poll leaves is empty. The unit's temperature differs at
// every poll, so an earlier one tells a reply that came late.
Reading JudgePoll(MainWindow* window, const Held& held, const std::vector<long>& temperatures) {
    std::string shown = Text(window->temperatureField->handle);
    std::string humidity = Text(window->humidityField->handle);
    std::string formaldehyde = Text(window->formaldehydeField->handle);
    if (shown.empty() && humidity.empty() && formaldehyde.empty()) {
        return Reading::Failed;
    }
    bool othersRight = humidity == Decimal(held.humidity, Hundred, 2) &&
                       formaldehyde == Decimal(held.formaldehyde, Ten, 1);
    if (othersRight && shown == Decimal(temperatures.back(), Hundred, 2)) {
        return Reading::Right;
    }
    bool earlier = std::any_of(temperatures.begin(), temperatures.end() - 1,
                               [&](long t) { return shown == Decimal(t, Hundred, 2); });
    return othersRight && earlier ? Reading::Stale : Reading::Wrong;
}

int SoakTool(const char* port, SimulatedUnit& unit, int polls, unsigned seed) {
    ToolSession tool;
    if (!tool.Connect(port)) {
        std::fprintf(stderr, "soak_bench: no window, or no ZOR unit on %s\n", port);
        return 1;
    }
    MainWindow* window = tool.Window();
    const Held held = ReadHeld(unit);
    long base = FirstTemperature;
    std::vector<long> temperatures{held.temperature}; // every one the unit has held
    auto step = [&] {
        ++base;
        unit.Command("set temperature " + std::to_string(base));
        temperatures.push_back(base + held.tcorr);
        for (HWND field : {window->temperatureField->handle, window->humidityField->handle,
                           window->formaldehydeField->handle}) {
            SetWindowTextA(field, "");
        }
    };
    FaultSoak::Read poll{"poll",
                         InputFunction,
                         [&] {
                             window->ShowMeasurements();
                             ToolSession::DrainQueue();
                             return JudgePoll(window, held, temperatures);
                         },
                         {}};
    FaultSoak soak(unit, seed, FaultShare);
    bool ran = soak.Run(polls, {poll}, step);
    soak.Print("zorconfig polls under faults", ReplyTimeoutMs());
    return ran && soak.WrongValues() == 0 && soak.StaleValues() == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4 || (std::strcmp(argv[1], "device") != 0 && std::strcmp(argv[1], "tool") != 0)) {
        std::fprintf(stderr, "usage: soak_bench device|tool PORT UNIT [COUNT] [SEED]\n");
        return 2;
    }
    bool device = std::strcmp(argv[1], "device") == 0;
    int count = argc >= 5 ? std::atoi(argv[4]) : device ? DefaultExchanges : DefaultPolls;
    unsigned seed =
        argc >= 6 ? static_cast<unsigned>(std::strtoul(argv[5], nullptr, 10)) : DefaultSeed;
    SimulatedUnit unit(argv[3]);
    if (!PrepareUnit(unit)) {
        std::fprintf(stderr, "soak_bench: unit %s does not answer commands\n", argv[3]);
        return 1;
    }
    int status =
        device ? SoakTransducer(argv[2], unit, count, seed) : SoakTool(argv[2], unit, count, seed);
    unit.Command("reset");
    return status;
}
