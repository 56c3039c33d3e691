/*
 * Serializes one CommissionRecord as a single JSON line for the results file, with the sixteen
 * keys that results_file.cpp's RecordKeys demands, always present and in a fixed order because
 * ordered_json keeps insertion order. Absent optionals and a missing plan row become null, and
 * line settings become address, baud and parity objects. Register values pass through
 * reading_text's text, so the JSON number keeps the unit's digits.
 */
#include "zorctl/site/commission_record.h"

#include "zorctl/link/line_names.h"
#include "zorctl/output/reading_text.h"
#include "zorctl/site/site_plan.h"

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

// Keeps every key present: an empty optional gives null, otherwise convert turns the held value
// into JSON.
template <typename T, typename Convert>
Json Nullable(const std::optional<T>& value, Convert convert) {
    return value ? convert(*value) : Json(nullptr);
}

// An empty line or location from the plan row is written as null, not as "".
Json Text(const std::string& text) {
    return text.empty() ? Json(nullptr) : Json(text);
}

// The baud index is turned back into the rate through BaudRateTable, so the file holds 9600 rather
// than a table position; results_file maps it back through BaudIndex.
Json Line(const LineSettings& line) {
    return {{"address", line.unitAddress},
            {"baud", BaudRateTable[line.baudIndex]},
            {"parity", line_names::ParityName(line.parityIndex)}};
}

// A number as the unit's value fields show it: the same digits, no binary
// rounding added (22.15, not 22.149999618530273).
Json Shown(const std::string& shown) {
    return reading_text::AsNumber(shown);
}

// Null when that correction was left as it was; otherwise the float goes through
// reading_text::Correction and its shown text.
Json Written(const std::optional<float>& typed) {
    return Nullable(typed,
                    [](float value) { return Shown(reading_text::Correction(value).shown); });
}

Json CorrectionsJson(const Corrections& values) {
    return {{"temperature_degC", Shown(reading_text::Hundredths(values.temperature))},
            {"humidity_percent", Shown(reading_text::Hundredths(values.humidity))}};
}

Json ReadingJson(const Measurements& values) {
    return {{"temperature_degC", Shown(reading_text::Hundredths(values.temperature))},
            {"humidity_percent", Shown(reading_text::Hundredths(values.humidity))},
            {"formaldehyde_ppb", Shown(reading_text::Tenths(values.formaldehyde))}};
}

} // namespace

namespace commission_record {

std::string Line(const CommissionRecord& record) {
    const PlanRow* row = record.row;
    Json json;
    json["time"] = record.time;
    json["result"] = record.passed ? "pass" : "fail";
    json["reason"] = record.passed ? Json(nullptr) : Json(record.reason);
    json["name"] = row != nullptr ? Json(row->name) : Json(nullptr);
    json["line"] = row != nullptr ? Text(row->line) : Json(nullptr);
    json["location"] = row != nullptr ? Text(row->location) : Json(nullptr);
    json["operator"] = record.operatorName;
    json["zorctl"] = ZOR_VERSION;
    json["port"] = record.port;
    json["serial"] = Nullable(record.serial, [](std::uint32_t serial) { return Json(serial); });
    json["firmware"] = Nullable(record.firmware, [](std::uint16_t version) {
        return Json(reading_text::Firmware(version));
    });
    // Qualified with :: because inside commission_record the bare name Line would find this
    // function, not the anonymous-namespace one for line settings.
    json["found"] = Nullable(record.found, ::Line);
    json["left"] = Nullable(record.left, ::Line);
    json["corrections_written"] = {{"temperature_degC", Written(record.temperatureWritten)},
                                   {"humidity_percent", Written(record.humidityWritten)}};
    json["corrections_read"] = Nullable(record.correctionsRead, CorrectionsJson);
    json["reading"] = Nullable(record.reading, ReadingJson);
    // Bytes that are no UTF-8 (a location typed in another code page) become
    // U+FFFD rather than a line nobody can read.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

} // namespace commission_record
