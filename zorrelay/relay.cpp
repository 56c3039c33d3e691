#include "relay.h"

#include "line_mirror.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace zorrelay {

namespace {

constexpr std::size_t Chunk = 256;
// How often a unit's line that hung up is tried again, and the longest
// wait for bytes while nothing is held (the line settings are looked at
// meanwhile too).
constexpr AdapterModel::Micros IdleMicros = 20000;
constexpr long NanosPerMicro = 1000;
constexpr long MicrosPerSecond = 1000000;

AdapterModel::Micros NowMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

bool MakeRaw(int fd) {
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) {
        return false;
    }
    cfmakeraw(&settings);
    return tcsetattr(fd, TCSANOW, &settings) == 0;
}

std::string Failure(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Best effort, as a line does: what cannot be written now is lost.
void WriteAll(int fd, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t written = write(fd, bytes, count);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
}

} // namespace

Relay::Relay(const RelayOptions& options) : options(options), model(options.adapter, NowMicros()) {}

Relay::~Relay() {
    CloseUnit();
    for (const int fd : {toolSlave, toolMaster}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    if (!options.link.empty()) {
        unlink(options.link.c_str());
    }
}

bool Relay::Start(std::string& error) {
    toolMaster = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    const char* name = nullptr;
    if (toolMaster < 0 || grantpt(toolMaster) != 0 || unlockpt(toolMaster) != 0 ||
        (name = ptsname(toolMaster)) == nullptr) {
        error = Failure("making the computer's pty");
        return false;
    }
    toolSlave = open(name, O_RDWR | O_NOCTTY);
    if (toolSlave < 0 || !MakeRaw(toolSlave)) {
        error = Failure(std::string("opening ") + name);
        return false;
    }
    OpenUnit();
    unlink(options.link.c_str());
    if (symlink(name, options.link.c_str()) != 0) {
        error = Failure("linking " + options.link);
        return false;
    }
    return true;
}

void Relay::OpenUnit() {
    unit = open(options.unitPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (unit >= 0 && !MakeRaw(unit)) {
        CloseUnit();
    }
}

void Relay::CloseUnit() {
    if (unit >= 0) {
        close(unit);
        unit = -1;
    }
}

void Relay::Run(const volatile std::sig_atomic_t& stop) {
    while (stop == 0) {
        if (unit < 0) {
            OpenUnit();
        }
        Mirror();
        AdapterModel::Micros wait = IdleMicros;
        if (const auto next = model.NextDelivery()) {
            wait = std::max<AdapterModel::Micros>(0, std::min(wait, *next - NowMicros()));
        }
        pollfd entries[2] = {{toolMaster, POLLIN, 0}, {unit, POLLIN, 0}};
        const timespec timeout = {static_cast<time_t>(wait / MicrosPerSecond),
                                  static_cast<long>(wait % MicrosPerSecond) * NanosPerMicro};
        const int ready = ppoll(entries, unit >= 0 ? 2 : 1, &timeout, nullptr);
        const AdapterModel::Micros now = NowMicros();
        if (ready > 0 && (entries[0].revents & POLLIN) != 0) {
            FromTool(now);
        }
        if (ready > 0 && unit >= 0 && (entries[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            FromUnit(now);
        }
        ToTool(NowMicros());
    }
}

// The line settings first, so that the unit hears the bytes as sent.
void Relay::FromTool(AdapterModel::Micros now) {
    std::uint8_t bytes[Chunk];
    const ssize_t got = read(toolMaster, bytes, sizeof bytes);
    if (got <= 0) {
        return;
    }
    if (unit < 0) {
        OpenUnit();
    }
    Mirror();
    if (unit >= 0) {
        WriteAll(unit, bytes, static_cast<std::size_t>(got));
    }
    model.Sent(bytes, static_cast<std::size_t>(got), now);
}

// A line that hung up (its unit unplugged or gone) fails the read with EIO:
// it is opened again by its path once it is back. Nothing to read is no
// hang-up.
void Relay::FromUnit(AdapterModel::Micros now) {
    std::uint8_t bytes[Chunk];
    const ssize_t got = read(unit, bytes, sizeof bytes);
    if (got > 0) {
        model.Received(bytes, static_cast<std::size_t>(got), now);
        return;
    }
    if (got < 0 && errno != EAGAIN && errno != EINTR) {
        std::fprintf(stderr, "zorrelay: the unit's line hung up (%s); opening it again\n",
                     std::strerror(errno));
        CloseUnit();
    }
}

// The program's line settings onto the unit's line; a failure is told once
// (the relay goes on, and tries again each time).
void Relay::Mirror() {
    if (unit < 0) {
        return;
    }
    const bool mirrored = MirrorLine(toolSlave, unit);
    if (!mirrored && lineMirrored) {
        std::fprintf(stderr, "zorrelay: the unit's line did not take the settings (%s)\n",
                     std::strerror(errno));
    }
    lineMirrored = mirrored;
}

void Relay::ToTool(AdapterModel::Micros now) {
    const std::vector<std::uint8_t> bytes = model.Deliver(now);
    if (!bytes.empty()) {
        WriteAll(toolMaster, bytes.data(), bytes.size());
    }
}

} // namespace zorrelay
