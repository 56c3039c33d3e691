// Linux: the device node's group and mode, and the user's name.
#include "zorctl/link/port_access.h"

#include "zorctl/output/device_node.h"

#include <pwd.h>
#include <unistd.h>

namespace {

// Falls back to the numeric effective user id when getpwuid finds no entry for it, e.g. "uid
// 1001".
std::string UserName() {
    const passwd* user = getpwuid(geteuid());
    return user != nullptr ? user->pw_name : "uid " + std::to_string(geteuid());
}

} // namespace

namespace port_access {

std::string DeniedReason(const std::string& port) {
    const std::string user = UserName();
    const std::optional<DeviceNode> node = DescribeDeviceNode(port);
    // Nothing at the path (stat failed), so only the user can be named.
    if (!node) {
        return "permission denied to user " + user;
    }
    // Without group read and write, joining the group would not help, so the mode is given instead
    // of a usermod hint.
    if (!node->groupMayUse) {
        return "permission denied: the port is there, but its device (group " + node->group +
               ", mode " + node->mode + ") lets no group but its owner use it";
    }
    return "permission denied: the port is there, but user " + user + " is not in its group " +
           node->group + "; the usual mend is `sudo usermod -aG " + node->group + " " + user +
           "`, then a new login";
}

} // namespace port_access
