/*
 * Builds a printable HTML commissioning certificate from bench result records. SortUnits splits
 * the records into the site's units and those refused on the bench. Facts sums up the report date,
 * the results file, the distinct operators and versions, and the counts. Table renders each list
 * with UnitRow or RefusedRow. Free text from the records goes through html_text::Escape, a missing
 * value shows as the dash or a fixed phrase, and <br> breaks keep the wide unit table narrow
 * enough for an A4 page.
 */
#include "zorctl/site/certificate.h"

#include "zorctl/link/line_names.h"
#include "zorctl/output/reading_text.h"
#include "zorctl/site/html_text.h"
#include "zorctl/site/site_units.h"

#include <algorithm>

namespace {

constexpr const char* Title = "Commissioning certificate";
constexpr const char* Unknown = "\u2014"; // an em dash
constexpr const char* Break = "<br>";
// Keeps a value on one line with its unit.
constexpr const char* UnitSpace = "&nbsp;";
// Where a bench time ("2026-12-13T08:40:12Z") may go on to a second line.
constexpr char TimeSeparator = 'T';

// Print first: A4 with its margins, a small type that fits the unit table's
// columns across the page, the table's head again on every page, and no
// unit cut between two pages.
constexpr const char* Style = R"(@page { size: A4; margin: 12mm 10mm; }
body { font-family: "DejaVu Sans", Arial, sans-serif; font-size: 8pt; color: #000; margin: 0; }
h1 { font-size: 16pt; margin: 0 0 3mm; }
h2 { font-size: 11pt; margin: 6mm 0 2mm; }
table { border-collapse: collapse; width: 100%; }
th, td { text-align: left; vertical-align: top; padding: 0.8mm 1mm; }
table.units th, table.units td { border: 0.4pt solid #555; }
table.units thead th { background: #e8e8e8; }
table.facts { width: auto; }
table.facts th { padding-right: 4mm; }
thead { display: table-header-group; }
tr { break-inside: avoid; page-break-inside: avoid; }
.fail { font-weight: bold; }
.when { white-space: nowrap; }
p.note { margin: 3mm 0 0; color: #333; }
@media print { table.units thead th { background: none; } }
)";

// UnitRow's 11 cells and RefusedRow's 7 cells must stay in the order of these column names.
constexpr const char* UnitColumns[] = {"Name",
                                       "Location",
                                       "Line",
                                       "Serial",
                                       "Firmware",
                                       "Result",
                                       "Left at",
                                       "Corrections written",
                                       "Corrections read back",
                                       "Reading",
                                       "Time"};
constexpr const char* RefusedColumns[] = {"Time",     "Name",   "Serial", "Firmware",
                                          "Found at", "Result", "Port"};

// inner goes in unescaped, so callers must pass either text they have already escaped or markup
// they built themselves.
std::string Element(const char* tag, const std::string& inner) {
    return std::string("<") + tag + ">" + inner + "</" + tag + ">";
}

// Present text is escaped, but the fallback is inserted as it is, so it must already be valid
// HTML, such as the dash or an empty string.
std::string Or(const std::optional<std::string>& text, const std::string& otherwise = Unknown) {
    return text ? html_text::Escape(*text) : otherwise;
}

// Distinct values in the order they first appear.
std::string Listed(const std::vector<ResultRecord>& records,
                   const std::string ResultRecord::*field) {
    // A linear search keeps the order of first appearance; for example, operators A, B, A are
    // listed as "A, B". All records count here, including the refused ones.
    std::vector<std::string> seen;
    for (const ResultRecord& record : records) {
        if (std::find(seen.begin(), seen.end(), record.*field) == seen.end()) {
            seen.push_back(record.*field);
        }
    }
    std::string text;
    for (const std::string& value : seen) {
        text += (text.empty() ? "" : ", ") + html_text::Escape(value);
    }
    // No records, or only empty values, leave text empty, so the dash is shown.
    return text.empty() ? Unknown : text;
}

std::string Serial(const ResultRecord& record) {
    return record.serial ? reading_text::SerialNumber(*record.serial) : "not read";
}

std::string Result(const ResultRecord& record) {
    if (record.passed) {
        return "<strong>PASS</strong>";
    }
    // A failed record's reason, if any, follows on its own line; with no reason, the second line
    // is empty.
    return std::string("<strong class=\"fail\">FAIL</strong>") + Break + Or(record.reason, "");
}

// A part of the line settings a line: "address 17", "9600 baud", "none parity".
std::string Place(const std::optional<LineSettings>& place, const char* otherwise) {
    if (!place) {
        return otherwise;
    }
    const std::string text = line_names::LineText(*place);
    std::string lines;
    // The loop splits the text at each ", ". For example, "address 17, 9600 baud, none parity"
    // gives "address 17", then "9600 baud" (start 12), then "none parity". When find returns npos,
    // min gives text.size(), so start goes past the end and the loop stops.
    for (std::size_t start = 0, comma = 0; start < text.size(); start = comma + 2) {
        comma = std::min(text.find(", ", start), text.size());
        lines += (lines.empty() ? "" : Break) + text.substr(start, comma - start);
    }
    return lines;
}

std::string Time(const std::string& time) {
    std::string shown = html_text::Escape(time);
    // Only the first T is replaced, so the date and the clock time each stay whole on their own
    // line inside the nowrap span.
    const std::size_t separator = shown.find(TimeSeparator);
    if (separator != std::string::npos) {
        shown.replace(separator, 1, Break);
    }
    return "<span class=\"when\">" + shown + "</span>";
}

std::string WithUnit(const std::string& value, const char* unit) {
    return value + UnitSpace + unit;
}

std::string Hundredths(const std::optional<std::int16_t>& raw, const char* unit) {
    // No raw value means that correction was not written, and it shows as "unchanged".
    return raw ? WithUnit(reading_text::Hundredths(*raw), unit) : "unchanged";
}

std::string Written(const WrittenCorrections& written) {
    return "temperature " + Hundredths(written.temperature, reading_text::TemperatureUnit) + Break +
           "humidity " + Hundredths(written.humidity, reading_text::HumidityUnit);
}

std::string Read(const std::optional<Corrections>& read) {
    if (!read) {
        return Unknown;
    }
    return "temperature " + Hundredths(read->temperature, reading_text::TemperatureUnit) + Break +
           "humidity " + Hundredths(read->humidity, reading_text::HumidityUnit);
}

// Temperature and humidity are shown in hundredths and formaldehyde in tenths, each joined to its
// unit by &nbsp; and placed on its own line.
std::string Reading(const std::optional<Measurements>& reading) {
    if (!reading) {
        return Unknown;
    }
    return WithUnit(reading_text::Hundredths(reading->temperature), reading_text::TemperatureUnit) +
           Break +
           WithUnit(reading_text::Hundredths(reading->humidity), reading_text::HumidityUnit) +
           Break +
           WithUnit(reading_text::Tenths(reading->formaldehyde), reading_text::FormaldehydeUnit);
}

std::string Row(const std::vector<std::string>& cells) {
    std::string row = "<tr>";
    for (const std::string& cell : cells) {
        row += Element("td", cell);
    }
    return row + "</tr>\n";
}

// Count is deduced from the array, so the header always has exactly as many cells as the list of
// column names.
template <std::size_t Count> std::string Head(const char* const (&columns)[Count]) {
    std::string row = "<thead><tr>";
    for (const char* column : columns) {
        row += Element("th", column);
    }
    return row + "</tr></thead>\n";
}

std::string UnitRow(const ResultRecord& unit) {
    return Row({Or(unit.name), Or(unit.location), Or(unit.line), Serial(unit), Or(unit.firmware),
                Result(unit), Place(unit.left, "not reached"), Written(unit.correctionsWritten),
                Read(unit.correctionsRead), Reading(unit.reading), Time(unit.time)});
}

std::string RefusedRow(const ResultRecord& record) {
    return Row({Time(record.time), Or(record.name, "no plan row"), Serial(record),
                Or(record.firmware), Place(record.found, "not found"), Result(record),
                html_text::Escape(record.port)});
}

// An empty list becomes a plain paragraph with the none text, instead of a table with only a
// header.
template <std::size_t Count, typename MakeRow>
std::string Table(const char* const (&columns)[Count], const std::vector<ResultRecord>& records,
                  MakeRow row, const char* none) {
    if (records.empty()) {
        return "<p>" + std::string(none) + "</p>\n";
    }
    // The units class picks up the bordered style and the header row repeated on every printed
    // page.
    std::string table = "<table class=\"units\">\n" + Head(columns) + "<tbody>\n";
    for (const ResultRecord& record : records) {
        table += row(record);
    }
    return table + "</tbody></table>\n";
}

std::string Fact(const char* label, const std::string& value) {
    return "<tr>" + Element("th", label) + Element("td", value) + "</tr>\n";
}

// These counts come from the sorted site units, so refused records are not included; Facts counts
// those separately.
std::string Counts(const SiteUnits& site) {
    return std::to_string(site.PassedCount()) + " passed, " + std::to_string(site.FailedCount()) +
           " failed";
}

std::string Facts(const std::vector<ResultRecord>& records, const SiteUnits& site,
                  const CertificateFacts& facts) {
    return "<table class=\"facts\">\n" +
           Fact("Date of the report (UTC)", html_text::Escape(facts.reportDate)) +
           Fact("Results file", html_text::Escape(facts.resultsName)) +
           Fact("Operators", Listed(records, &ResultRecord::operatorName)) +
           Fact("zorctl versions", Listed(records, &ResultRecord::zorctlVersion)) +
           Fact("Units", Counts(site)) +
           Fact("Refused on the bench", std::to_string(site.refused.size())) + "</table>\n";
}

// The style sheet is embedded in the head, so the page prints without needing any other file.
std::string DocumentHead() {
    return std::string("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n") +
           "<title>" + Title + "</title>\n<style>\n" + Style + "</style>\n</head>\n";
}

} // namespace

std::string CertificateHtml(const std::vector<ResultRecord>& records,
                            const CertificateFacts& facts) {
    // The records are sorted once, and the result feeds both the counts in Facts and the two
    // tables.
    const SiteUnits site = SortUnits(records);
    return DocumentHead() + "<body>\n" + Element("h1", Title) + "\n" + Facts(records, site, facts) +
           Element("h2", "Units") + "\n" +
           Table(UnitColumns, site.units, UnitRow, "No unit of the site in the results.") +
           "<p class=\"note\">Each unit is listed once, by its serial number, as its last "
           "record in the results file has it.</p>\n" +
           Element("h2", "Units refused on the bench") + "\n" +
           Table(RefusedColumns, site.refused, RefusedRow, "None.") + "</body>\n</html>\n";
}
