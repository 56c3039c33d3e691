#pragma once

#include "adapter_model.h"

#include <csignal>
#include <string>

namespace zorrelay {

struct RelayOptions {
    std::string link;     // symlink to the computer's end (a pty the relay makes)
    std::string unitPath; // the unit's line: a terminal device (zorsim's --link)
    AdapterModel::Options adapter;
};

// The adapter between a computer and a unit: bytes from the computer go to
// the unit's line at once, with the computer's line settings; what comes
// back (and, with echo, the computer's own bytes) is handed on as the
// adapter model says. The relay holds a descriptor of the computer's end
// itself, so that a program closing and opening the port never hangs the
// line up. A unit's line that hangs up (zorsim's unplug) is opened again by
// its path until it is back.
class Relay {
public:
    explicit Relay(const RelayOptions& options);
    ~Relay();
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    // Makes the computer's end and links it; false with `error` set when
    // that fails.
    bool Start(std::string& error);
    // Relays until `stop` is set (by a signal).
    void Run(const volatile std::sig_atomic_t& stop);

private:
    void FromTool(AdapterModel::Micros now);
    void FromUnit(AdapterModel::Micros now);
    void ToTool(AdapterModel::Micros now);
    void Mirror();
    void OpenUnit();
    void CloseUnit();

    RelayOptions options;
    AdapterModel model;
    int toolMaster = -1;
    int toolSlave = -1;
    int unit = -1;
    bool lineMirrored = true;
};

} // namespace zorrelay
