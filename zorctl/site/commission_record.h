#pragma once

#include "device/line_settings.h"
#include "device/transducer.h"
#include "zorctl/site/site_plan.h"

#include <cstdint>
#include <optional>
#include <string>

// What commissioning one unit came to, as a line of the results file: one
// JSON object, its keys always there (null where nothing is known), so that
// a later run, the report and other programs read every line alike.
struct CommissionRecord {
    std::string time; // UTC, ISO 8601
    bool passed = false;
    std::string reason;           // why it failed; empty for a pass
    const PlanRow* row = nullptr; // null: no row of the plan names the unit
    std::string operatorName;
    std::string port;
    std::optional<std::uint32_t> serial;
    std::optional<std::uint16_t> firmware;
    std::optional<LineSettings> found; // where the unit answered first
    std::optional<LineSettings> left;  // where it answers after (reached there)
    std::optional<float> temperatureWritten;
    std::optional<float> humidityWritten;
    std::optional<Corrections> correctionsRead;
    std::optional<Measurements> reading;
};

namespace commission_record {

// The record as one line of JSON, with its "\n".
std::string Line(const CommissionRecord& record);

} // namespace commission_record
