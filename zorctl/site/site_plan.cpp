/*
 * Reads a site plan, a CSV table with one unit per row, into a SitePlan or into a list of faults,
 * each prefixed with the shown name and, where there is one, the line number. Meaningful drops a
 * byte order mark, CR line ends, blank lines and comment lines while keeping the original line
 * numbers. The first kept line is the header, which fixes the separator and the column order; each
 * later line is split, checked field by field, then checked for repeated names, serials and line
 * and address pairs. PlanReader collects every fault instead of stopping at the first, and Finish
 * returns a plan only when there are none.
 */
#include "zorctl/site/site_plan.h"

#include "zorctl/link/line_names.h"
#include "zorctl/link/option_values.h"
#include "zorctl/output/report.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

constexpr char CommentMark = '#';
constexpr char Quote = '"';
constexpr char Comma = ',';
constexpr char Semicolon = ';';
constexpr const char* AnySerial = "*";
// What a spreadsheet may put before the header: the UTF-8 byte order mark.
constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
constexpr const char* Blanks = " \t";

enum class Column { Name, Serial, Line, Address, Baud, Parity, Temperature, Humidity, Location };

struct ColumnName {
    const char* text;
    Column column;
    bool required;
};

// Header names are matched exactly, case included; a required column missing from the header is a
// fault, while an optional one may be left out entirely.
constexpr ColumnName Columns[] = {
    {"name", Column::Name, true},
    {"serial", Column::Serial, true},
    {"line", Column::Line, false},
    {"address", Column::Address, true},
    {"baud", Column::Baud, false},
    {"parity", Column::Parity, false},
    {"temperature_correction", Column::Temperature, false},
    {"humidity_correction", Column::Humidity, false},
    {"location", Column::Location, false},
};

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(Blanks);
    if (first == std::string::npos) {
        return {};
    }
    // Example: for "  ab \t", first is 2 and the last non-blank is 3, so substr(2, 2) gives "ab".
    return text.substr(first, text.find_last_not_of(Blanks) - first + 1);
}

// The fields of one line; false when a quoted field does not end on it.
bool SplitFields(const std::string& line, char separator, std::vector<std::string>& fields) {
    fields.clear();
    std::string field;
    bool quoted = false;
    bool wasQuoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c != Quote) {
                field += c;
            } else if (i + 1 < line.size() && line[i + 1] == Quote) {
                field += Quote;
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == Quote && Trimmed(field).empty()) {
            quoted = wasQuoted = true;
            field.clear();
        } else if (c == separator) {
            fields.push_back(wasQuoted ? field : Trimmed(field));
            field.clear();
            wasQuoted = false;
        } else {
            field += c;
        }
    }
    // The last field is pushed even when empty, so n separators always give n+1 fields: "a,,b"
    // gives "a", "", "b".
    fields.push_back(wasQuoted ? field : Trimmed(field));
    // An unclosed quote reports false, though the fields still hold what was read.
    return !quoted;
}

// The header's separator: a semicolon when it has one (spreadsheets where
// the comma is the decimal mark write semicolons), a comma otherwise.
char SeparatorOf(const std::string& header) {
    // Chosen from the header alone and then used for every row, so rows must use the header's
    // separator.
    return header.find(Semicolon) != std::string::npos ? Semicolon : Comma;
}

struct Lines {
    std::vector<std::pair<int, std::string>> kept; // line number, text
};

// The lines that count: no comments, no empty lines, no "\r" of a CRLF end.
Lines Meaningful(std::string text) {
    // Removed only at the very start of the text, so numbering of lines is unchanged.
    if (text.compare(0, ByteOrderMark.size(), ByteOrderMark) == 0) {
        text.erase(0, ByteOrderMark.size());
    }
    Lines lines;
    std::istringstream stream(text);
    std::string line;
    // number counts every line, skipped ones included, so faults point at the line as an editor
    // shows it.
    for (int number = 1; std::getline(stream, line); ++number) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // A comment is a line whose first non-blank character is '#'; a '#' later in a line is
        // data.
        if (Trimmed(line).empty() || Trimmed(line).front() == CommentMark) {
            continue;
        }
        lines.kept.emplace_back(number, line);
    }
    return lines;
}

// Reads the plan's lines into rows, noting each fault with its line.
class PlanReader {
public:
    explicit PlanReader(const std::string& shownName) : shownName(shownName) {}

    PlanReading Read(const std::string& text) {
        const Lines lines = Meaningful(text);
        if (lines.kept.empty()) {
            Fault(0, "no header: the plan is empty");
            return Finish();
        }
        const auto& [headerLine, header] = lines.kept.front();
        separator = SeparatorOf(header);
        // Header faults stop the reading before any row, because rows cannot be matched to columns
        // without a sound header.
        if (!ReadHeader(headerLine, header)) {
            return Finish();
        }
        for (std::size_t i = 1; i < lines.kept.size(); ++i) {
            ReadRow(lines.kept[i].first, lines.kept[i].second);
        }
        if (lines.kept.size() == 1) {
            Fault(headerLine, "no rows after the header");
        }
        return Finish();
    }

private:
    void Fault(int line, const std::string& what) {
        std::string where = shownName;
        if (line > 0) {
            where += ':';
            where += std::to_string(line);
        }
        faults.push_back(where + ": " + what);
    }

    bool ReadHeader(int number, const std::string& header) {
        std::vector<std::string> names;
        if (!SplitFields(header, separator, names)) {
            Fault(number, "a quoted column name does not end on its line");
            return false;
        }
        // Comparing the fault count before and after lets every bad column be reported while still
        // telling whether this header added any.
        const std::size_t faultsBefore = faults.size();
        for (const std::string& name : names) {
            const auto known =
                std::find_if(std::begin(Columns), std::end(Columns),
                             [&name](const ColumnName& c) { return name == c.text; });
            if (known == std::end(Columns)) {
                Fault(number, "unknown column \"" + name + "\"");
            } else if (std::find(order.begin(), order.end(), known->column) != order.end()) {
                Fault(number, "column \"" + name + "\" is there twice");
            } else {
                // order holds the columns as they appear, so field i of a row is read as order[i].
                order.push_back(known->column);
            }
        }
        for (const ColumnName& column : Columns) {
            if (column.required &&
                std::find(names.begin(), names.end(), column.text) == names.end()) {
                Fault(number, std::string("no column \"") + column.text + "\"");
            }
        }
        // True when the header has a "line" column at all, even if every row leaves it empty.
        namesLines = std::find(names.begin(), names.end(), "line") != names.end();
        return faults.size() == faultsBefore;
    }

    void ReadRow(int number, const std::string& text) {
        std::vector<std::string> fields;
        if (!SplitFields(text, separator, fields)) {
            Fault(number, "a quoted field does not end on its line");
            return;
        }
        // A row with a different field count is faulted as a whole and none of its fields is read,
        // e.g. 4 fields under a 5-column header.
        if (fields.size() != order.size()) {
            Fault(number, std::to_string(fields.size()) + " fields where the header has " +
                              std::to_string(order.size()));
            return;
        }
        PlanRow row;
        row.fileLine = number;
        bool whole = true;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // Take is called before the && so every field is read even after one fails, reporting
            // all of a row's faults.
            whole = Take(number, order[i], fields[i], row) && whole;
        }
        // Only whole rows are checked for repeats and kept; a faulted row is dropped, which loses
        // nothing since any fault prevents a plan.
        if (whole) {
            CheckUnique(row);
            rows.push_back(std::move(row));
        }
    }

    template <typename T, typename Target>
    bool Value(int number, const char* column, const Parsed<T>& parsed, Target& target) {
        if (!parsed.value) {
            Fault(number, std::string(column) + ": " + parsed.problem);
            return false;
        }
        target = *parsed.value;
        return true;
    }

    bool Take(int number, Column column, const std::string& field, PlanRow& row) {
        switch (column) {
        case Column::Name:
            if (!IsUnitName(field)) {
                Fault(number, "name \"" + field + "\" " + UnitNameRule);
                return false;
            }
            row.name = field;
            return true;
        case Column::Serial:
            // A "*" serial is accepted without parsing and leaves row.serial unset, so the row
            // matches no particular unit.
            return field == AnySerial ||
                   Value(number, "serial", ParseSerialNumber(field), row.serial);
        case Column::Line:
            // line and location are taken as written, with no check, and may be empty.
            row.line = field;
            return true;
        case Column::Address:
            return Value(number, "address", ParseAddress(field), row.settings.unitAddress);
        case Column::Baud:
            // An empty baud, parity or correction field leaves that member at PlanRow's own value.
            return field.empty() || Value(number, "baud", ParseBaud(field), row.settings.baudIndex);
        case Column::Parity:
            return field.empty() ||
                   Value(number, "parity", ParseParity(field), row.settings.parityIndex);
        case Column::Temperature:
            return field.empty() || Value(number, "temperature_correction", ParseCorrection(field),
                                          row.temperatureCorrection);
        case Column::Humidity:
            return field.empty() || Value(number, "humidity_correction", ParseCorrection(field),
                                          row.humidityCorrection);
        case Column::Location:
            row.location = field;
            return true;
        }
        return false;
    }

    void CheckUnique(const PlanRow& row) {
        // emplace keeps the first row's line number when the key is already there, so each fault
        // cites the earlier row.
        const auto named = names.emplace(row.name, row.fileLine);
        if (!named.second) {
            Fault(row.fileLine, "name \"" + row.name + "\" is taken already (line " +
                                    std::to_string(named.first->second) + ")");
        }
        // Rows with a "*" serial have none and are never compared with each other.
        if (row.serial) {
            const auto serial = serials.emplace(*row.serial, row.fileLine);
            if (!serial.second) {
                Fault(row.fileLine, "serial " + std::to_string(*row.serial) +
                                        " is taken already (line " +
                                        std::to_string(serial.first->second) + ")");
            }
        }
        // An address must be unique only within its line: the same address on two named lines is
        // allowed, and rows without a line all share the empty name.
        const auto place =
            places.emplace(std::make_pair(row.line, row.settings.unitAddress), row.fileLine);
        if (!place.second) {
            Fault(row.fileLine, "address " + std::to_string(row.settings.unitAddress) +
                                    (row.line.empty() ? "" : " on line \"" + row.line + "\"") +
                                    " is taken already (line " +
                                    std::to_string(place.first->second) + ")");
        }
    }

    PlanReading Finish() {
        // Any fault at all discards the rows; a plan comes back only from a text with no fault.
        if (!faults.empty()) {
            return {std::nullopt, faults};
        }
        return {SitePlan{std::move(rows), namesLines}, {}};
    }

    const std::string shownName;
    char separator = Comma;
    std::vector<Column> order;
    std::vector<PlanRow> rows;
    std::vector<std::string> faults;
    std::map<std::string, int> names;
    std::map<std::uint32_t, int> serials;
    std::map<std::pair<std::string, std::uint8_t>, int> places;
    bool namesLines = false;
};

} // namespace

const PlanRow* SitePlan::RowOf(std::uint32_t serial) const {
    // Returns the first row with this serial; rows with "*" never match, because an unset optional
    // compares unequal to any number.
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [serial](const PlanRow& r) { return r.serial == serial; });
    return row == rows.end() ? nullptr : &*row;
}

namespace site_plan {

PlanReading Parse(const std::string& text, const std::string& shownName) {
    return PlanReader(shownName).Read(text);
}

PlanReading Read(const std::string& path) {
    // Binary mode keeps each "\r", so Meaningful strips CRLF ends the same way on every platform.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        // A file that cannot be opened gives one fault that names the path, with no line number.
        return {std::nullopt, {"cannot read the plan " + path}};
    }
    std::ostringstream text;
    text << file.rdbuf();
    return Parse(text.str(), path);
}

std::optional<SitePlan> ReadTold(const std::string& path) {
    PlanReading reading = Read(path);
    // Each fault is reported in file order; the caller gets only the plan, or nothing when there
    // was any fault.
    for (const std::string& fault : reading.faults) {
        report::Problem(fault);
    }
    return std::move(reading.plan);
}

} // namespace site_plan
