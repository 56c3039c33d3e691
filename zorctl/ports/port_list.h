#pragma once

#include <string>
#include <vector>

// The serial ports of this machine: the one part of zorctl that each
// platform answers in its own way (port_list_windows.cpp, port_list_posix.cpp).
namespace port_list {

// The names a user can give as PORT, in the order they are shown.
std::vector<std::string> Ports();

// Whether `port` names a serial port of this machine at all (a port that
// exists may still fail to open, e.g. while another program holds it).
bool IsKnown(const std::string& port);

// Why this user cannot open `port`, told without opening it (opening raises
// DTR, which resets some boards): on Linux the kernel's own access check of
// the device node for reading and writing, and then the node's group and
// mode. Empty when nothing stands in the way that can be told beforehand (a
// port may still be busy); Windows tells nothing beforehand.
std::string Refusal(const std::string& port);

} // namespace port_list
