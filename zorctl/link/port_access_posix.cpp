// Linux: the device node's owner, group and mode, and the user's groups, as
// the kernel weighs them.
#include "zorctl/link/port_access.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

// Read and write for the node's group: joining that group then helps.
constexpr mode_t GroupReadWrite = S_IRGRP | S_IWGRP;
constexpr mode_t PermissionBits = 07777;

std::string UserName() {
    const passwd* user = getpwuid(geteuid());
    return user != nullptr ? user->pw_name : "uid " + std::to_string(geteuid());
}

std::string GroupName(gid_t group) {
    const struct group* entry = getgrgid(group);
    return entry != nullptr ? entry->gr_name : std::to_string(group);
}

std::string Octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & PermissionBits));
    return text;
}

} // namespace

namespace port_access {

std::string DeniedReason(const std::string& port) {
    struct stat node {};
    const std::string user = UserName();
    if (stat(port.c_str(), &node) != 0) {
        return "permission denied to user " + user;
    }
    const std::string group = GroupName(node.st_gid);
    if ((node.st_mode & GroupReadWrite) != GroupReadWrite) {
        return "permission denied: the port is there, but its device (group " + group + ", mode " +
               Octal(node.st_mode) + ") lets no group but its owner use it";
    }
    return "permission denied: the port is there, but user " + user + " is not in its group " +
           group + "; the usual mend is `sudo usermod -aG " + group + " " + user +
           "`, then a new login";
}

std::string Refusal(const std::string& port) {
    if (faccessat(AT_FDCWD, port.c_str(), R_OK | W_OK, AT_EACCESS) == 0 || errno != EACCES) {
        return {};
    }
    struct stat node {};
    if (stat(port.c_str(), &node) != 0) {
        return "no permission";
    }
    return "no permission: group " + GroupName(node.st_gid) + ", mode " + Octal(node.st_mode);
}

} // namespace port_access
