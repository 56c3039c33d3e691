#pragma once

// A serial port that the kernel refuses a user outside its group, and code
// run as such a user: a pty whose node is given to root and the dialout
// group (mode 0660 unless told otherwise), as Debian gives its serial
// ports, and a child process that becomes "nobody" with a chosen set of
// supplementary groups. Both need root; Usable() says whether they work.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

class ForeignPort {
public:
    explicit ForeignPort(mode_t mode = 0660) {
        const group* dialout = getgrnam("dialout");
        const passwd* nobody = getpwnam("nobody");
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (dialout == nullptr || nobody == nullptr || master < 0 || grantpt(master) != 0 ||
            unlockpt(master) != 0) {
            return;
        }
        groupId = dialout->gr_gid;
        userId = nobody->pw_uid;
        userGroup = nobody->pw_gid;
        path = ptsname(master);
        given = geteuid() == 0 && chown(path.c_str(), 0, groupId) == 0 &&
                chmod(path.c_str(), mode) == 0;
    }
    ~ForeignPort() {
        if (master >= 0) {
            close(master);
        }
    }
    ForeignPort(const ForeignPort&) = delete;
    ForeignPort& operator=(const ForeignPort&) = delete;

    bool Usable() const { return given; }
    const std::string& Path() const { return path; }
    gid_t Group() const { return groupId; }

    // Runs `work` in a child process as nobody, whose supplementary groups
    // are `groups`; the child's exit status (255 when it could not become
    // nobody).
    int AsNobody(const std::vector<gid_t>& groups, const std::function<int()>& work) const {
        const pid_t child = fork();
        if (child == 0) {
            if (setgroups(groups.size(), groups.data()) != 0 || setgid(userGroup) != 0 ||
                setuid(userId) != 0) {
                _exit(NotNobody);
            }
            _exit(work());
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : NotNobody;
    }

    static constexpr int NotNobody = 255;

private:
    int master = -1;
    std::string path;
    gid_t groupId = 0;
    uid_t userId = 0;
    gid_t userGroup = 0;
    bool given = false;
};

// Whether a test that needs root skips (outside the test lab) or fails
// (inside it, which runs as root: a skip there would hide a broken lab).
inline bool LabRunsAsRoot() {
    return std::getenv("ZOR_LAB") != nullptr;
}
