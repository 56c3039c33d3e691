#pragma once

#include "zorctl/serve/mqtt_payloads.h"
#include "zorctl/serve/serve_config.h"
#include "zorctl/serve/site.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

struct mosquitto;
struct mosquitto_message;

// serve's side of the broker (libmosquitto): the bridge's status (the will
// says offline), each unit's availability and state, Home Assistant's
// discovery configs. A thread of its own keeps the connection, and
// reconnects with a back-off of 1 s doubling to 30 s while polling goes on;
// on every connection it publishes the status, every availability and the
// discovery configs again. Publishes only while connected: what it would
// have said meanwhile is said again, current, on the next connection.
class MqttBridge : public SiteListener {
public:
    struct Unit {
        std::string name;
        double intervalSeconds = 10;
        std::optional<std::uint32_t> serial; // configured
    };

    static constexpr std::chrono::seconds FirstBackOff{1};
    static constexpr std::chrono::seconds LongestBackOff{30};

    MqttBridge(MqttSettings settings, std::vector<Unit> units);
    ~MqttBridge() override;
    MqttBridge(const MqttBridge&) = delete;
    MqttBridge& operator=(const MqttBridge&) = delete;

    // Makes the client and starts its thread; false with the reason when
    // the library refuses the settings (the broker need not be up).
    bool Start(std::string& problem);
    // Publishes offline for every unit and the bridge, waits for the broker
    // to take them (within `budget`), disconnects and ends the thread.
    void Stop(std::chrono::milliseconds budget);

    void Identified(std::size_t unit, std::uint32_t serial, std::uint16_t firmware,
                    const std::string& identity) override;
    void Available(std::size_t unit, bool online) override;
    void Read(std::size_t unit, const UnitReading& reading, std::uint8_t address) override;

private:
    struct UnitState {
        Unit config;
        bool online = false;
        std::optional<mqtt_payloads::DiscoveredUnit> discovered;
        std::optional<mqtt_payloads::DiscoveredUnit> published; // its configs on the broker
    };

    static void OnConnect(mosquitto* client, void* self, int code);
    static void OnDisconnect(mosquitto* client, void* self, int code);
    static void OnMessage(mosquitto* client, void* self, const mosquitto_message* message);
    static void OnPublish(mosquitto* client, void* self, int id);

    void Run();
    bool WaitBackOff(std::chrono::seconds wait);
    void Down(const std::string& why);
    // Under the lock, connected only.
    void PublishAll();
    void PublishDiscovery(UnitState& unit, bool always);
    int Publish(const std::string& topic, const std::string& payload, int qos, bool retain);

    MqttSettings settings;
    mosquitto* client = nullptr;
    std::thread thread;

    std::mutex lock;
    std::condition_variable wake;
    std::vector<UnitState> units;
    bool connected = false;
    bool everConnected = false;
    bool downTold = false;
    bool stopping = false; // no more publishes but the last words
    bool quit = false;
    std::chrono::steady_clock::time_point quitBy;
    std::set<int> unacknowledged; // the last words not yet taken by the broker
};
