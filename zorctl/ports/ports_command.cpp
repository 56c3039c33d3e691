#include "zorctl/ports/ports_command.h"

#include "zorctl/ports/port_list.h"
#include "zorctl/output/report.h"

ExitCode RunPorts() {
    for (const std::string& port : port_list::Ports()) {
        report::Result(port);
    }
    return ExitCode::Done;
}
