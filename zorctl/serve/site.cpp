/*
 * Keeps the shared SiteView behind one mutex. Lines and units are appended in config order and
 * then addressed by the index each Add call returned. Pollers record exchanges, readings, line
 * state and cycle lengths. View copies the whole picture under the lock, so a reader works on its
 * own snapshot.
 */
#include "zorctl/serve/site.h"

std::size_t Site::AddLine(const std::string& port) {
    std::lock_guard<std::mutex> hold(lock);
    view.lines.push_back(LineView{port, false, std::nullopt});
    return view.lines.size() - 1;
}

// at throws on a line index that AddLine never returned; the unit keeps the line's port text, not
// its index.
std::size_t Site::AddUnit(std::size_t line, const std::string& name, std::uint8_t address) {
    std::lock_guard<std::mutex> hold(lock);
    UnitView unit;
    unit.name = name;
    unit.line = view.lines.at(line).port;
    unit.address = address;
    view.units.push_back(unit);
    return view.units.size() - 1;
}

void Site::Exchanged(std::size_t unit, ExchangeVerdict::Kind kind) {
    std::lock_guard<std::mutex> hold(lock);
    // The kind's enum value indexes the counter array, so every kind must stay below
    // VerdictKindCount or at throws.
    ++view.units.at(unit).exchanges.at(static_cast<std::size_t>(kind));
}

void Site::Good(std::size_t unit, const UnitReading& reading) {
    std::lock_guard<std::mutex> hold(lock);
    UnitView& view_ = view.units.at(unit);
    view_.polled = true;
    view_.lastCycleOk = true;
    view_.reading = reading;
}

// The last good reading is kept, so a reader sees both that this cycle failed and the value from
// before it.
void Site::Failed(std::size_t unit) {
    std::lock_guard<std::mutex> hold(lock);
    UnitView& view_ = view.units.at(unit);
    view_.polled = true;
    view_.lastCycleOk = false;
}

void Site::LineUp(std::size_t line, bool up) {
    std::lock_guard<std::mutex> hold(lock);
    view.lines.at(line).up = up;
}

void Site::CycleEnded(std::size_t line, std::chrono::steady_clock::duration length) {
    std::lock_guard<std::mutex> hold(lock);
    view.lines.at(line).cycleSeconds = std::chrono::duration<double>(length).count();
}

SiteView Site::View() const {
    std::lock_guard<std::mutex> hold(lock);
    return view;
}
