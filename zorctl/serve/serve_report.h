#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

// serve runs a thread per line, one for the broker and one for the metrics
// endpoint: their lines on standard error go out whole, one at a time.
namespace serve_report {

// "zorctl: " + line on standard error.
void Say(const std::string& line);
// A frame trace line, as it is.
void Trace(const std::string& line);

} // namespace serve_report

// The request to stop (SIGTERM, SIGINT), which every waiting thread sees at once.
class StopFlag {
public:
    void Raise();
    bool Raised() const;
    // Waits until `due`; false when the stop came first.
    bool WaitUntil(std::chrono::steady_clock::time_point due) const;

private:
    mutable std::mutex lock;
    mutable std::condition_variable changed;
    bool raised = false;
};
