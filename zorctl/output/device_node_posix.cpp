/*
 * Reads the owning group and permission bits of a path with stat, which follows symbolic links, so
 * that a refused serial port can be explained.
 */
#include "zorctl/output/device_node.h"

#include <grp.h>
#include <sys/stat.h>

#include <cstdio>

namespace {

constexpr mode_t GroupReadWrite = S_IRGRP | S_IWGRP;
constexpr mode_t PermissionBits = 07777;
constexpr std::size_t OctalRoom = 8;

} // namespace

std::optional<DeviceNode> DescribeDeviceNode(const std::string& path) {
    struct stat node {};
    if (stat(path.c_str(), &node) != 0) {
        return std::nullopt;
    }
    const group* owner = getgrgid(node.st_gid);
    char mode[OctalRoom];
    // Masked to 07777 so the file-type bits drop out; crw-rw---- prints as "0660".
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(node.st_mode & PermissionBits));
    return DeviceNode{owner != nullptr ? owner->gr_name : std::to_string(node.st_gid), mode,
                      (node.st_mode & GroupReadWrite) == GroupReadWrite};
}
