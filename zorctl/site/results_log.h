#pragma once

#include "zorctl/output/appended_file.h"
#include "zorctl/site/commission_record.h"

#include <cstdint>
#include <map>
#include <string>

// The bench's results file: one JSON object per line (commission_record),
// by the rules of zorctl's CSV log: appended to, never emptied, a record that
// cannot be written whole taken back. The serial numbers that passed already
// are read from it first, so a run over the same plan goes on where the last
// one stopped.
class ResultsLog {
public:
    // Opens `path`: a new or empty file, or one whose every line is a record
    // of zorctl's and whose last line is whole. Anything else is refused and
    // left as it was. False with the reason, naming the file, in `problem`.
    bool Open(const std::string& path, std::string& problem);
    bool Append(const CommissionRecord& record, std::string& problem);

    // Whether a record of the file, or one appended since, passed `serial`,
    // and the name of the row it passed as.
    bool Passed(std::uint32_t serial) const { return passed.count(serial) != 0; }
    std::string PassedAs(std::uint32_t serial) const;
    // Whether a unit passed as the row of this name.
    bool NamePassed(const std::string& name) const;

    // The results file of a plan when none is given: the plan's name with
    // ".results.jsonl" for its extension (site.csv: site.results.jsonl).
    static std::string DefaultPath(const std::string& planPath);

private:
    bool ReadPassed(std::string& problem);

    AppendedFile file{"record"};
    std::map<std::uint32_t, std::string> passed; // serial number: the row's name
};
