/*
 * Formats rows for zorctl's CSV files. Row joins the fields with commas, and Field quotes only
 * those that hold a comma, quote, CR or LF. Each row ends with RowEnd.
 */
#include "zorctl/output/csv_text.h"

namespace {

constexpr char Separator = ',';
constexpr char Quote = '"';
constexpr const char* NeedsQuotes = ",\"\r\n";

} // namespace

namespace csv_text {

std::string Field(const std::string& text) {
    if (text.find_first_of(NeedsQuotes) == std::string::npos) {
        return text;
    }
    // Every quote inside is doubled: a"b becomes "a""b".
    std::string quoted(1, Quote);
    for (const char c : text) {
        if (c == Quote) {
            quoted += Quote;
        }
        quoted += c;
    }
    return quoted + Quote;
}

std::string Row(const std::vector<std::string>& fields) {
    std::string row;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            row += Separator;
        }
        row += Field(fields[i]);
    }
    return row + RowEnd;
}

} // namespace csv_text
