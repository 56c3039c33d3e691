/*
 * Makes a fresh per-test folder with mkdtemp, trying /dev/shm first and then /tmp, and removes it
 * with all its contents on destruction unless ZOR_KEEP_SCRATCH is set. Write and Read go through
 * Path, so file names are relative to that folder.
 */
#include "zorctl/scratch_folder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace test_programs {

namespace {

constexpr const char* KeepScratchVariable = "ZOR_KEEP_SCRATCH";
constexpr mode_t ReadableByAll = 0755;

} // namespace

ScratchFolder::ScratchFolder(const std::string& prefix) {
    for (const char* base : {"/dev/shm", "/tmp"}) {
        std::string pattern = std::string(base) + "/" + prefix + "XXXXXX";
        // mkdtemp fills in the six X characters in place, so the pattern must be writable. If both
        // bases fail, folder stays empty.
        if (mkdtemp(pattern.data()) != nullptr) {
            chmod(pattern.c_str(), ReadableByAll);
            folder = pattern + "/";
            return;
        }
    }
}

ScratchFolder::~ScratchFolder() {
    if (folder.empty()) {
        return;
    }
    if (std::getenv(KeepScratchVariable) != nullptr) {
        std::fprintf(stderr, "tests: files kept in %s\n", folder.c_str());
        return;
    }
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing.
    std::filesystem::remove_all(folder, ignored);
}

std::string ScratchFolder::Write(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
    return Path(name);
}

std::string ScratchFolder::Read(const std::string& name) const {
    std::ifstream file(Path(name), std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace test_programs
