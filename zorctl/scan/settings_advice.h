#pragma once

#include "device/line_settings.h"

#include <optional>
#include <string>
#include <vector>

// What to set the tool to for a unit the scan found, in plain words: the
// line it answers at now, and the one it takes at its next restart (its
// stored bus settings, which a write changes at once but a unit uses only
// after a restart).
//
// The line the unit answered at is not always the one it uses: a line that
// does not carry parity (a pseudo-terminal, whose driver clears the parity
// flag, so even and none look the same) or a unit that ignores parity
// errors answers at more than one parity. When the unit also answers at its
// stored parity, the parity of the line it answered at proves nothing, and
// the stored one is the one to set: it reaches the unit now as well, and
// after its restart.
struct FoundUnit {
    LineSettings answered;              // the probe's line
    std::optional<LineSettings> stored; // none when it could not be read
    std::string
        storedProblem; // why not ("no answer", "refused: exception 2 (illegal data address)")
    bool answersAtStoredParity = false; // checked only where the parities differ
};

// One or two lines, without a trailing newline.
std::vector<std::string> SettingsAdvice(const FoundUnit& unit);
