#include "device/serial_port.h"

#include "device/termios_line.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

constexpr int NoDevice = -1;

enum class Wait { Ready, TimedOut, Gone };

// Waits until the descriptor is ready for events or the deadline passes. A
// signal only restarts the wait. Past the deadline it still looks once:
// bytes that came while this process was not running came in time.
Wait WaitFor(int descriptor, short events, bool limited, Clock::time_point deadline) {
    for (;;) {
        int wait = -1;
        if (limited) {
            const auto left = std::chrono::ceil<Milliseconds>(deadline - Clock::now()).count();
            wait = static_cast<int>(std::max<decltype(left)>(left, 0));
        }
        pollfd entry{descriptor, events, 0};
        const int ready = poll(&entry, 1, wait);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // A hung-up device may also report itself readable: it is gone all the
        // same. A pulled-out adapter's terminal, and a pty whose far end has
        // closed, are hung up.
        if (ready > 0 && (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            return Wait::Gone;
        }
        return ready > 0 && (entry.revents & events) != 0 ? Wait::Ready : Wait::TimedOut;
    }
}

// What a read or write of a terminal that has gone fails with: EIO once it
// is hung up, ENXIO or ENODEV when its driver has let go of the hardware.
bool DeviceGone(int error) {
    return error == EIO || error == ENXIO || error == ENODEV;
}

// n bytes, each at most multiplier ms, plus constant: both 0 means no limit.
struct TransferLimits {
    std::uint32_t multiplier;
    std::uint32_t constant;
    std::uint32_t interval; // between two bytes once the first came; 0 none
};

// Moves count bytes with step (one read or write of the rest, from the
// number done), waiting for the descriptor in between, until all are through,
// the total or the interval time-out has passed, or the device has gone (then
// gone is set). Raw mode with VMIN and VTIME 0 reports "nothing yet" as 0
// bytes.
template <typename Step>
std::uint32_t Transfer(int descriptor, short events, std::uint32_t count,
                       const TransferLimits& limits, bool& gone, Step step) {
    const bool limited = limits.multiplier != 0 || limits.constant != 0;
    const Clock::time_point end =
        Clock::now() +
        Milliseconds(static_cast<std::uint64_t>(count) * limits.multiplier + limits.constant);
    std::uint32_t done = 0;
    while (done < count) {
        const ssize_t n = step(done);
        if (n > 0) {
            done += static_cast<std::uint32_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            gone = gone || DeviceGone(errno);
            break;
        }
        Clock::time_point deadline = end;
        bool bounded = limited;
        if (limits.interval != 0 && done > 0) {
            const Clock::time_point gap = Clock::now() + Milliseconds(limits.interval);
            deadline = bounded && end < gap ? end : gap;
            bounded = true;
        }
        const Wait wait = WaitFor(descriptor, events, bounded, deadline);
        if (wait != Wait::Ready) {
            gone = gone || wait == Wait::Gone;
            break;
        }
    }
    return done;
}

// Whether the terminal has modem-control lines. A pseudo-terminal has none
// (TIOCMGET is refused) and no parity either: the kernel clears PARENB on it.
bool HasModemLines(int descriptor) {
    int lines = 0;
    return ioctl(descriptor, TIOCMGET, &lines) == 0;
}

// The terminals open in this process with the settings each had when it was
// opened, where a signal handler can reach them: a fixed table, each entry
// published by its descriptor, which is written last when a port opens and
// first when it closes.
struct GivenBack {
    volatile std::sig_atomic_t descriptor = NoDevice;
    termios line{};
};
constexpr int MostOpenTerminals = 8;
GivenBack givenBack[MostOpenTerminals];

void Remember(int descriptor, const termios& line) {
    for (GivenBack& entry : givenBack) {
        if (entry.descriptor == NoDevice) {
            entry.line = line;
            entry.descriptor = descriptor;
            return;
        }
    }
}

void Forget(int descriptor) {
    for (GivenBack& entry : givenBack) {
        if (entry.descriptor == descriptor) {
            entry.descriptor = NoDevice;
        }
    }
}

// RTS keyed while the port sends: the kernel's RS-485 mode, RTS raised for
// each transmission and dropped after it. Only drivers of UARTs that can
// do it have the mode; the others refuse it.
bool KeyRtsWhileSending(int descriptor, const serial_rs485& earlier) {
    serial_rs485 mode = earlier;
    mode.flags = (mode.flags | SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND) &
                 ~static_cast<__u32>(SER_RS485_RTS_AFTER_SEND);
    return ioctl(descriptor, TIOCSRS485, &mode) == 0;
}

} // namespace

void SerialPort::GiveBackAll() {
    for (GivenBack& entry : givenBack) {
        const int descriptor = entry.descriptor;
        if (descriptor != NoDevice) {
            tcsetattr(descriptor, TCSANOW, &entry.line);
        }
    }
}

SerialPort::SerialPort()
    : lost(false), denied(false), echo(Echo::Unknown), descriptor(NoDevice), timeouts{}, earlier{},
      earlierKnown(false), earlierRs485{}, rs485Changed(false) {}

SerialPort::~SerialPort() {
    Close();
}

bool SerialPort::IsOpen() const {
    return descriptor != NoDevice;
}

// Exclusive: a lock that every port takes (and that holds against root, unlike
// TIOCEXCL), and TIOCEXCL against other programs that do not lock. Not a
// terminal, or held already: refused.
bool SerialPort::Open(const char* devicePath) {
    descriptor = open(devicePath, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    denied = !IsOpen() && errno == EACCES;
    if (!IsOpen()) {
        return false;
    }
    if (!isatty(descriptor) || flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        close(descriptor);
        descriptor = NoDevice;
        return false;
    }
    ioctl(descriptor, TIOCEXCL);
    timeouts = SerialTimeouts{};
    lost = false;
    echo = Echo::Unknown;
    earlierKnown = tcgetattr(descriptor, &earlier) == 0;
    if (earlierKnown) {
        Remember(descriptor, earlier);
    }
    earlierRs485 = serial_rs485{};
    ioctl(descriptor, TIOCGRS485, &earlierRs485);
    rs485Changed = false;
    return true;
}

// The earlier settings take effect once what was written has gone out: a
// request still in the queue is sent at the rate it was written for. Without
// flow control that wait is bounded; a device that has gone refuses at once.
void SerialPort::Close() {
    if (!IsOpen()) {
        return;
    }
    if (earlierKnown && !lost) {
        tcsetattr(descriptor, TCSADRAIN, &earlier);
    }
    if (rs485Changed && !lost) {
        ioctl(descriptor, TIOCSRS485, &earlierRs485);
    }
    earlierKnown = false;
    Forget(descriptor);
    rs485Changed = false;
    ioctl(descriptor, TIOCNXCL);
    close(descriptor);
    descriptor = NoDevice;
    lost = false;
}

bool SerialPort::Lost() const {
    return lost;
}

// A hung-up terminal reports POLLHUP (or POLLERR) whatever events were
// asked, so asking for none tells only that, and reads nothing.
bool SerialPort::CheckPresent() {
    if (!IsOpen()) {
        return false;
    }
    pollfd entry{descriptor, 0, 0};
    if (poll(&entry, 1, 0) > 0 && (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        lost = true;
    }
    return !lost;
}

bool SerialPort::Denied() const {
    return denied;
}

// tcsetattr succeeds when any one of the changes took, so only reading the
// line back tells what the device holds. Its own failure is no verdict
// either: on a pty, whose kernel drops PARENB, glibc was seen to report
// EINVAL for a line with parity once the rest had taken.
bool SerialPort::SetLine(std::uint32_t controlFlags, std::uint32_t baudRate, std::uint8_t byteSize,
                         std::uint8_t parity, std::uint8_t stopBits) {
    if (!IsOpen()) {
        return false;
    }
    termios line{};
    tcgetattr(descriptor, &line);
    TermiosLine::Set(line, controlFlags, baudRate, byteSize, parity, stopBits);
    // A hung-up terminal refuses both with EIO.
    if (tcsetattr(descriptor, TCSANOW, &line) != 0 && DeviceGone(errno)) {
        lost = true;
    }
    termios held{};
    const bool readBack = tcgetattr(descriptor, &held) == 0;
    if (!readBack && DeviceGone(errno)) {
        lost = true;
    }
    const bool taken = readBack && TermiosLine::Holds(held, baudRate, byteSize, parity, stopBits,
                                                      HasModemLines(descriptor));
    // A device without modem lines (a pty) refuses these, which changes nothing.
    int on = TermiosLine::ModemLinesOn(controlFlags);
    int off = TermiosLine::ModemLinesOff(controlFlags);
    if (on != 0) {
        ioctl(descriptor, TIOCMBIS, &on);
    }
    if (off != 0) {
        ioctl(descriptor, TIOCMBIC, &off);
    }
    return KeyRts(TermiosLine::RtsToggled(controlFlags)) && taken;
}

// The RS-485 mode on for RTS toggle, and as it was at Open otherwise.
bool SerialPort::KeyRts(bool toggle) {
    if (toggle) {
        const bool keyed = KeyRtsWhileSending(descriptor, earlierRs485);
        rs485Changed = rs485Changed || keyed;
        return keyed;
    }
    if (rs485Changed) {
        ioctl(descriptor, TIOCSRS485, &earlierRs485);
        rs485Changed = false;
    }
    return true;
}

void SerialPort::SetTimeouts(const SerialTimeouts& newTimeouts) {
    if (!IsOpen()) {
        return;
    }
    timeouts = newTimeouts;
}

// As ReadFile and WriteFile with these time-outs. A device that has gone (a
// pulled adapter, a hung-up pty) ends the read at once.
std::uint32_t SerialPort::Read(void* destination, std::uint32_t count) {
    if (!IsOpen()) {
        return 0;
    }
    auto* bytes = static_cast<std::uint8_t*>(destination);
    const TransferLimits limits = {timeouts.ReadTotalTimeoutMultiplier,
                                   timeouts.ReadTotalTimeoutConstant, timeouts.ReadIntervalTimeout};
    return Transfer(descriptor, POLLIN, count, limits, lost, [&](std::uint32_t done) {
        return read(descriptor, bytes + done, count - done);
    });
}

std::uint32_t SerialPort::Write(const void* source, std::uint32_t count) {
    if (!IsOpen()) {
        return 0;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(source);
    const TransferLimits limits = {timeouts.WriteTotalTimeoutMultiplier,
                                   timeouts.WriteTotalTimeoutConstant, 0};
    return Transfer(descriptor, POLLOUT, count, limits, lost, [&](std::uint32_t done) {
        return write(descriptor, bytes + done, count - done);
    });
}

// The descriptor does not block: one read takes what is there.
std::uint32_t SerialPort::ReadQueued(void* destination, std::uint32_t count) {
    if (!IsOpen()) {
        return 0;
    }
    const ssize_t n = read(descriptor, destination, count);
    return n > 0 ? static_cast<std::uint32_t>(n) : 0;
}

void SerialPort::Purge(std::uint32_t flags) {
    if (!IsOpen()) {
        return;
    }
    const bool transmit = (flags & PurgeTransmit) != 0;
    const bool receive = (flags & PurgeReceive) != 0;
    if (transmit || receive) {
        tcflush(descriptor, transmit && receive ? TCIOFLUSH : (transmit ? TCOFLUSH : TCIFLUSH));
    }
}
