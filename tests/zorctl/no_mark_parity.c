/* An adapter without mark parity, for the native zorctl tests: preloaded
 * into zorctl, it refuses every terminal setting with a fixed parity bit.
 * A pty has no parity on the wire, so zorctl's read-back of the line
 * compares only the rate there: the refused setting leaves the line at a
 * rate no scan uses, as a driver that did not take the line may leave it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <termios.h>

typedef int (*SetAttribute)(int, int, const struct termios*);

int tcsetattr(int descriptor, int when, const struct termios* line) {
    const SetAttribute real = (SetAttribute)dlsym(RTLD_NEXT, "tcsetattr");
    if ((line->c_cflag & CMSPAR) == 0) {
        return real(descriptor, when, line);
    }
    struct termios refused = *line;
    refused.c_cflag &= ~(tcflag_t)(PARENB | PARODD | CMSPAR);
    cfsetspeed(&refused, B50);
    real(descriptor, when, &refused);
    errno = EINVAL;
    return -1;
}
