/*
 * Writes the requested temperature and humidity corrections to the unit, temperature first. Each
 * value is turned by reading_text::Correction into a raw register value and a shown text. It is
 * then written through the matching Transducer call and reported in both forms. A failed
 * temperature write returns at once, so the humidity correction is then not written.
 */
#include "zorctl/commands/correct_command.h"

#include "zorctl/output/reading_text.h"
#include "zorctl/output/report.h"
#include "zorctl/link/unit_link.h"

#include <functional>

namespace {

struct CorrectionWrite {
    const char* name;
    const char* unit;
    std::function<bool(Transducer&, std::int16_t)> write;
};

const CorrectionWrite TemperatureWrite = {
    "temperature correction", reading_text::TemperatureUnit,
    [](Transducer& t, std::int16_t raw) { return t.WriteTemperatureCorrection(raw); }};
const CorrectionWrite HumidityWrite = {
    "humidity correction", reading_text::HumidityUnit,
    [](Transducer& t, std::int16_t raw) { return t.WriteHumidityCorrection(raw); }};

// Both messages carry the shown value with its unit; the success message also gives the raw
// register value that was written.
ExitCode Write(UnitLink& link, const CorrectionWrite& target, float value) {
    const reading_text::WrittenCorrection written = reading_text::Correction(value);
    const std::string shown = written.shown + " " + target.unit;
    if (!target.write(link.Unit(), written.raw)) {
        return link.Failed(std::string("the ") + target.name + " " + shown);
    }
    report::Result(std::string(target.name) + " " + shown + " written (register value " +
                   std::to_string(written.raw) + ")");
    return ExitCode::Done;
}

} // namespace

ExitCode RunCorrect(UnitLink& link, const Invocation& invocation) {
    const CorrectOptions& options = invocation.correct;
    if (options.temperature) {
        const ExitCode written = Write(link, TemperatureWrite, *options.temperature);
        if (written != ExitCode::Done) {
            return written;
        }
    }
    if (options.humidity) {
        // As the last step, the humidity write's result is the command's result.
        return Write(link, HumidityWrite, *options.humidity);
    }
    return ExitCode::Done;
}
