#pragma once

#include <cstdint>
#include <string>
#include <vector>

// zorctl run as a separate program against the simulated unit of the test
// lab, the same way on every platform: the Windows builds under Wine through
// the lab's COM ports, the native build on a pty of its own unit.
struct ZorctlRun {
    int exitCode = -1;
    std::string out; // standard output
    std::string err; // standard error
};

class ZorctlRunner {
public:
    virtual ~ZorctlRunner() = default;

    // The port of the lab's zorctl unit, a listed port that never opens, and
    // a name that is no port at all, as zorctl takes them.
    virtual std::string UnitPort() const = 0;
    virtual std::string UnopenablePort() const = 0;
    virtual std::string UnknownPort() const = 0;

    // The ports `zorctl ports` must list here, in its order: the lab's own
    // under Wine; natively, the machine's as sysfs describes them.
    virtual std::vector<std::string> ListedPorts() const = 0;

    // Runs zorctl with these arguments to its end.
    virtual ZorctlRun Run(const std::vector<std::string>& arguments) = 0;
    // Starts zorctl in the background, in a way that lets Interrupt reach it.
    virtual bool Start(const std::vector<std::string>& arguments) = 0;
    // Ctrl-C to the program started last.
    virtual void Interrupt() = 0;
    // Waits for the program started last to end.
    virtual ZorctlRun Wait() = 0;
    // Ends the program started last if it still runs, and reaps it: a case
    // that stops half-way leaves nothing behind to talk to the unit.
    virtual void StopStarted() = 0;
    // Waits until the scratch file holds at least `lines` lines; false when
    // it does not within some seconds.
    virtual bool WaitForLines(const std::string& name, int lines) const = 0;

    // A scratch file: its name as zorctl takes it (any file of that name is
    // removed first), and its contents.
    virtual std::string ScratchPath(const std::string& name) const = 0;
    virtual std::string ReadScratch(const std::string& name) const = 0;
    // A path whose writes fail for lack of space.
    virtual std::string FullDevicePath() const = 0;
    // Runs zorctl to its end where no file it writes may grow beyond `bytes`:
    // a write past that fails as on a full disk.
    virtual ZorctlRun RunWithFileSizeLimit(const std::vector<std::string>& arguments,
                                           long bytes) = 0;
#ifndef _WIN32
    // The same, started in the background as Start does.
    virtual bool StartWithFileSizeLimit(const std::vector<std::string>& arguments,
                                        long bytes) = 0;
#endif

    // A line whose far end this test program plays (not the unit's): a
    // Modbus device of another kind that refuses every request to `address`
    // with `exception`. The port as zorctl takes it; the addresses of the
    // requests heard there, once stopped.
    virtual std::string RefusingPort() const = 0;
    virtual bool StartRefusing(std::uint8_t address, std::uint8_t exception) = 0;
    virtual std::vector<std::uint8_t> StopRefusing() = 0;

    // The unit: a control line (zorsim/README.md) and its state file.
    virtual bool UnitCommand(const std::string& line) = 0;
    virtual long UnitNumber(const std::string& key) const = 0;
    virtual std::string UnitValue(const std::string& key) const = 0;

    // A second unit, on a line paced as a real one and half-duplex, as
    // RS-485 is (zorsim --pace): a request sent while the unit answers
    // garbles both. Its port, a control line and its state file.
    virtual std::string PacedUnitPort() const = 0;
    virtual bool PacedUnitCommand(const std::string& line) = 0;
    virtual long PacedUnitNumber(const std::string& key) const = 0;

    // Units paced as the second one, each behind a simulated USB RS-485
    // adapter of its own (zorrelay): one that hands every request back
    // before the reply (its receiver on while it sends), one whose 16 ms
    // latency timer holds what it receives, and one that does both. The
    // port, a control line and the state file of the unit behind each.
    enum class Adapter { Echoing, Holding, EchoingHolding };
    virtual std::string AdapterPort(Adapter adapter) const = 0;
    virtual bool AdapterUnitCommand(Adapter adapter, const std::string& line) = 0;
    virtual long AdapterUnitNumber(Adapter adapter, const std::string& key) const = 0;
};

// The runner of this platform.
ZorctlRunner& Runner();
