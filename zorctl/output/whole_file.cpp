#include "zorctl/output/whole_file.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// Beside the file, so that the rename stays on one file system, and named
// by the process, so that two reports at once never share one.
constexpr const char* TemporaryMark = ".part-";
#ifdef _WIN32
constexpr DWORD MessageSize = 512;
#endif

std::string ErrnoReason() {
    return errno != 0 ? std::strerror(errno) : "write failed";
}

int ProcessId() {
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<int>(getpid());
#endif
}

// Everything written is on the disk before the name moves to it, so a
// machine that stops right after the rename never shows an empty file.
bool ReachesDisk(std::FILE* file) {
    if (std::fflush(file) != 0) {
        return false;
    }
#ifdef _WIN32
    return _commit(_fileno(file)) == 0;
#else
    return fsync(fileno(file)) == 0;
#endif
}

#ifdef _WIN32
std::string SystemMessage(DWORD code) {
    char text[MessageSize] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, text, MessageSize, nullptr);
    std::string message(text, length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == '.' || message.back() == ' ')) {
        message.pop_back();
    }
    return message.empty() ? "Windows error " + std::to_string(code) : message;
}
#endif

// The C library's rename does not replace an existing file on Windows.
bool TakeName(const std::string& from, const std::string& to, std::string& reason) {
#ifdef _WIN32
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) !=
        0) {
        return true;
    }
    reason = SystemMessage(GetLastError());
    return false;
#else
    errno = 0;
    if (std::rename(from.c_str(), to.c_str()) == 0) {
        return true;
    }
    reason = ErrnoReason();
    return false;
#endif
}

bool WriteTemporary(const std::string& path, const std::string& contents, std::string& reason) {
    errno = 0;
    // Binary: the same bytes on every platform, no "\r" added.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        reason = ErrnoReason();
        return false;
    }
    const bool written =
        std::fwrite(contents.data(), 1, contents.size(), file) == contents.size() &&
        ReachesDisk(file);
    if (!written) {
        reason = ErrnoReason();
    }
    const bool closed = std::fclose(file) == 0;
    if (written && !closed) {
        reason = ErrnoReason();
    }
    return written && closed;
}

} // namespace

namespace whole_file {

bool Write(const std::string& path, const std::string& contents, std::string& problem) {
#ifdef SIGXFSZ
    // A file size limit (ulimit -f) would end the program by this signal half
    // way; ignored, the write fails and the temporary file goes.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    const std::string temporary = path + TemporaryMark + std::to_string(ProcessId());
    std::string reason;
    if (!WriteTemporary(temporary, contents, reason) || !TakeName(temporary, path, reason)) {
        std::remove(temporary.c_str());
        problem = "cannot write " + path + ": " + reason;
        return false;
    }
    return true;
}

} // namespace whole_file
