#pragma once

#include <string>
#include <vector>

// Linux: the serial ports of this machine as the kernel describes them in
// sysfs, found without opening any device. Opening a port to see whether it
// is one raises DTR (some boards reset on it) and fails on a port that
// another program holds.
namespace sysfs_port_list {

// Where the descriptions are; tests point these at a tree of their own.
struct Folders {
    std::string classTty = "/sys/class/tty"; // one folder per terminal
    std::string devices = "/dev";            // the device nodes
    std::string byId = "/dev/serial/by-id";  // udev's stable names of USB adapters
};

// The terminals with hardware behind them (a "device" link), except UART
// ports that the driver knows to have no UART (a "type" of 0: the serial8250
// driver keeps ttyS0..ttyS31 whether or not a chip is there), whose node
// exists; then the by-id names. Each group in natural order (ttyS2 before
// ttyS10).
std::vector<std::string> Ports(const Folders& folders);

} // namespace sysfs_port_list
