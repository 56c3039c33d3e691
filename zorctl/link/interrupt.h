#pragma once

// Ctrl-C as a request to stop, not as the end of the process: a command that
// must leave its output whole (watch) catches it and ends at the next point
// where nothing is half written.
namespace interrupt {

// From now on Ctrl-C (and Ctrl-Break, where the platform has it) only sets
// the request.
void Catch();
bool Requested();

// Until Catch: Ctrl-C (or a termination request) first gives every open port
// back the settings it had when zorctl opened it, then ends the process as
// it would have ended anyway. A scan stopped half-way leaves no port at 1200
// baud, mark parity. On Windows, where a port is not given back, it changes
// nothing.
void GiveBackPortsOnStop();

} // namespace interrupt
