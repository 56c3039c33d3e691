#pragma once

#include "zorctl/link/invocation.h"
#include "zorctl/output/exit_code.h"

// `zorctl report RESULTS [--csv FILE] [--html FILE]`: from the bench's results
// file, the point list of the units that passed (--csv) and the
// commissioning certificate (--html). Opens no port. A results file that
// cannot be read or holds a line that is no whole record costs one line and
// ExitCode::Usage, and nothing is written; an output that cannot be written
// costs one line and ExitCode::OutputFailed, and that file stays as it was.
ExitCode RunReport(const SiteOptions& options);
