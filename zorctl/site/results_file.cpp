/*
 * Reads the bench's results file back into ResultRecords and refuses anything the bench would not
 * have written. ReadResults loads the whole file in binary, ParseResults cuts it at each '\n' and
 * numbers the lines from 1, and ParseLine parses one line as JSON. TakeRecord checks that line in
 * a fixed order, stopping at the first fault. Each Take helper fills its part of the ResultRecord
 * and, through Wrong, leaves one message in the shared problem string, which ParseResults prefixes
 * with the file name and line number. One bad line fails the whole read; no partial list is
 * returned.
 */
#include "zorctl/site/results_file.h"

#include "zorctl/link/line_names.h"
#include "zorctl/output/reading_text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

namespace {

using Json = nlohmann::json;
using Keys = std::span<const char* const>;

constexpr char LineEnd = '\n';
// Size of each fread; the whole file ends up in one string regardless.
constexpr std::size_t ReadChunk = 64 * 1024;
// Matched exactly against the JSON value, so "PASS" or any non-string is refused.
constexpr const char* PassWord = "pass";
constexpr const char* FailWord = "fail";
// The bench's times: UTC to the second, "2026-12-13T08:40:12Z"; a '9' stands
// for any digit.
constexpr std::string_view TimeShape = "9999-99-99T99:99:99Z";
// Only this character in TimeShape stands for a digit; every other character must match literally.
constexpr char AnyDigit = '9';

// Every key of each object, always there (null where unknown), and no other.
constexpr const char* RecordKeys[] = {"time",
                                      "result",
                                      "reason",
                                      "name",
                                      "line",
                                      "location",
                                      "operator",
                                      "zorctl",
                                      "port",
                                      "serial",
                                      "firmware",
                                      "found",
                                      "left",
                                      "corrections_written",
                                      "corrections_read",
                                      "reading"};
constexpr const char* PlaceKeys[] = {"address", "baud", "parity"};
constexpr const char* TemperatureKey = "temperature_degC";
constexpr const char* HumidityKey = "humidity_percent";
constexpr const char* FormaldehydeKey = "formaldehyde_ppb";
// Corrections exist only for temperature and humidity, so formaldehyde has no key here.
constexpr const char* CorrectionKeys[] = {TemperatureKey, HumidityKey};

// Always returns false, so callers can write return Wrong(...) or ok || Wrong(...); the message
// reads like "found.baud" is missing.
bool Wrong(const std::string& key, const std::string& what, std::string& problem) {
    problem = "\"" + key + "\" " + what;
    return false;
}

// `path` names the object in the messages: "" for the record, "reading." for
// one inside it.
bool HasKeys(const Json& object, Keys keys, const std::string& path, std::string& problem) {
    // A missing key is reported before an extra one, and the first missing key is the first in the
    // order of keys.
    for (const char* key : keys) {
        if (!object.contains(key)) {
            return Wrong(path + key, "is missing", problem);
        }
    }
    // Every key of the object must be in keys, so a misspelt or added key fails rather than being
    // ignored.
    for (const auto& [key, value] : object.items()) {
        if (std::find(keys.begin(), keys.end(), std::string_view(key)) == keys.end()) {
            return Wrong(path + key, "is no key of a result record", problem);
        }
    }
    return true;
}

bool TakeText(const Json& record, const char* key, std::string& text, std::string& problem) {
    // The const operator[] needs the key to exist; TakeRecord runs HasKeys first, so it always
    // does.
    if (!record[key].is_string()) {
        return Wrong(key, "is not a text", problem);
    }
    text = record[key].get<std::string>();
    return true;
}

bool TakeMaybeText(const Json& record, const char* key, std::optional<std::string>& text,
                   std::string& problem) {
    // Null leaves the optional empty; an empty string is kept as a present, empty text.
    if (record[key].is_null()) {
        return true;
    }
    if (!record[key].is_string()) {
        return Wrong(key, "is neither a text nor null", problem);
    }
    text = record[key].get<std::string>();
    return true;
}

// Checks the shape only: a time such as "2026-99-99T99:99:99Z" passes.
bool HasTimeShape(const std::string& text) {
    if (text.size() != TimeShape.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Cast to unsigned char because isdigit is undefined for negative char values, which
        // non-ASCII bytes are where char is signed.
        const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
        if (TimeShape[i] == AnyDigit ? !digit : text[i] != TimeShape[i]) {
            return false;
        }
    }
    return true;
}

bool TakeTime(const Json& record, ResultRecord& result, std::string& problem) {
    if (!TakeText(record, "time", result.time, problem)) {
        return false;
    }
    return HasTimeShape(result.time) ||
           Wrong("time", "is not a UTC time such as 2026-12-13T08:40:12Z", problem);
}

// A fail says why; a pass has nothing to say.
bool TakeResult(const Json& record, ResultRecord& result, std::string& problem) {
    const Json& word = record["result"];
    // A number, null or other text compares unequal to both words and is refused here.
    if (word != PassWord && word != FailWord) {
        return Wrong("result", "is neither \"pass\" nor \"fail\"", problem);
    }
    result.passed = word == PassWord;
    if (!TakeMaybeText(record, "reason", result.reason, problem)) {
        return false;
    }
    // Of the four cases, a pass with null and a fail with a text are kept; a pass with a text and
    // a fail with null are refused.
    if (result.passed && result.reason) {
        return Wrong("reason", "is given for a pass (null expected)", problem);
    }
    return result.passed || result.reason || Wrong("reason", "is null for a fail", problem);
}

bool TakeSerial(const Json& record, ResultRecord& result, std::string& problem) {
    const Json& serial = record["serial"];
    if (serial.is_null()) {
        return true;
    }
    // Only a non-negative integer qualifies, so -1 or 70001.5 is refused; the range is checked on
    // 64 bits before narrowing.
    if (!serial.is_number_unsigned() ||
        serial.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
        return Wrong("serial", "is neither a serial number (0..4294967295) nor null", problem);
    }
    result.serial = serial.get<std::uint32_t>();
    return true;
}

bool TakeAddress(const Json& value, const std::string& key, LineSettings& place,
                 std::string& problem) {
    // Checked on 64 bits before narrowing to 8, so 300 is refused instead of wrapping to 44.
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() < line_names::LowestAddress ||
        value.get<std::uint64_t>() > line_names::HighestAddress) {
        return Wrong(key, "is not a unit address (1..247)", problem);
    }
    place.unitAddress = value.get<std::uint8_t>();
    return true;
}

bool TakeBaud(const Json& value, const std::string& key, LineSettings& place,
              std::string& problem) {
    // The 32-bit bound comes before narrowing, so 4294976896 cannot wrap to 9600 and pass;
    // BaudIndex then accepts only rates the unit knows.
    const auto index = value.is_number_unsigned() && value.get<std::uint64_t>() <=
                                                         std::numeric_limits<std::uint32_t>::max()
                           ? line_names::BaudIndex(value.get<std::uint32_t>())
                           : std::nullopt;
    if (!index) {
        return Wrong(key, "is not a baud rate of the unit (1200..115200)", problem);
    }
    place.baudIndex = *index;
    return true;
}

bool TakeParity(const Json& value, const std::string& key, LineSettings& place,
                std::string& problem) {
    // Any non-string value maps to no index and gets the same message as an unknown name.
    const auto index =
        value.is_string() ? line_names::ParityIndex(value.get<std::string>()) : std::nullopt;
    if (!index) {
        return Wrong(key, "is not a parity (none, odd, even or mark)", problem);
    }
    place.parityIndex = *index;
    return true;
}

// Where the unit answers: {"address":17,"baud":9600,"parity":"none"} or null.
bool TakePlace(const Json& record, const std::string& key, std::optional<LineSettings>& place,
               std::string& problem) {
    const Json& value = record[key];
    if (value.is_null()) {
        return true;
    }
    if (!value.is_object()) {
        return Wrong(key, "is neither an object (address, baud, parity) nor null", problem);
    }
    // The prefix names the inner key in messages, such as "left.parity".
    const std::string path = key + ".";
    // Filled in a local copy and stored in place only once address, baud and parity all pass, so a
    // bad object leaves place empty.
    LineSettings settings = DefaultLineSettings;
    if (!HasKeys(value, PlaceKeys, path, problem) ||
        !TakeAddress(value["address"], path + "address", settings, problem) ||
        !TakeBaud(value["baud"], path + "baud", settings, problem) ||
        !TakeParity(value["parity"], path + "parity", settings, problem)) {
        return false;
    }
    place = settings;
    return true;
}

// A value as the unit's register holds it: the number times the divisor,
// rounded; one no register can hold is no value the unit gave.
bool TakeRaw(const Json& value, const std::string& key, int divisor, std::int16_t& raw,
             std::string& problem) {
    constexpr auto Lowest = std::numeric_limits<std::int16_t>::min();
    constexpr auto Highest = std::numeric_limits<std::int16_t>::max();
    // With divisor 100, 22.15 gives 2215; a non-number becomes NaN.
    const double scaled = value.is_number() ? std::round(value.get<double>() * divisor)
                                            : std::numeric_limits<double>::quiet_NaN();
    // Written as a negation so that NaN, which fails every comparison, is refused too; 327.68 in
    // hundredths gives 32768 and is refused as well.
    if (!(scaled >= Lowest && scaled <= Highest)) {
        // Any divisor other than tenths shows the bounds in hundredths.
        const bool tenths = divisor == reading_text::TenthsDivisor;
        const auto shown = tenths ? reading_text::Tenths : reading_text::Hundredths;
        return Wrong(key, "is not a number from " + shown(Lowest) + " to " + shown(Highest),
                     problem);
    }
    raw = static_cast<std::int16_t>(scaled);
    return true;
}

bool TakeMaybeRaw(const Json& value, const std::string& key, std::optional<std::int16_t>& raw,
                  std::string& problem) {
    if (value.is_null()) {
        return true;
    }
    std::int16_t taken = 0;
    if (!TakeRaw(value, key, reading_text::HundredthsDivisor, taken, problem)) {
        return false;
    }
    raw = taken;
    return true;
}

// Unlike TakePlace and TakeValues, this refuses a null.
bool IsObjectWith(const Json& value, Keys keys, const std::string& key, std::string& problem) {
    if (!value.is_object()) {
        return Wrong(key, "is not an object", problem);
    }
    return HasKeys(value, keys, key + ".", problem);
}

// Always an object; a null inside it is a correction left as it was.
bool TakeWritten(const Json& record, ResultRecord& result, std::string& problem) {
    // commission_record always writes this object, so it is required even when neither correction
    // was written.
    const std::string key = "corrections_written";
    const Json& value = record[key];
    return IsObjectWith(value, CorrectionKeys, key, problem) &&
           TakeMaybeRaw(value[TemperatureKey], key + "." + TemperatureKey,
                        result.correctionsWritten.temperature, problem) &&
           TakeMaybeRaw(value[HumidityKey], key + "." + HumidityKey,
                        result.correctionsWritten.humidity, problem);
}

// Values of one kind read back from the unit, each into its register's
// member: the corrections, the measurements.
template <typename Values> struct Field {
    const char* key;
    int divisor;
    // Points at the int16 register field this key fills, so one loop serves both Corrections and
    // Measurements.
    std::int16_t Values::*member;
};
constexpr Field<Corrections> ReadCorrectionFields[] = {
    {TemperatureKey, reading_text::HundredthsDivisor, &Corrections::temperature},
    {HumidityKey, reading_text::HundredthsDivisor, &Corrections::humidity},
};
// Formaldehyde is in tenths, the other two in hundredths.
constexpr Field<Measurements> ReadingFields[] = {
    {TemperatureKey, reading_text::HundredthsDivisor, &Measurements::temperature},
    {HumidityKey, reading_text::HundredthsDivisor, &Measurements::humidity},
    {FormaldehydeKey, reading_text::TenthsDivisor, &Measurements::formaldehyde},
};

// An object with exactly these fields, or null.
template <typename Values, std::size_t Count>
bool TakeValues(const Json& record, const std::string& key, const Field<Values> (&fields)[Count],
                std::optional<Values>& taken, std::string& problem) {
    const Json& value = record[key];
    if (value.is_null()) {
        return true;
    }
    if (!value.is_object()) {
        return Wrong(key, "is neither an object nor null", problem);
    }
    // The key list is built from fields, so HasKeys checks exactly the names that are then read.
    std::vector<const char*> keys;
    for (const Field<Values>& field : fields) {
        keys.push_back(field.key);
    }
    if (!HasKeys(value, keys, key + ".", problem)) {
        return false;
    }
    // Zero-initialised and stored in taken only after every field has passed.
    Values values{};
    for (const Field<Values>& field : fields) {
        if (!TakeRaw(value[field.key], key + "." + field.key, field.divisor, values.*field.member,
                     problem)) {
            return false;
        }
    }
    taken = values;
    return true;
}

bool TakeWho(const Json& record, ResultRecord& result, std::string& problem) {
    // The plan-derived texts may be null for a unit no row names; operator, zorctl and port must
    // always be text.
    return TakeMaybeText(record, "name", result.name, problem) &&
           TakeMaybeText(record, "line", result.line, problem) &&
           TakeMaybeText(record, "location", result.location, problem) &&
           TakeText(record, "operator", result.operatorName, problem) &&
           TakeText(record, "zorctl", result.zorctlVersion, problem) &&
           TakeText(record, "port", result.port, problem);
}

bool TakeUnit(const Json& record, ResultRecord& result, std::string& problem) {
    // found and left are checked independently; a fail may have either one null.
    if (!TakeSerial(record, result, problem) ||
        !TakeMaybeText(record, "firmware", result.firmware, problem) ||
        !TakePlace(record, "found", result.found, problem) ||
        !TakePlace(record, "left", result.left, problem)) {
        return false;
    }
    // A pass is a unit that answers where it was left.
    return !result.passed || result.left ||
           Wrong("left", "is null for a pass (where the unit answers expected)", problem);
}

// TakeResult must run before TakeUnit, which reads result.passed to require left for a pass.
bool TakeRecord(const Json& record, ResultRecord& result, std::string& problem) {
    // A line of valid JSON that is no object, such as 5 or [], is refused here.
    if (!record.is_object()) {
        problem = "not a JSON object";
        return false;
    }
    return HasKeys(record, RecordKeys, "", problem) && TakeTime(record, result, problem) &&
           TakeResult(record, result, problem) && TakeWho(record, result, problem) &&
           TakeUnit(record, result, problem) && TakeWritten(record, result, problem) &&
           TakeValues(record, "corrections_read", ReadCorrectionFields, result.correctionsRead,
                      problem) &&
           TakeValues(record, "reading", ReadingFields, result.reading, problem);
}

// One line of the file; `ended`: whether its line end is there.
bool ParseLine(std::string_view line, bool ended, ResultRecord& result, std::string& problem) {
    // A line of only "\r" is a blank line of a CRLF file; otherwise a trailing "\r" is JSON
    // whitespace and parses.
    if (line.empty() || line == "\r") {
        problem = "an empty line, not a record";
        return false;
    }
    // allow_exceptions is false, so malformed JSON yields a discarded value instead of throwing.
    const Json record = Json::parse(line.begin(), line.end(), nullptr, false);
    if (record.is_discarded()) {
        problem = ended ? "not a JSON object"
                        : "an unfinished last line (no line end: cut short while written?)";
        return false;
    }
    return TakeRecord(record, result, problem);
}

} // namespace

std::optional<std::vector<ResultRecord>>
ParseResults(const std::string& text, const std::string& name, std::string& problem) {
    std::vector<ResultRecord> records;
    std::size_t number = 1;
    for (std::size_t start = 0; start < text.size(); ++number) {
        const std::size_t end = text.find(LineEnd, start);
        const bool ended = end != std::string::npos;
        const std::size_t stop = ended ? end : text.size();
        ResultRecord record;
        std::string what;
        if (!ParseLine(std::string_view(text).substr(start, stop - start), ended, record, what)) {
            problem = name + ":" + std::to_string(number) + ": " + what;
            return std::nullopt;
        }
        records.push_back(std::move(record));
        // Skips past the '\n'; for an unended last line stop is text.size(), so the loop ends.
        start = stop + 1;
    }
    return records;
}

std::optional<std::vector<ResultRecord>> ReadResults(const std::string& path,
                                                     std::string& problem) {
    // errno is cleared first so the message shows the cause fopen left, not an older one.
    errno = 0;
    // Binary mode does no newline translation, so a CRLF file keeps its '\r' for ParseLine.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        problem = "cannot read " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::string text;
    std::vector<char> chunk(ReadChunk);
    std::size_t got = 0;
    // fread returns 0 at end of file and on error alike; ferror below tells them apart.
    while ((got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) {
        text.append(chunk.data(), got);
    }
    const bool failed = std::ferror(file) != 0;
    // Saved before fclose, which may change errno.
    const int error = errno;
    std::fclose(file);
    if (failed) {
        problem = "cannot read " + path + ": " + std::strerror(error);
        return std::nullopt;
    }
    return ParseResults(text, path, problem);
}
