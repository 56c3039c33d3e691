#pragma once

#include "zorctl/output/exit_code.h"

#include <functional>

// The whole program behind main: reads the command line, checks every value
// and the port, runs the command and gives the exit status. Kept apart from
// main so that a benchmark can run a command in its own process.
int RunZorctl(int argc, const char* const* argv);

// Runs `run` and hands back its code; an exception that leaves it is
// reported as one line on standard error and gives ExitCode::Internal.
ExitCode RunGuarded(const std::function<ExitCode()>& run);
