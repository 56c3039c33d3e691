/*
 * Keeps the bench's results file open for appending, with a map from each serial number that
 * passed to the plan row name it passed as. Open opens the file, refuses one whose last line is
 * unfinished, then parses every existing line with ReadResults to fill the map. Append writes one
 * record and adds to the map on a pass; Passed, PassedAs and NamePassed only consult the map.
 */
#include "zorctl/site/results_log.h"

#include "zorctl/site/results_file.h"

#include <algorithm>
#include <filesystem>

namespace {

constexpr char LineEnd = '\n';
constexpr const char* LeftAlone = ": left untouched; give a new file or one of zorctl's own";
constexpr const char* ResultsExtension = ".results.jsonl";

} // namespace

bool ResultsLog::Open(const std::string& path, std::string& problem) {
    if (!file.Open(path, LeftAlone, problem)) {
        return false;
    }
    // Refused before any record is parsed, since the next appended record would otherwise run on
    // from that unfinished line.
    if (!file.EndsWith(LineEnd)) {
        problem = path + " ends in an unfinished line" + LeftAlone;
        return false;
    }
    return ReadPassed(problem);
}

// Every line must be one of zorctl's records (read as the report reads
// them): a file of anything else is no results file, and a run must not add
// to it.
bool ResultsLog::ReadPassed(std::string& problem) {
    std::string why;
    const std::optional<std::vector<ResultRecord>> records = ReadResults(file.Path(), why);
    if (!records) {
        problem = why + LeftAlone;
        return false;
    }
    for (const ResultRecord& record : *records) {
        if (record.passed && record.serial) {
            // A later pass of the same serial replaces an earlier one's name; a pass with no name
            // is kept with an empty name, so Passed is still true for it.
            passed[*record.serial] = record.name.value_or(std::string());
        }
    }
    return true;
}

bool ResultsLog::Append(const CommissionRecord& record, std::string& problem) {
    if (!file.Append(commission_record::Line(record), problem)) {
        return false;
    }
    // Only after the write succeeded, so the map never holds a pass the file lacks; a pass without
    // a plan row is not added here.
    if (record.passed && record.serial && record.row != nullptr) {
        passed[*record.serial] = record.row->name;
    }
    return true;
}

std::string ResultsLog::PassedAs(std::uint32_t serial) const {
    const auto found = passed.find(serial);
    return found == passed.end() ? std::string() : found->second;
}

bool ResultsLog::NamePassed(const std::string& name) const {
    return std::any_of(passed.begin(), passed.end(),
                       [&name](const auto& entry) { return entry.second == name; });
}

std::string ResultsLog::DefaultPath(const std::string& planPath) {
    return std::filesystem::path(planPath).replace_extension(ResultsExtension).string();
}
