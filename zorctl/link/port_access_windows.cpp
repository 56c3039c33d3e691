// Windows: a COM port has no permissions of its own that a user could be
// told about; a refused open means another program holds it.
#include "zorctl/link/port_access.h"

namespace port_access {

std::string DeniedReason(const std::string&) {
    return "access denied";
}

} // namespace port_access
