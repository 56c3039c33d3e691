// Linux: the serial ports that sysfs describes, and the stable names udev
// gives USB adapters under /dev/serial/by-id; nothing is opened to find them.
#include "zorctl/ports/port_list.h"

#include "zorctl/ports/sysfs_port_list.h"

#include <sys/stat.h>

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

} // namespace port_list
