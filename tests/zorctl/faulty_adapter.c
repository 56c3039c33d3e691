/* A faulty adapter for the native zorctl tests, preloaded into zorctl; the
 * variable FAULTY_ADAPTER says which fault:
 *
 * no-mark-parity       every terminal setting with a fixed parity bit is
 *                      refused. A pty has no parity on the wire, so zorctl's
 *                      read-back compares only the rate there: the refused
 *                      setting leaves the line at a rate no scan uses, as a
 *                      driver that did not take the line may leave it.
 * gone-before-restart  the adapter is pulled out just as the restart request
 *                      (to unit 1) is written: that write and every later
 *                      one fail as on a hung-up terminal, nothing written. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

typedef int (*SetAttribute)(int, int, const struct termios*);
typedef ssize_t (*Write)(int, const void*, size_t);

static int Is(const char* fault) {
    const char* chosen = getenv("FAULTY_ADAPTER");
    return chosen != NULL && strcmp(chosen, fault) == 0;
}

int tcsetattr(int descriptor, int when, const struct termios* line) {
    const SetAttribute real = (SetAttribute)dlsym(RTLD_NEXT, "tcsetattr");
    if (!Is("no-mark-parity") || (line->c_cflag & CMSPAR) == 0) {
        return real(descriptor, when, line);
    }
    struct termios refused = *line;
    refused.c_cflag &= ~(tcflag_t)(PARENB | PARODD | CMSPAR);
    cfsetspeed(&refused, B50);
    real(descriptor, when, &refused);
    errno = EINVAL;
    return -1;
}

static const unsigned char RestartRequest[] = {0x01, 0x06, 0x04, 0x10, 0x55, 0xAA};
static int pulled = 0;

ssize_t write(int descriptor, const void* bytes, size_t count) {
    const Write real = (Write)dlsym(RTLD_NEXT, "write");
    if (Is("gone-before-restart") && isatty(descriptor)) {
        pulled = pulled || (count >= sizeof RestartRequest &&
                            memcmp(bytes, RestartRequest, sizeof RestartRequest) == 0);
        if (pulled) {
            errno = EIO;
            return -1;
        }
    }
    return real(descriptor, bytes, count);
}
