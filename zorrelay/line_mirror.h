#pragma once

namespace zorrelay {

// Copies the line settings the computer set on its end of the relay (rate,
// in either termios form, data bits, stop bits, parity flags) onto the
// unit's line, so that a unit that answers only at its own settings
// (zorsim --strict-line) sees them as it would without the adapter. True
// when the unit's line holds them afterwards (or already did).
bool MirrorLine(int fromTool, int toUnit);

} // namespace zorrelay
