#pragma once

#include "zorctl/output/exit_code.h"
#include "zorctl/link/invocation.h"

#include <functional>
#include <optional>
#include <set>
#include <string>

class UnitLink;

// zorctl scan: looks for ZOR units over the chosen addresses, rates and
// parities, the factory settings and the common ones first. Probes go out
// at the pace of the line and anything heard sends the scan back to ask
// the recent addresses again, one at a time with the window tool's full
// time-outs (--careful asks every address so). Prints each ZOR unit with
// the line it answered at, its serial number and what to configure, now
// and after its next restart; a Modbus unit that is no ZOR unit is told on
// standard error and the scan goes on. Stops at the first ZOR unit unless
// --all; ExitCode::NoAnswer when none answered.
ExitCode RunScan(UnitLink& link, const Invocation& invocation);

// The first ZOR unit on the link's open `port` over every address, rate and
// parity (scan_order::BenchPasses), quietly: no progress bar and nothing on
// standard output; skipped passes and units of other kinds are told on
// standard error, each line once: those in `told` are not told again, and
// each told is added. Done with `found` set to the line the unit answered
// at (or where a reply to the identity read came damaged: two units at
// once, for the caller to tell), or Done and empty when none answered or
// `stopRequested` said so (asked every few seconds); otherwise the port's
// failure (told).
ExitCode FindFirstUnit(UnitLink& link, const std::string& port, std::set<std::string>& told,
                       const std::function<bool()>& stopRequested,
                       std::optional<LineSettings>& found);
