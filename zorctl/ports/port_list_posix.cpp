// Linux: the serial ports that sysfs describes, and the stable names udev
// gives USB adapters under /dev/serial/by-id; nothing is opened to find them.
#include "zorctl/ports/port_list.h"

#include "zorctl/ports/sysfs_port_list.h"
#include "zorctl/output/device_node.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace port_list {

std::vector<std::string> Ports() {
    return sysfs_port_list::Ports(sysfs_port_list::Folders{});
}

// Any character device counts, not only the listed ones: a pty, or a
// converter udev names otherwise, is a serial line as well.
bool IsKnown(const std::string& port) {
    struct stat status {};
    return stat(port.c_str(), &status) == 0 && S_ISCHR(status.st_mode);
}

// With the effective user and groups, as open() weighs them, ACLs included.
std::string Refusal(const std::string& port) {
    if (faccessat(AT_FDCWD, port.c_str(), R_OK | W_OK, AT_EACCESS) == 0 || errno != EACCES) {
        return {};
    }
    const std::optional<DeviceNode> node = DescribeDeviceNode(port);
    return node ? "no permission: group " + node->group + ", mode " + node->mode : "no permission";
}

} // namespace port_list
