#pragma once

#include <chrono>
#include <string>

// A one-line progress bar on standard error, redrawn in place: done/total,
// the time elapsed and the time still to go as the caller estimates it.
// Drawn only when standard error is a terminal, so logs and pipes get none
// of it, and at most a few times a second, so a fast scan is not slowed by
// its own bar.
class ProgressBar {
public:
    // wanted false: never drawn.
    explicit ProgressBar(long total, bool wanted = true);
    ~ProgressBar();

    void Update(long done, std::chrono::milliseconds remaining);
    // Removes the bar, so the next line starts on a clean line.
    void Clear();

    // The bar's text, apart from where it is drawn.
    static std::string Text(long done, long total, std::chrono::milliseconds elapsed,
                            std::chrono::milliseconds remaining);

private:
    bool shown;
    bool drawn = false;
    long total;
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point lastDrawn;
};
