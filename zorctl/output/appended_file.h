#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// A file that only ever grows by whole pieces (rows, records): the rules that
// zorctl's logs and results share. Each piece reaches the operating system
// before Append returns, so whatever ends the program later, the file holds
// every piece it was given; a piece that cannot be written whole (disk full)
// is taken back, so the file never holds half of one. A file is never
// emptied: pieces go after those it has.
class AppendedFile {
public:
    // `piece`: what the file grows by, as its lines name it ("row").
    explicit AppendedFile(const char* piece) : piece(piece) {}
    AppendedFile(const AppendedFile&) = delete;
    AppendedFile& operator=(const AppendedFile&) = delete;
    ~AppendedFile();

    // Opens `path` for appending, made when it does not exist. Refuses
    // anything that is not a plain file (a device or a pipe can be neither
    // checked nor cut back), with `leftAlone` after the reason. False with
    // the reason, a whole sentence naming the file, in `problem`.
    bool Open(const std::string& path, const std::string& leftAlone, std::string& problem);
    const std::string& Path() const { return path; }

    // The size of the open file now; false when it cannot be told.
    bool Size(std::uintmax_t& size);
    // The file's first `count` bytes, or fewer when it is shorter.
    std::string Head(std::size_t count);
    // Whether the file is empty or its last byte is `end`.
    bool EndsWith(char end);

    // False with the reason (disk full, the medium gone) when `text` could
    // not be written whole; what did reach the file has been taken back.
    bool Append(const std::string& text, std::string& problem);

private:
    // Cuts the file back to wholeSize, where the failed piece began.
    void TakeBack(std::uintmax_t wholeSize, std::string& problem);

    const char* piece;
    std::FILE* file = nullptr;
    std::string path;
};
