/*
 * Serializes the serve threads' standard-error lines through one shared mutex, and gives StopFlag
 * its waiting: Raise sets the flag under the lock and wakes every waiter, and WaitUntil returns
 * early once the flag is set.
 */
#include "zorctl/serve/serve_report.h"

#include "zorctl/output/report.h"

namespace {

std::mutex& Lines() {
    static std::mutex lines;
    return lines;
}

} // namespace

namespace serve_report {

void Say(const std::string& line) {
    std::lock_guard<std::mutex> hold(Lines());
    report::Problem(line);
}

void Trace(const std::string& line) {
    std::lock_guard<std::mutex> hold(Lines());
    report::Trace(line);
}

} // namespace serve_report

void StopFlag::Raise() {
    {
        std::lock_guard<std::mutex> hold(lock);
        raised = true;
    }
    changed.notify_all();
}

bool StopFlag::Raised() const {
    std::lock_guard<std::mutex> hold(lock);
    return raised;
}

bool StopFlag::WaitUntil(std::chrono::steady_clock::time_point due) const {
    std::unique_lock<std::mutex> hold(lock);
    // The predicate rechecks raised, so a Raise before the wait began, or a spurious wakeup, still
    // ends the wait at once.
    changed.wait_until(hold, due, [this] { return raised; });
    return !raised;
}
