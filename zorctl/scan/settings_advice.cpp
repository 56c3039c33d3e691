/*
 * Turns a found unit into one or two lines of advice: the line to configure now and after the
 * unit's next restart. When its stored parity differs but it also answered at that parity, a note
 * comes first and the stored parity replaces the answered one, so the advice can become a single
 * line for both times.
 */
#include "zorctl/scan/settings_advice.h"

#include "zorctl/link/line_names.h"

namespace {

bool Same(const LineSettings& a, const LineSettings& b) {
    return a.unitAddress == b.unitAddress && a.baudIndex == b.baudIndex &&
           a.parityIndex == b.parityIndex;
}

std::string AlwaysText(const LineSettings& line) {
    return "configure: " + line_names::LineText(line) + ", now and after the unit's next restart";
}

std::string ChangingText(const LineSettings& now, const LineSettings& stored) {
    return "configure now: " + line_names::LineText(now) +
           "; after the unit's next restart: " + line_names::LineText(stored) +
           " (stored, not yet in use)";
}

} // namespace

std::vector<std::string> SettingsAdvice(const FoundUnit& unit) {
    if (!unit.stored) {
        return {"configure now: " + line_names::LineText(unit.answered) +
                "; after the unit's next restart: unknown (its stored settings could not be "
                "read: " +
                unit.storedProblem + ")"};
    }
    const LineSettings& stored = *unit.stored;
    LineSettings now = unit.answered;
    std::vector<std::string> lines;
    if (stored.parityIndex != now.parityIndex && unit.answersAtStoredParity) {
        lines.push_back("note: the unit answers at " + line_names::ParityName(now.parityIndex) +
                        " and at " + line_names::ParityName(stored.parityIndex) +
                        " parity alike; this line does not tell them apart (a pseudo-terminal "
                        "carries no parity, some units ignore parity errors), so its stored " +
                        line_names::ParityName(stored.parityIndex) + " parity is the one to set");
        // With the parity replaced, a unit that answered at none but stores even, at the same
        // address and rate, gets one configure line at even.
        now.parityIndex = stored.parityIndex;
    }
    lines.push_back(Same(now, stored) ? AlwaysText(stored) : ChangingText(now, stored));
    return lines;
}
