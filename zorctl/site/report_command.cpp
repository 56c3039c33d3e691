/*
 * Carries out the report command. It first checks that neither output names the results file or
 * the other output, then reads and validates the whole results file, sorts the records into
 * SiteUnits, and writes the CSV point list and then the HTML certificate, each followed by a
 * one-line summary. Checking before reading means a clash writes nothing. An HTML failure returns
 * after the CSV has already been written.
 */
#include "zorctl/site/report_command.h"

#include "zorctl/output/local_time.h"
#include "zorctl/output/report.h"
#include "zorctl/output/whole_file.h"
#include "zorctl/site/certificate.h"
#include "zorctl/site/point_list.h"
#include "zorctl/site/results_file.h"
#include "zorctl/site/site_units.h"

#include <chrono>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// "2026-12-13": the date part of an ISO 8601 time.
constexpr std::size_t DateLength = 10;

// Relies on IsoUtcTime beginning with the date: "2026-12-13T08:40:12Z" gives "2026-12-13".
std::string UtcDate(std::chrono::system_clock::time_point when) {
    return IsoUtcTime(when).substr(0, DateLength);
}

// Also through another spelling of the same path, or a link to it.
bool SameFile(const std::string& one, const std::string& other) {
    std::error_code error;
    // equivalent fails when either path does not exist yet, as an output often doesn't, so that
    // case falls through to comparing normalised paths.
    if (fs::equivalent(one, other, error)) {
        return true;
    }
    // weakly_canonical resolves the existing part of the path, links included, and normalises the
    // rest; if even that fails, only identical spellings count as the same.
    const fs::path left = fs::weakly_canonical(one, error);
    if (error) {
        return one == other;
    }
    const fs::path right = fs::weakly_canonical(other, error);
    return !error && left == right;
}

// An output over the results would lose the bench's only record of its work.
ExitCode CheckOutputs(const SiteOptions& options) {
    // Each pair holds the option's name for the message and a reference to its path.
    const std::pair<const char*, const std::string&> outputs[] = {{"--csv", options.csvPath},
                                                                  {"--html", options.htmlPath}};
    for (const auto& [option, path] : outputs) {
        if (!path.empty() && SameFile(path, options.resultsPath)) {
            return report::Fail(ExitCode::Usage, std::string("report: ") + option + " " + path +
                                                     " is the results file itself; give "
                                                     "another file");
        }
    }
    // Without this the certificate would overwrite the point list just written.
    if (!options.csvPath.empty() && !options.htmlPath.empty() &&
        SameFile(options.csvPath, options.htmlPath)) {
        return report::Fail(ExitCode::Usage, "report: --csv and --html name the same file");
    }
    return ExitCode::Done;
}

ExitCode WriteOutput(const std::string& path, const std::string& text, const std::string& said) {
    std::string problem;
    if (!whole_file::Write(path, text, problem)) {
        return report::Fail(ExitCode::OutputFailed, problem);
    }
    report::Result(said);
    return ExitCode::Done;
}

ExitCode WritePointList(const std::string& path, const SiteUnits& site) {
    // The count is the number of rows, three per unit that passed.
    const std::size_t points = point_list::Rows(site).size();
    return WriteOutput(path, point_list::Text(site),
                       "point list: " + path + ": " + std::to_string(points) +
                           " points (units that passed: " + std::to_string(site.PassedCount()) +
                           ")");
}

ExitCode WriteCertificate(const std::string& path, const std::vector<ResultRecord>& records,
                          const SiteUnits& site, const std::string& resultsPath) {
    // The certificate's date is today's in UTC, not taken from any record.
    const CertificateFacts facts{resultsPath, UtcDate(std::chrono::system_clock::now())};
    return WriteOutput(path, CertificateHtml(records, facts),
                       "certificate: " + path + ": " + std::to_string(site.PassedCount()) +
                           " passed, " + std::to_string(site.FailedCount()) + " failed, " +
                           std::to_string(site.refused.size()) + " refused on the bench");
}

} // namespace

ExitCode RunReport(const SiteOptions& options) {
    const ExitCode outputs = CheckOutputs(options);
    if (outputs != ExitCode::Done) {
        return outputs;
    }
    std::string problem;
    // A file that cannot be read, or any line that is not a whole record, ends here with
    // ExitCode::Usage before any output is written.
    const auto records = ReadResults(options.resultsPath, problem);
    if (!records) {
        return report::Fail(ExitCode::Usage, problem);
    }
    const SiteUnits site = SortUnits(*records);
    if (!options.csvPath.empty()) {
        const ExitCode written = WritePointList(options.csvPath, site);
        if (written != ExitCode::Done) {
            return written;
        }
    }
    if (!options.htmlPath.empty()) {
        // The certificate gets every record, not only each unit's last, while the counts in the
        // summary come from SiteUnits.
        return WriteCertificate(options.htmlPath, *records, site, options.resultsPath);
    }
    return ExitCode::Done;
}
