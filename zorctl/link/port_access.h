#pragma once

#include <string>

// Who may use a port's device. On Linux a serial port is a device node whose
// owner, group and mode decide it: a user outside its group (dialout on
// Debian) is refused, and the usual mend is to join that group.
namespace port_access {

// What follows "cannot open port PORT" when the system refused this user the
// port (SerialPort::Denied): that the port is there, that this user may not
// use it, and the usual mend.
std::string DeniedReason(const std::string& port);

} // namespace port_access
