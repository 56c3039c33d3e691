#pragma once

#include "device/line_settings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One unit of a site as its plan puts it: where it goes on which bus, and
// what it is to be set to.
struct PlanRow {
    int fileLine = 0; // in the plan file, for messages
    std::string name;
    std::optional<std::uint32_t> serial; // none: "*", the next unit no other row names
    std::string line;                    // the bus's name; empty when the plan names none
    LineSettings settings = DefaultLineSettings;
    std::optional<float> temperatureCorrection; // none: left as it is
    std::optional<float> humidityCorrection;
    std::string location;
};

// A site's plan file: CSV in UTF-8, its header first, comma or semicolon as
// the separator (whichever the header uses), lines beginning with "#" and
// empty lines left out, fields quoted as RFC 4180 has it (within one line).
struct SitePlan {
    std::vector<PlanRow> rows;
    bool namesLines = false; // the plan has a "line" column

    // The row that names `serial`, or null.
    const PlanRow* RowOf(std::uint32_t serial) const;
};

// A plan read whole, or every fault found in it, each one line that begins
// with the file's name and the line number ("site.csv:4: ...").
struct PlanReading {
    std::optional<SitePlan> plan;
    std::vector<std::string> faults;
};

namespace site_plan {

// The plan in `text`; `shownName` begins each fault.
PlanReading Parse(const std::string& text, const std::string& shownName);
// The plan in the file at `path`.
PlanReading Read(const std::string& path);
// The same for a command: the plan, or none with each fault told on
// standard error (nothing is sent to a line for a plan that is not whole).
std::optional<SitePlan> ReadTold(const std::string& path);

} // namespace site_plan
