#include "zorctl/program/zorctl_program.h"

#include "zorctl/commands/bus_command.h"
#include "zorctl/program/command_line.h"
#include "zorctl/commands/correct_command.h"
#include "zorctl/trace/frame_trace.h"
#include "zorctl/commands/info_command.h"
#include "zorctl/ports/port_list.h"
#include "zorctl/ports/ports_command.h"
#include "zorctl/output/report.h"
#include "zorctl/scan/scan_command.h"
#include "zorctl/link/interrupt.h"
#include "zorctl/serve/serve_command.h"
#include "zorctl/site/audit_command.h"
#include "zorctl/site/commission_command.h"
#include "zorctl/site/report_command.h"
#include "zorctl/link/unit_link.h"
#include "zorctl/commands/watch_command.h"

#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <string>

namespace {

ExitCode RunOnLine(UnitLink& link, const Invocation& invocation) {
    // watch prepares its file before it connects; scan looks for units itself.
    if (invocation.command == Command::Watch) {
        return RunWatch(link, invocation);
    }
    if (invocation.command == Command::Scan) {
        return RunScan(link, invocation);
    }
    // The site's commands read their plan before they open the port.
    if (invocation.command == Command::Commission) {
        return RunCommission(link, invocation);
    }
    if (invocation.command == Command::Audit) {
        return RunAudit(link, invocation);
    }
    const ExitCode connected = link.Connect(invocation.port, invocation.line);
    if (connected != ExitCode::Done) {
        return connected;
    }
    switch (invocation.command) {
    case Command::Info:
        return RunInfo(link, invocation);
    case Command::Correct:
        return RunCorrect(link, invocation);
    case Command::Bus:
        return RunBus(link, invocation);
    default:
        return ExitCode::Done;
    }
}

ExitCode RunCommand(const Invocation& invocation) {
    if (invocation.command == Command::Ports) {
        return RunPorts();
    }
    if (invocation.command == Command::Serve) {
        return RunServe(invocation.configPath, invocation.trace);
    }
    if (invocation.command == Command::Report) {
        return RunReport(invocation.site);
    }
    // A name that is no port of this machine is a typing error, told before
    // anything is opened.
    if (!port_list::IsKnown(invocation.port)) {
        return report::Fail(ExitCode::Usage, "unknown port \"" + invocation.port +
                                                 "\" (zorctl ports lists this machine's ports)");
    }
    interrupt::GiveBackPortsOnStop();
    // Declared first, the trace outlives the link that reports to it.
    std::optional<FrameTrace> trace;
    UnitLink link;
    link.UseLineControl(invocation.lineControl);
    if (invocation.trace) {
        trace.emplace(report::Trace);
        link.Trace(&*trace);
    }
    const ExitCode code = RunOnLine(link, invocation);
    if (trace) {
        trace->Finish();
    }
    return code;
}

ExitCode ParseAndRun(int argc, const char* const* argv) {
    const ParseOutcome parsed = ParseCommandLine(argc, argv);
    if (!parsed.invocation) {
        return parsed.code;
    }
    return RunCommand(*parsed.invocation);
}

} // namespace

ExitCode RunGuarded(const std::function<ExitCode()>& run) {
    // Failures are results everywhere in zorctl; what still throws (memory
    // exhausted, a library's surprise) ends as one line and its own code,
    // never as an abort.
    try {
        return run();
    } catch (const std::bad_alloc&) {
        // No memory for a message built on the heap.
        std::fputs("zorctl: internal error: out of memory\n", stderr);
        return ExitCode::Internal;
    } catch (const std::exception& error) {
        return report::Fail(ExitCode::Internal, std::string("internal error: ") + error.what());
    } catch (...) {
        return report::Fail(ExitCode::Internal, "internal error of unknown kind");
    }
}

int RunZorctl(int argc, const char* const* argv) {
    return AsStatus(RunGuarded([argc, argv] { return ParseAndRun(argc, argv); }));
}
