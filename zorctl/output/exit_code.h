#pragma once

// What zorctl's exit status tells a script. 1 is left out on purpose: it is
// what a crash or a shell error usually gives, so it never passes for ours.
enum class ExitCode : int {
    Done = 0,
    Usage = 2,         // the command line is wrong; nothing was sent to the line
    PortNotOpened = 3, // the port could not be opened, did not take the line settings, or
                       // was lost (its device gone: an adapter pulled out)
    NoAnswer = 4,      // the unit did not answer (or gave a damaged reply); no unit found
    Incompatible = 5,  // the unit answered with another identity; nothing written
    Refused = 6,       // the unit refused a request with a Modbus exception
    OutputFailed = 7,  // the output file could not be written (disk full, no access) or is
                       // not zorctl's own and was left untouched
    NotKept = 8,       // the unit confirmed bus settings but reads back others
    Internal = 9,      // something unexpected inside zorctl; the line says what
    Failed = 10,       // commission: a unit failed or was refused (its FAIL line says why)
    BusDiffers = 11,   // audit: a row is not OK, or a unit is left at the factory settings
};

// The table for --help and README.
inline constexpr const char* ExitCodeHelp =
    "Exit codes: 0 done, 2 usage error (nothing sent), 3 port not opened, line settings\n"
    "not taken by the adapter, or port lost (adapter pulled out), 4 no answer (or no unit\n"
    "found), 5 incompatible unit (nothing written), 6 refused by the unit, 7 output file\n"
    "not written or not zorctl's own (left untouched), 8 bus settings not kept by the\n"
    "unit, 9 internal error, 10 a unit failed commissioning or was refused (FAIL line),\n"
    "11 the audited bus differs from the plan.";

// What happens when an adapter is pulled out, for --help: in general, for
// the commands but watch, and for watch.
inline constexpr const char* AllPortLossHelp =
    "A port whose adapter is pulled out is lost: watch writes rows with the status\n"
    "\"port lost\" and opens the same port name again once per interval until it is\n"
    "back; commission (without --once) opens it again once a second; every other\n"
    "command ends at once with exit code 3 and one line.";
inline constexpr const char* PortLossHelp =
    "A port whose adapter is pulled out is lost: this command ends at once\n"
    "with exit code 3 and one line.";
inline constexpr const char* WatchPortLossHelp =
    "A port whose adapter is pulled out is lost: watch writes rows with the status\n"
    "\"port lost\" and opens the same port name again once per interval (with the line\n"
    "settings); once it opens and takes them, the readings go on.";

inline int AsStatus(ExitCode code) {
    return static_cast<int>(code);
}
