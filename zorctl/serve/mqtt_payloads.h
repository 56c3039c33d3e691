#pragma once

#include "zorctl/serve/site.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The topics and payloads of `zorctl serve` on MQTT (README, "zorctl serve"):
// the bridge's status, each unit's availability and state, and the Home
// Assistant discovery configs. Pure text, no broker.
namespace mqtt_payloads {

inline constexpr const char* Online = "online";
inline constexpr const char* Offline = "offline";
inline constexpr const char* HomeAssistantStatus = "homeassistant/status";

std::string BridgeStatusTopic(const std::string& prefix, const std::string& clientId);
std::string AvailabilityTopic(const std::string& prefix, const std::string& name);
std::string StateTopic(const std::string& prefix, const std::string& name);

// "2026-12-13T10:00:00.123Z".
std::string UtcTime(std::chrono::system_clock::time_point time);

// {"time":...,"temperature":22.15,"humidity":45.2,"formaldehyde":35.0,"serial":65538,"address":1}
std::string StatePayload(const UnitReading& reading, std::uint8_t address);

// What Home Assistant's discovery needs to know of a unit.
struct DiscoveredUnit {
    std::string name;
    std::uint32_t serial = 0;
    std::optional<std::uint16_t> firmware;
    std::string model;
};

struct Retained {
    std::string topic;
    std::string payload; // empty: the retained message is removed
};

// The three sensors' configs (temperature, humidity, formaldehyde) at
// homeassistant/sensor/zor_SERIAL_QUANTITY/config; `intervalSeconds` sets
// expire_after (three intervals).
std::vector<Retained> DiscoveryConfigs(const DiscoveredUnit& unit, const std::string& prefix,
                                       const std::string& clientId, double intervalSeconds);
// The same topics with empty payloads: the sensors of a serial no longer there.
std::vector<Retained> DiscoveryRemovals(std::uint32_t serial);

} // namespace mqtt_payloads
