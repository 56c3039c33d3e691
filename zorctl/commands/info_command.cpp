/*
 * Gathers the connected unit's facts into an InfoSheet, which keeps text rows and a JSON object
 * side by side. The port, line and identity come first, then firmware, serial number, bus
 * settings, measurements and corrections. Each Add function reads one group. If that read fails,
 * it records rows showing the reason, a null JSON member and a pending failure. RunInfo stops at
 * once when the port is lost. Otherwise Finish turns the pending failures into one exit code, and
 * only then is the chosen form printed.
 */
#include "zorctl/commands/info_command.h"

#include "zorctl/link/line_names.h"
#include "zorctl/output/reading_text.h"
#include "zorctl/output/report.h"
#include "zorctl/link/unit_link.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

// Labels are padded to this width; a longer label still gets one space before its text.
constexpr std::size_t LabelWidth = 24;
constexpr int JsonIndent = 2;
constexpr char JsonIndentChar = ' ';

// The facts as text rows and as JSON, built side by side.
class InfoSheet {
public:
    // Keeps a reference, so the link must outlive the sheet.
    explicit InfoSheet(UnitLink& link) : link(link) {}

    void Add(const std::string& label, const std::string& text) { rows.emplace_back(label, text); }
    Json& Data() { return json; }

    // A read that failed: its rows show why, its JSON member is null.
    void Missing(const std::vector<std::string>& labels, const char* key, const std::string& what) {
        // Reads the unit's last exception at call time, so Missing must follow the failed read
        // directly, before any other request changes it.
        std::string why = "(";
        why += reading_text::Failure(link.Unit().LastException());
        why += ")";
        for (const std::string& label : labels) {
            Add(label, why);
        }
        json[key] = nullptr;
        // Kept until Finish, so a loss later in the run can take precedence over this failure.
        failures.emplace_back(what, link.Unit().LastException());
    }

    // The failures are told once every read is done: a port lost on the way
    // wins, as the one line and the code, over what failed before it.
    ExitCode Finish() {
        if (link.PortLost()) {
            return link.Lost();
        }
        ExitCode code = ExitCode::Done;
        // Every failure is passed to Unanswered, but only the first one's code is returned: if
        // firmware and then corrections fail, the code is the firmware one.
        for (const auto& [what, exception] : failures) {
            const ExitCode failure = link.Unanswered(what, exception);
            if (code == ExitCode::Done) {
                code = failure;
            }
        }
        return code;
    }

    void PrintText() const {
        for (const auto& [label, text] : rows) {
            std::string padded = label;
            // For example, "firmware" (8 characters) is padded to 24, while a 30-character label
            // becomes 31 characters.
            padded.resize(std::max(LabelWidth, label.size() + 1), ' ');
            report::Result(padded + text);
        }
    }

    // Texts from outside (a port path is any bytes the system allows) may be
    // no UTF-8; such bytes become U+FFFD instead of stopping the output.
    void PrintJson() const {
        // Indents two spaces per level; the false leaves non-ASCII characters as UTF-8 instead of
        // escaping them.
        report::Result(
            json.dump(JsonIndent, JsonIndentChar, false, Json::error_handler_t::replace));
    }

private:
    UnitLink& link;
    std::vector<std::pair<std::string, std::string>> rows;
    Json json;
    // Pairs the failed step's description with the exception code read at the time.
    std::vector<std::pair<std::string, std::int32_t>> failures; // what, exception code
};

std::string WithUnit(const std::string& value, const char* unit) {
    return value + " " + unit;
}

// An index with no known rate gives JSON null instead of a made-up number.
Json NullableRate(std::uint8_t baudIndex) {
    const auto rate = line_names::BaudRate(baudIndex);
    return rate ? Json(*rate) : Json(nullptr);
}

// A parity index at or past ParityCount becomes null in the same way.
Json NullableParity(std::uint8_t parityIndex) {
    return parityIndex < line_names::ParityCount ? Json(line_names::ParityName(parityIndex))
                                                 : Json(nullptr);
}

void AddFirmware(InfoSheet& sheet, Transducer& unit) {
    std::uint16_t version = 0;
    if (!unit.ReadFirmwareVersion(version)) {
        sheet.Missing({"firmware"}, "firmware", "the firmware version read");
        return;
    }
    sheet.Add("firmware", reading_text::Firmware(version));
    // The text row and the JSON member hold the same formatted firmware string.
    sheet.Data()["firmware"] = reading_text::Firmware(version);
}

void AddSerialNumber(InfoSheet& sheet, Transducer& unit) {
    std::uint32_t serialNumber = 0;
    if (!unit.ReadSerialNumber(serialNumber)) {
        sheet.Missing({"serial number"}, "serial_number", "the serial number read");
        return;
    }
    sheet.Add("serial number", reading_text::SerialNumber(serialNumber));
    // JSON keeps the serial number as a plain number, while the text row uses its formatted form.
    sheet.Data()["serial_number"] = serialNumber;
}

void AddBusSettings(InfoSheet& sheet, Transducer& unit) {
    BusSettings bus{};
    if (!unit.ReadBusSettings(bus)) {
        sheet.Missing({"bus address", "bus baud rate", "bus parity"}, "bus",
                      "the bus settings read");
        return;
    }
    sheet.Add("bus address", std::to_string(bus.unitAddress));
    sheet.Add("bus baud rate", line_names::BaudText(bus.baudIndex));
    sheet.Add("bus parity", line_names::ParityName(bus.parityIndex));
    // The raw indexes are kept as well, so an unknown baud or parity index still shows when its
    // name is null.
    sheet.Data()["bus"] = {{"address", bus.unitAddress},
                           {"baud", NullableRate(bus.baudIndex)},
                           {"parity", NullableParity(bus.parityIndex)},
                           {"baud_index", bus.baudIndex},
                           {"parity_index", bus.parityIndex}};
}

void AddMeasurements(InfoSheet& sheet, Transducer& unit) {
    Measurements values{};
    if (!unit.ReadMeasurements(values)) {
        sheet.Missing({"temperature", "humidity", "formaldehyde"}, "measurements",
                      "the measurements read");
        return;
    }
    // The JSON numbers are parsed from these same shown strings, so both forms carry the same
    // digits.
    const std::string temperature = reading_text::Hundredths(values.temperature);
    const std::string humidity = reading_text::Hundredths(values.humidity);
    const std::string formaldehyde = reading_text::Tenths(values.formaldehyde);
    sheet.Add("temperature", WithUnit(temperature, reading_text::TemperatureUnit));
    sheet.Add("humidity", WithUnit(humidity, reading_text::HumidityUnit));
    sheet.Add("formaldehyde", WithUnit(formaldehyde, reading_text::FormaldehydeUnit));
    sheet.Data()["measurements"] = {{"temperature_degC", reading_text::AsNumber(temperature)},
                                    {"humidity_percent", reading_text::AsNumber(humidity)},
                                    {"formaldehyde_ppb", reading_text::AsNumber(formaldehyde)}};
}

void AddCorrections(InfoSheet& sheet, Transducer& unit) {
    Corrections values{};
    if (!unit.ReadCorrections(values)) {
        sheet.Missing({"temperature correction", "humidity correction"}, "corrections",
                      "the corrections read");
        return;
    }
    // Corrections use the same hundredths scale as the measured temperature and humidity.
    const std::string temperature = reading_text::Hundredths(values.temperature);
    const std::string humidity = reading_text::Hundredths(values.humidity);
    sheet.Add("temperature correction", WithUnit(temperature, reading_text::TemperatureUnit));
    sheet.Add("humidity correction", WithUnit(humidity, reading_text::HumidityUnit));
    sheet.Data()["corrections"] = {{"temperature_degC", reading_text::AsNumber(temperature)},
                                   {"humidity_percent", reading_text::AsNumber(humidity)}};
}

} // namespace

ExitCode RunInfo(UnitLink& link, const Invocation& invocation) {
    InfoSheet sheet(link);
    sheet.Add("port", invocation.port);
    sheet.Add("line", line_names::LineText(invocation.line));
    sheet.Add("identity", link.Identity());
    Json& data = sheet.Data();
    data["port"] = invocation.port;
    // Describes the line the link was opened with; the unit's stored bus settings, listed
    // separately, can differ from it until a restart.
    data["line"] = {{"address", invocation.line.unitAddress},
                    {"baud", BaudRateTable[invocation.line.baudIndex]},
                    {"parity", line_names::ParityName(invocation.line.parityIndex)}};
    data["identity"] = link.Identity();
    Transducer& unit = link.Unit();
    using Section = void (*)(InfoSheet&, Transducer&);
    // The sections run in this fixed order, each one after the previous has finished.
    for (const Section add :
         {AddFirmware, AddSerialNumber, AddBusSettings, AddMeasurements, AddCorrections}) {
        add(sheet, unit);
        // What was read before a loss is no whole sheet.
        if (link.PortLost()) {
            // Neither form is printed after a loss; Finish then returns the port-lost result.
            return sheet.Finish();
        }
    }
    // The exit code is settled before any of the sheet is printed.
    const ExitCode code = sheet.Finish();
    // Only one form is printed: JSON when requested, aligned text otherwise.
    if (invocation.json) {
        sheet.PrintJson();
    } else {
        sheet.PrintText();
    }
    return code;
}
