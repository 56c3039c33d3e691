#pragma once

#include <string>

namespace test_programs {

// A folder in memory (/dev/shm where the machine has it) for one test's
// files, removed with everything in it; ZOR_KEEP_SCRATCH=1 keeps it and
// says where it is. Readable by all, for programs that drop root to read
// their files (mosquitto does).
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Empty when no folder could be made.
    std::string Folder() const { return folder; }
    std::string Path(const std::string& name) const { return folder + name; }
    std::string Write(const std::string& name, const std::string& text) const;
    std::string Read(const std::string& name) const;

private:
    std::string folder;
};

} // namespace test_programs
