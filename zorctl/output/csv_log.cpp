#include "zorctl/output/csv_log.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr char Separator = ',';
constexpr char Quote = '"';
constexpr char RowEnd = '\n';
constexpr const char* NeedsQuotes = ",\"\r\n";
constexpr const char* LeftAlone = ": left untouched; give a new file or one of zorctl's own";

std::string Field(const std::string& text) {
    if (text.find_first_of(NeedsQuotes) == std::string::npos) {
        return text;
    }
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

std::string SystemReason() {
    return errno != 0 ? std::strerror(errno) : "write failed";
}

} // namespace

CsvLog::~CsvLog() {
    if (file != nullptr) {
        std::fclose(file);
    }
}

bool CsvLog::Open(const std::string& name, const std::vector<std::string>& header,
                  std::string& problem) {
    path = name;
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    // A device or a pipe can be neither checked nor cut back.
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        problem = path + " is not a plain file" + LeftAlone;
        return false;
    }
#ifdef SIGXFSZ
    // A file size limit (ulimit -f) would end the program by this signal in
    // the middle of a row; ignored, the write fails and the row is taken back.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    errno = 0;
    // Append mode: opening never empties the file, and every write lands at
    // its end. Binary: the same bytes on every platform, no "\r" added.
    file = std::fopen(path.c_str(), "a+b");
    if (file == nullptr) {
        problem = "cannot write " + path + ": " + SystemReason();
        return false;
    }
    // Unbuffered: a row that failed leaves nothing behind in a buffer, to be
    // written after it was taken back.
    std::setvbuf(file, nullptr, _IONBF, 0);
    wholeSize = fs::file_size(path, error);
    if (error) {
        problem = "cannot write " + path + ": " + error.message();
        return false;
    }
    if (wholeSize == 0) {
        return Append(header, problem);
    }
    return HoldsOurRows(Row(header), problem);
}

// The header as the first line is what says the file is ours; only the last
// byte of the rest is read, so a long log opens as fast as a short one.
bool CsvLog::HoldsOurRows(const std::string& headerRow, std::string& problem) {
    std::string first(headerRow.size(), '\0');
    const bool headed = std::fseek(file, 0, SEEK_SET) == 0 &&
                        std::fread(first.data(), 1, first.size(), file) == first.size() &&
                        first == headerRow;
    if (!headed) {
        problem = path +
                  " holds something other than zorctl's readings (its first line is "
                  "not zorctl's header)" +
                  LeftAlone;
        return false;
    }
    const bool whole = std::fseek(file, -1, SEEK_END) == 0 && std::fgetc(file) == RowEnd;
    if (!whole) {
        problem = path + " ends in an unfinished row" + LeftAlone;
        return false;
    }
    // Reading and writing take turns only through a seek.
    std::fseek(file, 0, SEEK_END);
    return true;
}

bool CsvLog::Append(const std::vector<std::string>& fields, std::string& problem) {
    const std::string row = Row(fields);
    errno = 0;
    const bool written = std::fwrite(row.data(), 1, row.size(), file) == row.size();
    if (!written || std::fflush(file) != 0) {
        problem = "cannot write " + path + ": " + SystemReason();
        TakeBack(problem);
        return false;
    }
    wholeSize += row.size();
    return true;
}

void CsvLog::TakeBack(std::string& problem) {
    std::clearerr(file);
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    if (!error && size == wholeSize) {
        return; // nothing of the row got there
    }
    fs::resize_file(path, wholeSize, error);
    problem += error ? "; the unfinished row could not be taken back (" + error.message() + ")"
                     : "; the unfinished row was taken back";
}
