#pragma once

// What zorctl's exit status tells a script. 1 is left out on purpose: it is
// what a crash or a shell error usually gives, so it never passes for ours.
enum class ExitCode : int {
    Done = 0,
    Usage = 2,         // the command line is wrong; nothing was sent to the line
    PortNotOpened = 3, // the port exists but could not be opened
    NoAnswer = 4,      // the unit did not answer (or gave a damaged reply); no unit found
    Incompatible = 5,  // the unit answered with another identity; nothing written
    Refused = 6,       // the unit refused a request with a Modbus exception
    OutputFailed = 7,  // the output file could not be written (disk full, no access) or is
                       // not zorctl's own and was left untouched
    NotKept = 8,       // the unit confirmed bus settings but reads back others
    Internal = 9,      // something unexpected inside zorctl; the line says what
};

// The table for --help and README.
inline constexpr const char* ExitCodeHelp =
    "Exit codes: 0 done, 2 usage error (nothing sent), 3 port not opened, 4 no answer\n"
    "(or no unit found), 5 incompatible unit (nothing written), 6 refused by the unit,\n"
    "7 output file not written or not zorctl's own (left untouched), 8 bus settings\n"
    "not kept by the unit, 9 internal error.";

inline int AsStatus(ExitCode code) {
    return static_cast<int>(code);
}
