#include "zorctl/commands/watch_command.h"

#include "zorctl/output/csv_log.h"
#include "zorctl/link/interrupt.h"
#include "zorctl/output/local_time.h"
#include "zorctl/output/reading_text.h"
#include "zorctl/output/report.h"
#include "zorctl/link/unit_link.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Waits are cut into slices this long so that Ctrl-C ends a long interval at once.
constexpr std::chrono::milliseconds WaitSlice{50};
constexpr const char* StatusOk = "ok";
constexpr const char* StatusPortLost = "port lost";
// Rows while another device answers under the port's name.
constexpr const char* StatusNotZor = "not a ZOR unit";
const std::string StatusOtherUnit = "another unit (serial number ";
constexpr const char* ColumnGap = "  ";

const std::vector<std::string> CsvHeader = {"time", "temperature_degC", "humidity_percent",
                                            "formaldehyde_ppb", "status"};

struct Reading {
    std::string time;
    std::vector<std::string> values; // the three values as shown, or three empty fields
    std::string status;
};

Reading Read(Transducer& unit) {
    Measurements measured{};
    const bool ok = unit.ReadMeasurements(measured);
    Reading reading;
    reading.time = IsoLocalTime(std::chrono::system_clock::now());
    if (ok) {
        reading.values = {reading_text::Hundredths(measured.temperature),
                          reading_text::Hundredths(measured.humidity),
                          reading_text::Tenths(measured.formaldehyde)};
        reading.status = StatusOk;
    } else {
        reading.values = {"", "", ""};
        reading.status =
            unit.PortLost() ? StatusPortLost : reading_text::Failure(unit.LastException());
    }
    return reading;
}

Reading FailedReading(const std::string& status) {
    return {IsoLocalTime(std::chrono::system_clock::now()), {"", "", ""}, status};
}

// Where watch stands with the port and the unit on it.
struct Watched {
    std::string port;
    LineSettings line;
    // Read when watch began; a unit that reports another is not the one watched.
    std::optional<std::uint32_t> serialNumber;
    // The port is closed, and opened again once per interval.
    bool lost = false;
    // Open again after a loss, but the unit there not yet shown to be the one
    // watched: another device plugged in under the same name must not be
    // logged as the unit.
    bool unverified = false;
    // The last mismatch told on standard error, so that it is told once.
    std::string told;
};

// A port whose device has gone is let go of at once: Linux keeps a device's
// number while a descriptor is open, so an adapter plugged in again while
// watch still held it would come back under another name.
void Lose(UnitLink& link, Watched& watched) {
    link.Unit().Close();
    watched.lost = true;
    report::Problem(link.LostText() + "; opening it again every interval");
}

// Whether the unit on the port is the one watched: a ZOR unit that reports
// the serial number read at the start. The status of a row that cannot be a
// reading of it, or "" when it is that unit.
std::string Mismatch(UnitLink& link, const Watched& watched) {
    switch (link.ProbeIdentity()) {
    case UnitLink::Probe::Lost:
        return StatusPortLost;
    case UnitLink::Probe::Silent:
        return reading_text::Failure(link.Unit().LastException());
    case UnitLink::Probe::Other:
        return StatusNotZor;
    case UnitLink::Probe::Compatible:
        break;
    }
    if (!watched.serialNumber) {
        return "";
    }
    std::uint32_t serialNumber = 0;
    if (!link.Unit().ReadSerialNumber(serialNumber)) {
        return link.PortLost() ? StatusPortLost
                               : reading_text::Failure(link.Unit().LastException());
    }
    if (serialNumber != *watched.serialNumber) {
        return StatusOtherUnit + reading_text::SerialNumber(serialNumber) + ")";
    }
    return "";
}

// After the port came back: reads go on only once the unit there is the one
// watched. The status of the row meanwhile, or "" once it is.
std::string Verify(UnitLink& link, Watched& watched) {
    const std::string mismatch = Mismatch(link, watched);
    if (mismatch.empty()) {
        watched.unverified = false;
        watched.told.clear();
        report::Problem("port " + watched.port + " is back; reading on");
        return "";
    }
    const bool anotherDevice = mismatch == StatusNotZor || mismatch.rfind(StatusOtherUnit, 0) == 0;
    if (anotherDevice && mismatch != watched.told) {
        watched.told = mismatch;
        report::Problem("port " + watched.port + " is back, but the device there is " + mismatch +
                        ", not the unit watched: not read until it is");
    }
    return mismatch;
}

// A pulled-out adapter comes back under the same name, as a new device: once
// the port is lost, each reading first opens it again (with the line), and is
// a "port lost" row until that works, then a row of the mismatch until the
// unit there is the one watched.
Reading Take(UnitLink& link, Watched& watched) {
    if (watched.lost) {
        if (!link.Reopen(watched.line)) {
            return FailedReading(StatusPortLost);
        }
        watched.lost = false;
        watched.unverified = true;
    }
    if (watched.unverified) {
        const std::string mismatch = Verify(link, watched);
        if (link.PortLost()) {
            Lose(link, watched);
            return FailedReading(StatusPortLost);
        }
        if (!mismatch.empty()) {
            return FailedReading(mismatch);
        }
    }
    Reading reading = Read(link.Unit());
    if (link.PortLost()) {
        Lose(link, watched);
    }
    return reading;
}

std::string ConsoleLine(const Reading& reading) {
    if (reading.status != StatusOk) {
        return reading.time + ColumnGap + reading.status;
    }
    return reading.time + ColumnGap + reading.values[0] + " " + reading_text::TemperatureUnit +
           ColumnGap + reading.values[1] + " " + reading_text::HumidityUnit + ColumnGap +
           reading.values[2] + " " + reading_text::FormaldehydeUnit;
}

std::vector<std::string> CsvRow(const Reading& reading) {
    std::vector<std::string> row = {reading.time};
    row.insert(row.end(), reading.values.begin(), reading.values.end());
    row.push_back(reading.status);
    return row;
}

// False when Ctrl-C came first. The port is watched meanwhile: one whose
// device goes is let go of within a wait slice.
bool WaitUntil(Clock::time_point due, UnitLink& link, Watched& watched) {
    while (!interrupt::Requested()) {
        if (!watched.lost && !link.Unit().CheckPort()) {
            Lose(link, watched);
        }
        const Clock::time_point now = Clock::now();
        if (now >= due) {
            return true;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(due - now, WaitSlice));
    }
    return false;
}

} // namespace

ExitCode RunWatch(UnitLink& link, const Invocation& invocation) {
    const WatchOptions& options = invocation.watch;
    CsvLog csv;
    std::string problem;
    // The file first: a path that cannot be written, or a file that is not
    // zorctl's, costs nothing on the line.
    if (!options.csvPath.empty() && !csv.Open(options.csvPath, CsvHeader, problem)) {
        return report::Fail(ExitCode::OutputFailed, problem);
    }
    const ExitCode connected = link.Connect(invocation.port, invocation.line);
    if (connected != ExitCode::Done) {
        return connected;
    }
    Watched watched;
    watched.port = invocation.port;
    watched.line = invocation.line;
    std::uint32_t serialNumber = 0;
    if (link.Unit().ReadSerialNumber(serialNumber)) {
        watched.serialNumber = serialNumber;
    }
    interrupt::Catch();
    const auto interval = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(options.intervalSeconds));
    Clock::time_point due = Clock::now();
    for (long row = 0; options.count == 0 || row < options.count; ++row) {
        if (!WaitUntil(due, link, watched)) {
            report::Problem("stopped by Ctrl-C after " + std::to_string(row) + " readings");
            break;
        }
        const Reading reading = Take(link, watched);
        if (!options.csvPath.empty() && !csv.Append(CsvRow(reading), problem)) {
            return report::Fail(ExitCode::OutputFailed, problem);
        }
        report::Result(ConsoleLine(reading));
        // Readings keep their rhythm; one that came late does not make the
        // next ones late too, and a missed slot is skipped, not caught up.
        due += interval;
        due = std::max(due, Clock::now());
    }
    return ExitCode::Done;
}
