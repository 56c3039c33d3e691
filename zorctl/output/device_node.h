#pragma once

#include <optional>
#include <string>

// A device node as zorctl's lines name it (POSIX): the group that owns it
// and its permission bits. On Linux a serial port's group (dialout on
// Debian) is what a user joins to use it.
struct DeviceNode {
    std::string group; // by name, or its number where the system has none
    std::string mode;  // the permission bits in octal: "0660"
    bool groupMayUse;  // the group may read and write it
};

// The node at `path`, symbolic links followed; none when nothing is there.
std::optional<DeviceNode> DescribeDeviceNode(const std::string& path);
