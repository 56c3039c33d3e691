/*
 * Every serve request ends at once with ExitCode::Usage and the ServeUnavailable message; both
 * arguments are ignored.
 */
#include "zorctl/serve/serve_command.h"

#include "zorctl/output/report.h"

ExitCode RunServe(const std::string&, bool) {
    return report::Fail(ExitCode::Usage, ServeUnavailable);
}
