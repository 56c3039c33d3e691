/*
 * Produces the CSV point list from the sorted site units. Each unit whose last record passed
 * yields one row per entry of Quantities, carrying the unit's plan name, location and line, the
 * line settings it was left at, and its serial and firmware. Each row then gives the register,
 * read function, type and scale of that measurement. Text puts Header first and joins every row
 * through csv_text::Row.
 */
#include "zorctl/site/point_list.h"

#include "zorctl/link/line_names.h"
#include "zorctl/output/csv_text.h"
#include "zorctl/output/reading_text.h"

#include "device/modbus_frame.h"
#include "device/transducer.h"

#include <iterator>

namespace {

// The measurements in register order, each with the text of one step of its
// register: the scale is what the number rules make of a raw 1.
struct Quantity {
    const char* name;
    std::string (*shown)(std::int16_t raw);
    const char* unit;
};
// The index in this array is also the offset from MeasurementsRegister, so the order must be the
// registers' order; the static_assert checks only the count.
constexpr Quantity Quantities[] = {
    {"temperature", reading_text::Hundredths, reading_text::TemperatureUnit},
    {"humidity", reading_text::Hundredths, reading_text::HumidityUnit},
    {"formaldehyde", reading_text::Tenths, reading_text::FormaldehydeUnit},
};
static_assert(std::size(Quantities) == MeasurementsRegisterCount,
              "a point for every measurement register");

// The scale column is the quantity's formatter applied to a raw 1, that is, what a single step of
// the register reads as.
constexpr std::int16_t OneStep = 1;
constexpr const char* RegisterType = "int16";

const std::vector<std::string> HeaderFields = {
    "name",     "location", "line",     "address",  "baud", "parity", "serial",
    "firmware", "quantity", "register", "function", "type", "scale",  "unit"};

std::vector<std::string> PointRow(const ResultRecord& unit, std::size_t index) {
    const Quantity& quantity = Quantities[index];
    // Dereferenced unchecked: Rows only calls this for passed units, and results_file refuses a
    // pass whose left is null.
    const LineSettings& left = *unit.left;
    return {unit.name.value_or(""),
            unit.location.value_or(""),
            unit.line.value_or(""),
            std::to_string(left.unitAddress),
            line_names::BaudText(left.baudIndex),
            line_names::ParityName(left.parityIndex),
            unit.serial ? reading_text::SerialNumber(*unit.serial) : "",
            unit.firmware.value_or(""),
            quantity.name,
            std::to_string(MeasurementsRegister + index),
            std::to_string(modbus_frame::ReadInputFunction),
            RegisterType,
            quantity.shown(OneStep),
            quantity.unit};
}

} // namespace

namespace point_list {

std::vector<std::string> Header() {
    return HeaderFields;
}

std::vector<std::vector<std::string>> Rows(const SiteUnits& site) {
    std::vector<std::vector<std::string>> rows;
    for (const ResultRecord& unit : site.units) {
        if (!unit.passed) {
            continue;
        }
        // Three rows per passed unit, one for each entry of Quantities; a unit whose last record
        // failed adds none.
        for (std::size_t index = 0; index < std::size(Quantities); ++index) {
            rows.push_back(PointRow(unit, index));
        }
    }
    return rows;
}

std::string Text(const SiteUnits& site) {
    std::string text = csv_text::Row(Header());
    for (const std::vector<std::string>& row : Rows(site)) {
        text += csv_text::Row(row);
    }
    return text;
}

} // namespace point_list
