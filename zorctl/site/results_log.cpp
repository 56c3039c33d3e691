#include "zorctl/site/results_log.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

constexpr char LineEnd = '\n';
constexpr const char* LeftAlone = ": left untouched; give a new file or one of zorctl's own";
constexpr const char* ResultsExtension = ".results.jsonl";
constexpr const char* PassWord = "pass";

} // namespace

bool ResultsLog::Open(const std::string& path, std::string& problem) {
    if (!file.Open(path, LeftAlone, problem)) {
        return false;
    }
    if (!file.EndsWith(LineEnd)) {
        problem = path + " ends in an unfinished line" + LeftAlone;
        return false;
    }
    return ReadPassed(problem);
}

// Every line must be one of zorctl's records: a file of anything else is no
// results file, and a run must not add to it.
bool ResultsLog::ReadPassed(std::string& problem) {
    std::ifstream in(file.Path(), std::ios::binary);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
        const bool ours = record.is_object() && record.contains("result") &&
                          record.contains("serial") && record["result"].is_string();
        if (!ours) {
            problem = file.Path() + ":" + std::to_string(number) +
                      " is not a record of zorctl's results" + LeftAlone;
            return false;
        }
        if (record["result"] == PassWord && record["serial"].is_number_unsigned()) {
            passed[record["serial"].get<std::uint32_t>()] =
                record.value("name", nlohmann::json()).is_string()
                    ? record["name"].get<std::string>()
                    : std::string();
        }
    }
    return true;
}

bool ResultsLog::Append(const CommissionRecord& record, std::string& problem) {
    if (!file.Append(commission_record::Line(record), problem)) {
        return false;
    }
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
