/*
 * Renders a SiteView as Prometheus text: a HELP and TYPE header for each family, then one sample
 * per unit or per line, with label values escaped. Readings appear only for units whose last cycle
 * was good. zor_up and the exchange counters are written for every unit and the line gauges for
 * every line, while cycle durations appear only where one is known.
 */
#include "zorctl/serve/metrics_text.h"

#include "zorctl/output/reading_text.h"
#include "zorctl/trace/trace_summary.h"

#include <cstdio>
#include <cstdlib>

namespace {

using Kind = ExchangeVerdict::Kind;

// Every unit gets a counter for each of these kinds, zero or not; exchanges is indexed by the
// kind's value.
constexpr Kind AllKinds[] = {Kind::Ok,       Kind::NoReply,      Kind::CrcError,
                             Kind::CutShort, Kind::OtherRequest, Kind::Exception};
constexpr int RatioDigits = 4;
// This is 10 to the power RatioDigits: hundredths of a percent divided by it give a ratio.
constexpr int RatioScale = 10000;
constexpr long long MillisPerSecond = 1000;

void Family(std::string& out, const char* name, const char* type, const char* help) {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

std::string Label(const char* name, const std::string& value) {
    // The value is escaped; the label name is written as given.
    return std::string(name) + "=\"" + metrics_text::Escaped(value) + "\"";
}

std::string UnitLabels(const UnitView& unit) {
    return Label("name", unit.name) + "," + Label("line", unit.line) + "," +
           Label("address", std::to_string(unit.address));
}

void Sample(std::string& out, const char* name, const std::string& labels,
            const std::string& value) {
    out += name;
    out += '{';
    out += labels;
    out += "} ";
    out += value;
    out += '\n';
}

std::string Seconds(std::chrono::system_clock::time_point time) {
    const long long millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    char text[40];
    // Whole seconds, then zero-padded milliseconds: 1234567 ms gives 1234.567.
    std::snprintf(text, sizeof text, "%lld.%03lld", millis / MillisPerSecond,
                  millis % MillisPerSecond);
    return text;
}

std::string Duration(double seconds) {
    char text[40];
    // Six decimals show the cycle length to the microsecond.
    std::snprintf(text, sizeof text, "%.6f", seconds);
    return text;
}

bool HasReading(const UnitView& unit) {
    // A kept reading is hidden after a failed cycle.
    return unit.lastCycleOk && unit.reading.has_value();
}

// One reading series over the units that have a reading now.
template <typename Value>
void Readings(std::string& out, const SiteView& site, const char* name, const char* help,
              Value value) {
    Family(out, name, "gauge", help);
    for (const UnitView& unit : site.units) {
        if (HasReading(unit)) {
            Sample(out, name,
                   UnitLabels(unit) + "," + Label("serial", std::to_string(unit.reading->serial)),
                   value(unit.reading->values));
        }
    }
}

} // namespace

namespace metrics_text {

std::string Escaped(const std::string& value) {
    std::string escaped;
    for (const char c : value) {
        if (c == '\\') {
            escaped += "\\\\";
        } else if (c == '"') {
            escaped += "\\\"";
        } else if (c == '\n') {
            escaped += "\\n";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::string Ratio(std::int16_t hundredthsOfPercent) {
    const int raw = hundredthsOfPercent;
    // The sign is printed separately, so the digits come from the magnitude; the int16 range keeps
    // the value within 3.2767.
    const int magnitude = std::abs(raw);
    char text[24];
    // Example: raw 4520 gives 0 and 4520, printed as 0.4520; raw -5 is printed as -0.0005.
    std::snprintf(text, sizeof text, "%s%d.%0*d", raw < 0 ? "-" : "", magnitude / RatioScale,
                  RatioDigits, magnitude % RatioScale);
    std::string ratio = text;
    // Trailing zeros are removed, but one digit always stays after the point: 0.4520 becomes 0.452
    // and 0.0000 becomes 0.0.
    while (ratio.back() == '0' && ratio[ratio.size() - 2] != '.') {
        ratio.pop_back();
    }
    return ratio;
}

// Each family's header is written even when no sample follows it.
std::string Exposition(const SiteView& site) {
    std::string out;
    Readings(out, site, "zor_temperature_celsius", "Temperature of the last good reading.",
             [](const Measurements& m) { return reading_text::Hundredths(m.temperature); });
    Readings(out, site, "zor_relative_humidity_ratio",
             "Relative humidity of the last good reading, 0..1.",
             [](const Measurements& m) { return Ratio(m.humidity); });
    Readings(out, site, "zor_formaldehyde_ppb", "Formaldehyde of the last good reading, in ppb.",
             [](const Measurements& m) { return reading_text::Tenths(m.formaldehyde); });
    Family(out, "zor_up", "gauge", "1 after a good cycle of the unit, 0 after a failed one.");
    for (const UnitView& unit : site.units) {
        Sample(out, "zor_up", UnitLabels(unit), unit.lastCycleOk ? "1" : "0");
    }
    Family(out, "zor_last_reading_timestamp_seconds", "gauge",
           "Time of the unit's last good reading, in seconds since the epoch.");
    for (const UnitView& unit : site.units) {
        if (HasReading(unit)) {
            Sample(out, "zor_last_reading_timestamp_seconds", UnitLabels(unit),
                   Seconds(unit.reading->time));
        }
    }
    Family(out, "zor_exchanges_total", "counter",
           "Exchanges with the unit by the master's verdict (the trace's words).");
    for (const UnitView& unit : site.units) {
        for (const Kind kind : AllKinds) {
            // The result label carries the trace's name for the kind.
            Sample(out, "zor_exchanges_total",
                   UnitLabels(unit) + "," + Label("result", TraceSummary::KindName(kind)),
                   std::to_string(unit.exchanges[static_cast<std::size_t>(kind)]));
        }
    }
    Family(out, "zor_line_up", "gauge", "1 while the line's port is open and took its settings.");
    for (const LineView& line : site.lines) {
        Sample(out, "zor_line_up", Label("line", line.port), line.up ? "1" : "0");
    }
    Family(out, "zor_cycle_duration_seconds", "gauge", "Length of the line's last cycle.");
    for (const LineView& line : site.lines) {
        // Lines without a known cycle length get no sample.
        if (line.cycleSeconds) {
            Sample(out, "zor_cycle_duration_seconds", Label("line", line.port),
                   Duration(*line.cycleSeconds));
        }
    }
    return out;
}

} // namespace metrics_text
