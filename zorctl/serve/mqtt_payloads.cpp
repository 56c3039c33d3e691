/*
 * Builds the MQTT topic names and JSON payloads as plain strings, with no broker involved: the
 * bridge status, availability and state topics under a prefix, one state document per reading, and
 * the Home Assistant discovery configs. Both discovery functions walk the same three-entry
 * Quantities table, so the removals for a serial land on exactly the topics its configs used.
 * Ordered JSON keeps each object's keys in the order they are set.
 */
#include "zorctl/serve/mqtt_payloads.h"

#include "zorctl/output/reading_text.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

using Json = nlohmann::ordered_json;

// UtcTime splits milliseconds since the epoch into whole seconds and a millisecond remainder.
constexpr long long MillisPerSecond = 1000;
// expire_after spans this many polling intervals.
constexpr int ExpiryIntervals = 3;
// std::tm counts years from 1900.
constexpr int TmYearBase = 1900;

// One sensor of a unit. Its key names the field in the state payload, the value_template lookup
// and the last word of the config topic, so these three always agree.
struct Quantity {
    const char* key;   // in the state payload, and the topic's last word
    const char* title; // the sensor's name in Home Assistant
    const char* unit;
    const char* deviceClass; // null: none
};

// The order here sets the order of the configs and of the removals.
constexpr Quantity Quantities[] = {
    {"temperature", "Temperature", "\u00B0C", "temperature"},
    {"humidity", "Humidity", "%", "humidity"},
    {"formaldehyde", "Formaldehyde", "ppb", nullptr},
};

// Serial 65538 with "humidity" gives "zor_65538_humidity". It serves as unique_id and as part of
// the config topic, and it rests on the serial alone, so renaming a unit keeps the same entities.
std::string ObjectId(std::uint32_t serial, const char* quantity) {
    return "zor_" + std::to_string(serial) + "_" + quantity;
}

// Discovery always uses the fixed "homeassistant" prefix, not the configured one.
std::string ConfigTopic(std::uint32_t serial, const char* quantity) {
    return "homeassistant/sensor/" + ObjectId(serial, quantity) + "/config";
}

} // namespace

namespace mqtt_payloads {

// With prefix "zor" and client id "zorctl-gw" this gives "zor/bridge/zorctl-gw/status".
std::string BridgeStatusTopic(const std::string& prefix, const std::string& clientId) {
    return prefix + "/bridge/" + clientId + "/status";
}

std::string AvailabilityTopic(const std::string& prefix, const std::string& name) {
    return prefix + "/" + name + "/availability";
}

std::string StateTopic(const std::string& prefix, const std::string& name) {
    return prefix + "/" + name + "/state";
}

std::string UtcTime(std::chrono::system_clock::time_point time) {
    const long long millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    long long seconds = millis / MillisPerSecond;
    long long rest = millis % MillisPerSecond;
    // Integer division truncates toward zero, so -1500 ms first gives -1 s and -500 ms. Borrowing
    // one second turns that into -2 s and 500 ms, which formats correctly.
    if (rest < 0) {
        rest += MillisPerSecond;
        --seconds;
    }
    const std::time_t whole = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&whole, &utc);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03lldZ",
                  utc.tm_year + TmYearBase, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                  utc.tm_sec, rest);
    return text;
}

// Temperature and humidity are scaled as hundredths and formaldehyde as tenths, then written as
// JSON numbers. The keys must match Quantity::key, because the discovery value_template reads
// them.
std::string StatePayload(const UnitReading& reading, std::uint8_t address) {
    Json state;
    state["time"] = UtcTime(reading.time);
    state["temperature"] =
        reading_text::AsNumber(reading_text::Hundredths(reading.values.temperature));
    state["humidity"] = reading_text::AsNumber(reading_text::Hundredths(reading.values.humidity));
    state["formaldehyde"] =
        reading_text::AsNumber(reading_text::Tenths(reading.values.formaldehyde));
    state["serial"] = reading.serial;
    state["address"] = address;
    return state.dump();
}

// Builds one retained config per quantity. All three configs share one device block, keyed by the
// serial, and read the unit's single state topic.
std::vector<Retained> DiscoveryConfigs(const DiscoveredUnit& unit, const std::string& prefix,
                                       const std::string& clientId, double intervalSeconds) {
    std::vector<Retained> configs;
    const std::string identifier = "zor_" + std::to_string(unit.serial);
    Json device;
    device["identifiers"] = Json::array({identifier});
    device["name"] = unit.name;
    device["manufacturer"] = "ZOR";
    device["model"] = unit.model;
    if (unit.firmware) {
        device["sw_version"] = reading_text::Firmware(*unit.firmware);
    }
    device["serial_number"] = std::to_string(unit.serial);
    // A 10 s interval gives ceil(30.0) = 30, and 2.5 s gives ceil(7.5) = 8. Rounding up keeps the
    // expiry at three intervals or more.
    const long long expiry = static_cast<long long>(std::ceil(ExpiryIntervals * intervalSeconds));
    for (const Quantity& quantity : Quantities) {
        Json config;
        config["name"] = quantity.title;
        config["unique_id"] = ObjectId(unit.serial, quantity.key);
        config["object_id"] = unit.name + "_" + quantity.key;
        config["device"] = device;
        config["state_topic"] = StateTopic(prefix, unit.name);
        config["value_template"] = std::string("{{ value_json.") + quantity.key + " }}";
        config["unit_of_measurement"] = quantity.unit;
        if (quantity.deviceClass != nullptr) {
            config["device_class"] = quantity.deviceClass;
        }
        config["state_class"] = "measurement";
        // With availability_mode "all", a sensor counts as available only while both the bridge
        // status and the unit's own availability say so.
        config["availability"] =
            Json::array({Json{{"topic", BridgeStatusTopic(prefix, clientId)}},
                         Json{{"topic", AvailabilityTopic(prefix, unit.name)}}});
        config["availability_mode"] = "all";
        config["expire_after"] = expiry;
        configs.push_back({ConfigTopic(unit.serial, quantity.key), config.dump()});
    }
    return configs;
}

// Only the serial is needed, because the config topics carry no unit name. An empty retained
// payload removes the retained message.
std::vector<Retained> DiscoveryRemovals(std::uint32_t serial) {
    std::vector<Retained> removals;
    for (const Quantity& quantity : Quantities) {
        removals.push_back({ConfigTopic(serial, quantity.key), ""});
    }
    return removals;
}

} // namespace mqtt_payloads
