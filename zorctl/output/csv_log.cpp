#include "zorctl/output/csv_log.h"

#include "zorctl/output/csv_text.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

constexpr const char* LeftAlone = ": left untouched; give a new file or one of zorctl's own";

std::string SystemReason() {
    return errno != 0 ? std::strerror(errno) : "write failed";
}

// The size and the cut go through the open file, never its path: a log
// rotated under a running watch (moved away and created anew, or copied and
// truncated) is still this file, and the path names another one or one of
// another size. On Windows the size read through a path of a file open for
// appending may also be stale.
bool OpenSize(std::FILE* file, std::uintmax_t& size) {
#ifdef _WIN32
    const long long length = _filelengthi64(_fileno(file));
    if (length < 0) {
        return false;
    }
    size = static_cast<std::uintmax_t>(length);
    return true;
#else
    struct stat status {};
    if (fstat(fileno(file), &status) != 0) {
        return false;
    }
    size = static_cast<std::uintmax_t>(status.st_size);
    return true;
#endif
}

bool CutBack(std::FILE* file, std::uintmax_t size) {
#ifdef _WIN32
    return _chsize_s(_fileno(file), static_cast<long long>(size)) == 0;
#else
    return ftruncate(fileno(file), static_cast<off_t>(size)) == 0;
#endif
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
    std::uintmax_t size = 0;
    if (!OpenSize(file, size)) {
        problem = "cannot write " + path + ": " + SystemReason();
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
    const bool whole = std::fseek(file, -1, SEEK_END) == 0 && std::fgetc(file) == csv_text::RowEnd;
    if (!whole) {
        problem = path + " ends in an unfinished row" + LeftAlone;
        return false;
    }
    // Reading and writing take turns only through a seek.
    std::fseek(file, 0, SEEK_END);
    return true;
}

bool CsvLog::Append(const std::vector<std::string>& fields, std::string& problem) {
    const std::string row = csv_text::Row(fields);
    errno = 0;
    // Where this row begins: the file as it is now, which someone else may
    // have cut or replaced since the last row.
    std::uintmax_t before = 0;
    if (!OpenSize(file, before)) {
        problem = "cannot write " + path + ": " + SystemReason();
        return false;
    }
    const bool written = std::fwrite(row.data(), 1, row.size(), file) == row.size();
    if (!written || std::fflush(file) != 0) {
        problem = "cannot write " + path + ": " + SystemReason();
        TakeBack(before, problem);
        return false;
    }
    return true;
}

void CsvLog::TakeBack(std::uintmax_t wholeSize, std::string& problem) {
    std::clearerr(file);
    std::uintmax_t size = 0;
    if (OpenSize(file, size) && size <= wholeSize) {
        return; // nothing of the row got there
    }
    const bool cut = CutBack(file, wholeSize);
    problem += cut ? "; the unfinished row was taken back"
                   : "; the unfinished row could not be taken back (" + SystemReason() + ")";
}
