#include "zorctl/output/appended_file.h"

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

AppendedFile::~AppendedFile() {
    if (file != nullptr) {
        std::fclose(file);
    }
}

bool AppendedFile::Open(const std::string& name, const std::string& leftAlone,
                        std::string& problem) {
    path = name;
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        problem = path + " is not a plain file" + leftAlone;
        return false;
    }
#ifdef SIGXFSZ
    // A file size limit (ulimit -f) would end the program by this signal in
    // the middle of a piece; ignored, the write fails and it is taken back.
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
    // Unbuffered: a piece that failed leaves nothing behind in a buffer, to be
    // written after it was taken back.
    std::setvbuf(file, nullptr, _IONBF, 0);
    std::uintmax_t size = 0;
    if (!Size(size)) {
        problem = "cannot write " + path + ": " + SystemReason();
        return false;
    }
    return true;
}

bool AppendedFile::Size(std::uintmax_t& size) {
    return OpenSize(file, size);
}

std::string AppendedFile::Head(std::size_t count) {
    std::string head(count, '\0');
    std::size_t got = 0;
    if (std::fseek(file, 0, SEEK_SET) == 0) {
        got = std::fread(head.data(), 1, head.size(), file);
    }
    // Reading and writing take turns only through a seek.
    std::fseek(file, 0, SEEK_END);
    head.resize(got);
    return head;
}

bool AppendedFile::EndsWith(char end) {
    std::uintmax_t size = 0;
    if (!Size(size)) {
        return false;
    }
    const bool ends = size == 0 || (std::fseek(file, -1, SEEK_END) == 0 && std::fgetc(file) == end);
    std::fseek(file, 0, SEEK_END);
    return ends;
}

bool AppendedFile::Append(const std::string& text, std::string& problem) {
    errno = 0;
    // Where this piece begins: the file as it is now, which someone else may
    // have cut or replaced since the last one.
    std::uintmax_t before = 0;
    if (!OpenSize(file, before)) {
        problem = "cannot write " + path + ": " + SystemReason();
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (!written || std::fflush(file) != 0) {
        problem = "cannot write " + path + ": " + SystemReason();
        TakeBack(before, problem);
        return false;
    }
    return true;
}

void AppendedFile::TakeBack(std::uintmax_t wholeSize, std::string& problem) {
    std::clearerr(file);
    std::uintmax_t size = 0;
    if (OpenSize(file, size) && size <= wholeSize) {
        return; // nothing of it got there
    }
    const bool cut = CutBack(file, wholeSize);
    const std::string unfinished = std::string("; the unfinished ") + piece;
    problem += cut ? unfinished + " was taken back"
                   : unfinished + " could not be taken back (" + SystemReason() + ")";
}
