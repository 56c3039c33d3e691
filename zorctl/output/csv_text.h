#pragma once

#include <string>
#include <vector>

// CSV as zorctl writes it, for every file it writes: fields separated by
// commas, a field that holds a comma, a quote or a line end put in quotes
// with its quotes doubled (RFC 4180), and rows ending in "\n" on every
// platform. Text passes through byte for byte, UTF-8 included.
namespace csv_text {

inline constexpr char RowEnd = '\n';

std::string Field(const std::string& text);
// The fields as one row, its "\n" included.
std::string Row(const std::vector<std::string>& fields);

} // namespace csv_text
