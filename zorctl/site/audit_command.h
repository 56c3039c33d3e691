#pragma once

#include "zorctl/link/invocation.h"
#include "zorctl/output/exit_code.h"

class UnitLink;

// zorctl audit PORT PLAN [--line NAME]: the installed bus against its plan,
// read only. Each row of the line is asked at its own address, rate and
// parity, and told as OK, MISSING, WRONG-SERIAL, DIFFERS or CONFLICT; then
// a unit left at the factory settings where the plan puts none is told as
// FACTORY-LEFT. Addresses are asked, the line is not swept (scan --all
// does that). Done only when every row is OK and nothing is left at the
// factory settings; ExitCode::BusDiffers otherwise.
ExitCode RunAudit(UnitLink& link, const Invocation& invocation);
