#include "zorctl/output/csv_log.h"

#include "zorctl/output/csv_text.h"

namespace {

constexpr const char* LeftAlone = ": left untouched; give a new file or one of zorctl's own";

} // namespace

bool CsvLog::Open(const std::string& name, const std::vector<std::string>& header,
                  std::string& problem) {
    if (!file.Open(name, LeftAlone, problem)) {
        return false;
    }
    std::uintmax_t size = 0;
    if (!file.Size(size)) {
        problem = "cannot write " + name;
        return false;
    }
    if (size == 0) {
        return Append(header, problem);
    }
    return HoldsOurRows(csv_text::Row(header), problem);
}

// The header as the first line is what says the file is ours; only the last
// byte of the rest is read, so a long log opens as fast as a short one.
bool CsvLog::HoldsOurRows(const std::string& headerRow, std::string& problem) {
    if (file.Head(headerRow.size()) != headerRow) {
        problem = file.Path() +
                  " holds something other than zorctl's readings (its first line is "
                  "not zorctl's header)" +
                  LeftAlone;
        return false;
    }
    if (!file.EndsWith(csv_text::RowEnd)) {
        problem = file.Path() + " ends in an unfinished row" + LeftAlone;
        return false;
    }
    return true;
}

bool CsvLog::Append(const std::vector<std::string>& fields, std::string& problem) {
    return file.Append(csv_text::Row(fields), problem);
}
