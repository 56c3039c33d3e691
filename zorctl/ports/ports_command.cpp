#include "zorctl/ports/ports_command.h"

#include "zorctl/ports/port_list.h"
#include "zorctl/output/report.h"

// A port this user cannot open is marked after two spaces, so that the
// first word of every line is still the port (as shell completion takes it).
ExitCode RunPorts() {
    for (const std::string& port : port_list::Ports()) {
        const std::string refusal = port_list::Refusal(port);
        report::Result(refusal.empty() ? port : port + "  (" + refusal + ")");
    }
    return ExitCode::Done;
}
