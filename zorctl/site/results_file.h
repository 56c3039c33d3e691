#pragma once

#include "device/line_settings.h"
#include "device/transducer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The bench's results file: JSON Lines (UTF-8, "\n" line ends), one object
// per unit tried, appended by `zorctl commission` (README, "zorctl report").
// Every record has every key, null where a thing is unknown; values are kept
// as the unit's registers hold them, so that they are shown by the same
// number rules as everywhere in zorctl.

// Corrections written: none where the unit's was left as it was.
struct WrittenCorrections {
    std::optional<std::int16_t> temperature;
    std::optional<std::int16_t> humidity;
};

struct ResultRecord {
    std::string time; // UTC, "2026-12-13T08:40:12Z"
    bool passed = false;
    std::optional<std::string> reason; // a fail's, never a pass's
    std::optional<std::string> name;   // the plan's row; none: no row names the unit
    std::optional<std::string> line;
    std::optional<std::string> location;
    std::string operatorName;
    std::string zorctlVersion;
    std::string port;
    std::optional<std::uint32_t> serial; // none: not read consistently
    std::optional<std::string> firmware; // as the writer printed it
    std::optional<LineSettings> found;   // where the unit answered first
    std::optional<LineSettings> left;    // where it answers after; always there for a pass
    WrittenCorrections correctionsWritten;
    std::optional<Corrections> correctionsRead;
    std::optional<Measurements> reading;
};

// The records of the text, in its order; none when a line is not a whole
// record, with "NAME:LINE: what" in `problem` (`name` only names the file).
std::optional<std::vector<ResultRecord>>
ParseResults(const std::string& text, const std::string& name, std::string& problem);
// The same from the file; a file that cannot be read is
// "cannot read PATH: reason".
std::optional<std::vector<ResultRecord>> ReadResults(const std::string& path, std::string& problem);
