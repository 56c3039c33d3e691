/*
 * Draws a one-line progress bar on stderr, redrawn in place with a carriage return and wiped with
 * spaces when cleared or destroyed. It shows only when it is wanted and stderr is a terminal, so
 * piped output stays free of it. Update redraws at most once per 100 ms, but the first draw and
 * one with done at or past total always go out.
 */
#include "zorctl/output/progress_bar.h"

#include <cstdio>
#include <unistd.h>

namespace {

constexpr int BarWidth = 30;
constexpr char DoneMark = '#';
constexpr char ToDoMark = '.';
constexpr long SecondsPerMinute = 60;
constexpr long MillisecondsPerSecond = 1000;
constexpr std::size_t ClearWidth = 79;
constexpr std::chrono::milliseconds RedrawPeriod(100);

// Minutes are not wrapped into hours: 3,725,000 ms gives "62:05".
std::string Duration(long long milliseconds) {
    const long seconds = static_cast<long>(milliseconds / MillisecondsPerSecond);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", seconds / SecondsPerMinute,
                  seconds % SecondsPerMinute);
    return text;
}

} // namespace

ProgressBar::ProgressBar(long total, bool wanted)
    : shown(wanted && isatty(fileno(stderr)) != 0), total(total),
      start(std::chrono::steady_clock::now()) {}

ProgressBar::~ProgressBar() {
    Clear();
}

void ProgressBar::Update(long done, std::chrono::milliseconds remaining) {
    const auto now = std::chrono::steady_clock::now();
    if (!shown || (drawn && now - lastDrawn < RedrawPeriod && done < total)) {
        return;
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - start);
    std::fprintf(stderr, "\r%s", Text(done, total, elapsed, remaining).c_str());
    std::fflush(stderr);
    drawn = true;
    lastDrawn = now;
}

void ProgressBar::Clear() {
    if (!drawn) {
        return;
    }
    // The second carriage return leaves the cursor at the start of the line for the next output.
    std::fprintf(stderr, "\r%s\r", std::string(ClearWidth, ' ').c_str());
    std::fflush(stderr);
    drawn = false;
}

std::string ProgressBar::Text(long done, long total, std::chrono::milliseconds elapsed,
                              std::chrono::milliseconds remaining) {
    // With done 7 of total 20, 7*30/20 gives 10 marks; a total of zero or less shows a full bar.
    const long filled = total > 0 ? done * BarWidth / total : BarWidth;
    std::string text = "[";
    text.append(filled, DoneMark).append(BarWidth - filled, ToDoMark);
    text += "] " + std::to_string(done) + "/" + std::to_string(total);
    return text + "  elapsed " + Duration(elapsed.count()) + "  remaining " +
           Duration(remaining.count());
}
