#include "zorctl/ports/sysfs_port_list.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// The kernel's PORT_UNKNOWN: a UART port with no chip found behind it.
constexpr int NoUart = 0;

// Natural order, as the window tool lists COM ports: shorter names first, so
// ttyS2 comes before ttyS10.
bool NaturalLess(const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

std::vector<std::string> SortedNames(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end(), NaturalLess);
    return names;
}

// Virtual terminals, the console and pseudo-terminals have no device link.
// A file that cannot be read counts as no type: only UART ports have one.
bool HasHardware(const fs::path& tty) {
    std::error_code error;
    if (!fs::exists(tty / "device", error)) {
        return false;
    }
    std::ifstream typeFile(tty / "type");
    int type = NoUart;
    return !(typeFile >> type) || type != NoUart;
}

} // namespace

namespace sysfs_port_list {

std::vector<std::string> Ports(const Folders& folders) {
    std::vector<std::string> ports;
    std::error_code error;
    for (const std::string& name : SortedNames(folders.classTty)) {
        const fs::path node = fs::path(folders.devices) / name;
        if (HasHardware(fs::path(folders.classTty) / name) && fs::exists(node, error)) {
            ports.push_back(node.string());
        }
    }
    for (const std::string& name : SortedNames(folders.byId)) {
        ports.push_back((fs::path(folders.byId) / name).string());
    }
    return ports;
}

} // namespace sysfs_port_list
