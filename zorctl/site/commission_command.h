#pragma once

#include "zorctl/link/invocation.h"
#include "zorctl/output/exit_code.h"

class UnitLink;

// zorctl commission PORT PLAN: the bench, where the units of a site come one
// at a time. Each is found (the factory settings first, then the scan's
// order), its identity and serial number read twice, its row of the plan
// looked up, its corrections and bus settings written and read back, and it
// is restarted and reached at its new line; one PASS or FAIL line on
// standard output and one record in the results file for each, then the
// bench waits for the unit to go and the next to come. A unit no row names,
// or whose serial number does not read the same twice, is refused with
// nothing written; one that passed already is left untouched.
ExitCode RunCommission(UnitLink& link, const Invocation& invocation);
