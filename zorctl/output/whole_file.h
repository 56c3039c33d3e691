#pragma once

#include <string>

// A file that is written whole or not at all, for outputs a person or
// another program picks up later (a point list, a certificate): the
// contents go to a temporary file beside it, reach the disk, and only then
// take its name. Whatever stops the writing half-way (a full disk, no
// access, the program ended), the file under the name is either the old one
// untouched or the new one whole.
namespace whole_file {

// False with "cannot write PATH: reason" in `problem`; then no temporary file
// is left behind and PATH is as it was.
bool Write(const std::string& path, const std::string& contents, std::string& problem);

} // namespace whole_file
