#pragma once

#include "zorctl/output/appended_file.h"

#include <string>
#include <vector>

// A CSV file that only ever grows by whole rows. Each row reaches the
// operating system before Append returns, so whatever ends the program
// later, the file holds every row it was given; a row that cannot be written
// whole (disk full) is taken back, so it never holds half of one. A file is
// never emptied: rows go after those it has. Fields that need it are quoted
// (RFC 4180); rows end with "\n" on every platform.
class CsvLog {
public:
    // Opens `path` for rows under `header`. A file that does not exist yet,
    // or is empty, gets the header row first; a file whose first line is this
    // header row and whose last row is whole gets the rows after its own.
    // Anything else (other content, an unfinished last row, no plain file)
    // is refused and left as it was. False with the reason, a whole sentence
    // naming the file, in `problem`.
    bool Open(const std::string& path, const std::vector<std::string>& header,
              std::string& problem);
    // False with the reason (disk full, the medium gone) when the row could
    // not be written whole; what did reach the file has been taken back.
    bool Append(const std::vector<std::string>& fields, std::string& problem);

private:
    bool HoldsOurRows(const std::string& headerRow, std::string& problem);

    AppendedFile file{"row"};
};
