#include "line_mirror.h"

// The kernel's own termios2 is declared here alone: the C library's
// <termios.h> declares a struct termios of its own that clashes with it.
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace zorrelay {

namespace {

// What a line's character framing and rate are made of; the rest of the
// control flags (receiver on, modem lines ignored) is the unit's own.
constexpr tcflag_t LineFlags =
    CBAUD | (CBAUD << IBSHIFT) | CSIZE | CSTOPB | PARENB | PARODD | CMSPAR;

} // namespace

bool MirrorLine(int fromTool, int toUnit) {
    termios2 tool{};
    termios2 unit{};
    if (ioctl(fromTool, TCGETS2, &tool) != 0 || ioctl(toUnit, TCGETS2, &unit) != 0) {
        return false;
    }
    if ((unit.c_cflag & LineFlags) == (tool.c_cflag & LineFlags) &&
        unit.c_ispeed == tool.c_ispeed && unit.c_ospeed == tool.c_ospeed) {
        return true;
    }
    unit.c_cflag = (unit.c_cflag & ~LineFlags) | (tool.c_cflag & LineFlags);
    unit.c_ispeed = tool.c_ispeed;
    unit.c_ospeed = tool.c_ospeed;
    return ioctl(toUnit, TCSETS2, &unit) == 0;
}

} // namespace zorrelay
