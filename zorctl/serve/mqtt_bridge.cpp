/*
 * Bridges the pollers' events to an MQTT broker through libmosquitto. Start sets up the client,
 * its will, credentials and TLS, then starts Run, which connects, drives the network loop and
 * reconnects with a doubling back-off. The pollers call Identified, Available and Read, while the
 * library's callbacks run on Run's thread; all of them share the unit states and connection flags
 * under one lock and publish only while connected and not stopping. On connect, the bridge status,
 * every availability and the discovery configs are published retained. Stop publishes retained
 * offline messages and lets Run wait, up to its budget, for their acknowledgements.
 */
#include "zorctl/serve/mqtt_bridge.h"

#include "zorctl/serve/serve_report.h"

#include <mosquitto.h>

#include <algorithm>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int KeepAliveSeconds = 30;
// Between cycles the process sleeps: connected, the loop wakes for the
// broker's bytes, a publish from a poller (libmosquitto wakes it), or every
// 10 s for the keep-alive; connecting, it looks for a stop every 100 ms.
constexpr int ConnectedWaitMs = 10000;
constexpr int ConnectingWaitMs = 100;
constexpr int AtLeastOnce = 1;
constexpr int AtMostOnce = 0;
constexpr const char* SystemCertificates = "/etc/ssl/certs";

// libmosquitto is set up once per process and never torn down: its
// clean-up would race a second bridge (tests make several).
void InitLibrary() {
    // A function-local static is initialised only once, even with several threads.
    static const int done = mosquitto_lib_init();
    (void)done;
}

std::string Why(int code) {
    // With this code the reason is in errno.
    if (code == MOSQ_ERR_ERRNO) {
        return std::strerror(errno);
    }
    return mosquitto_strerror(code);
}

} // namespace

MqttBridge::MqttBridge(MqttSettings settings, std::vector<Unit> configured)
    : settings(std::move(settings)) {
    for (Unit& unit : configured) {
        UnitState state;
        state.config = std::move(unit);
        // The model is ZOR and the firmware stays unset until the unit answers.
        if (state.config.serial) {
            // A configured serial is known before the unit answers.
            state.discovered = mqtt_payloads::DiscoveredUnit{
                state.config.name, *state.config.serial, std::nullopt, "ZOR"};
        }
        units.push_back(std::move(state));
    }
}

MqttBridge::~MqttBridge() {
    if (thread.joinable()) {
        // With a zero budget, Run leaves without waiting for acknowledgements.
        Stop(0ms);
    }
    if (client != nullptr) {
        // The client is destroyed only after Run's thread has ended.
        mosquitto_destroy(client);
    }
}

bool MqttBridge::Start(std::string& problem) {
    InitLibrary();
    // Clean session, with this object as the user data that the static callbacks cast back.
    client = mosquitto_new(settings.clientId.c_str(), true, this);
    if (client == nullptr) {
        problem = "the MQTT client could not be made: " + Why(MOSQ_ERR_ERRNO);
        return false;
    }
    // The pollers publish from their own threads while Run drives the loop.
    mosquitto_threaded_set(client, true);
    mosquitto_connect_callback_set(client, OnConnect);
    mosquitto_disconnect_callback_set(client, OnDisconnect);
    mosquitto_message_callback_set(client, OnMessage);
    mosquitto_publish_callback_set(client, OnPublish);
    const std::string status = mqtt_payloads::BridgeStatusTopic(settings.prefix, settings.clientId);
    // If the connection ends without a DISCONNECT, the broker publishes this retained Offline to
    // the bridge's status topic.
    int code = mosquitto_will_set(client, status.c_str(),
                                  static_cast<int>(std::strlen(mqtt_payloads::Offline)),
                                  mqtt_payloads::Offline, AtLeastOnce, true);
    if (code == MOSQ_ERR_SUCCESS && settings.username) {
        code = mosquitto_username_pw_set(client, settings.username->c_str(),
                                         settings.password ? settings.password->c_str() : nullptr);
    }
    if (code == MOSQ_ERR_SUCCESS && settings.tls) {
        // A CA file is used when one is given; otherwise the system's certificate directory is
        // used.
        code = mosquitto_tls_set(
            client, settings.caFile.empty() ? nullptr : settings.caFile.c_str(),
            settings.caFile.empty() ? SystemCertificates : nullptr, nullptr, nullptr, nullptr);
    }
    if (code != MOSQ_ERR_SUCCESS) {
        problem = "the MQTT client refused the settings of " + settings.broker + ": " + Why(code);
        return false;
    }
    thread = std::thread([this] { Run(); });
    return true;
}

// Only the first call acts. While connected, it publishes a retained Offline for every unit and
// for the bridge and keeps their message ids. It then sets the deadline, wakes a waiting back-off
// and joins Run.
void MqttBridge::Stop(std::chrono::milliseconds budget) {
    {
        std::lock_guard<std::mutex> hold(lock);
        if (stopping) {
            return;
        }
        stopping = true;
        if (connected) {
            for (UnitState& unit : units) {
                const int id =
                    Publish(mqtt_payloads::AvailabilityTopic(settings.prefix, unit.config.name),
                            mqtt_payloads::Offline, AtLeastOnce, true);
                // Publish gives 0 when the library refused, and then there is nothing to wait for.
                if (id > 0) {
                    unacknowledged.insert(id);
                }
            }
            const int id =
                Publish(mqtt_payloads::BridgeStatusTopic(settings.prefix, settings.clientId),
                        mqtt_payloads::Offline, AtLeastOnce, true);
            if (id > 0) {
                unacknowledged.insert(id);
            }
        }
        quit = true;
        quitBy = Clock::now() + budget;
    }
    wake.notify_all();
    if (thread.joinable()) {
        thread.join();
    }
}

void MqttBridge::Run() {
    auto backOff = std::chrono::seconds(FirstBackOff);
    bool first = true;
    bool socket = false;
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(lock);
            // Run leaves once quitting and there is no socket, no connection, nothing left
            // unacknowledged, or the deadline has passed.
            if (quit &&
                (!socket || !connected || unacknowledged.empty() || Clock::now() >= quitBy)) {
                break;
            }
        }
        if (!socket) {
            // The first try connects with the settings; later tries reconnect with the same
            // settings.
            const int code = first ? mosquitto_connect_async(client, settings.host.c_str(),
                                                             settings.port, KeepAliveSeconds)
                                   : mosquitto_reconnect_async(client);
            // A pending connection is carried on by the loop.
            if (code != MOSQ_ERR_SUCCESS && code != MOSQ_ERR_CONN_PENDING) {
                Down(Why(code));
                if (!WaitBackOff(backOff)) {
                    break;
                }
                // The wait doubles up to LongestBackOff: starting from 1 s with a 30 s ceiling,
                // the waits are 1, 2, 4, 8, 16, then 30 s.
                backOff = std::min(backOff * 2, std::chrono::seconds(LongestBackOff));
                continue;
            }
            first = false;
            socket = true;
        }
        bool up = false;
        {
            std::lock_guard<std::mutex> hold(lock);
            // connected is read under the lock because the callbacks change it.
            up = connected;
        }
        const int code = mosquitto_loop(client, up ? ConnectedWaitMs : ConnectingWaitMs, 1);
        if (code == MOSQ_ERR_SUCCESS) {
            std::lock_guard<std::mutex> hold(lock);
            if (connected) {
                // Reset only once the broker has accepted the connection, not when a socket is
                // merely open.
                backOff = FirstBackOff;
            }
            continue;
        }
        // A failed loop drops the socket, and the next pass reconnects after the back-off.
        socket = false;
        {
            std::lock_guard<std::mutex> hold(lock);
            connected = false;
        }
        Down(Why(code));
        if (!WaitBackOff(backOff)) {
            break;
        }
        backOff = std::min(backOff * 2, std::chrono::seconds(LongestBackOff));
    }
    if (socket) {
        mosquitto_disconnect(client);
        // The DISCONNECT goes out: the broker drops the will.
        for (int i = 0; i < 3 && mosquitto_loop(client, 10, 1) == MOSQ_ERR_SUCCESS; ++i) {
        }
    }
}

bool MqttBridge::WaitBackOff(std::chrono::seconds wait) {
    // The wait ends early when Stop raises quit, and then the result is false.
    std::unique_lock<std::mutex> hold(lock);
    wake.wait_for(hold, wait, [this] { return quit; });
    return !quit;
}

void MqttBridge::Down(const std::string& why) {
    std::lock_guard<std::mutex> hold(lock);
    // Reports once per outage, and a successful connect sets downTold back; nothing is reported
    // while quitting.
    if (quit || downTold) {
        return;
    }
    downTold = true;
    serve_report::Say("broker " + settings.broker + (everConnected ? " lost" : " not reachable") +
                      " (" + why + "); trying again, 1 s doubling to 30 s apart; polling goes on");
}

// Called from mosquitto_loop on Run's thread, which does not hold the lock during the loop.
void MqttBridge::OnConnect(mosquitto* client, void* self, int code) {
    auto& bridge = *static_cast<MqttBridge*>(self);
    std::lock_guard<std::mutex> hold(bridge.lock);
    // A refused connection is reported once per outage, like Down.
    if (code != 0) {
        if (!bridge.downTold) {
            bridge.downTold = true;
            serve_report::Say("broker " + bridge.settings.broker + " refused the connection (" +
                              mosquitto_connack_string(code) +
                              "); trying again, 1 s doubling to 30 s apart; polling goes on");
        }
        return;
    }
    bridge.connected = true;
    bridge.everConnected = true;
    bridge.downTold = false;
    serve_report::Say("broker " + bridge.settings.broker + " connected as " +
                      bridge.settings.clientId);
    if (bridge.settings.homeAssistant) {
        mosquitto_subscribe(client, nullptr, mqtt_payloads::HomeAssistantStatus, AtLeastOnce);
    }
    // While stopping, no Online is published after Stop's Offline messages.
    if (!bridge.stopping) {
        bridge.PublishAll();
    }
}

void MqttBridge::OnDisconnect(mosquitto*, void* self, int) {
    auto& bridge = *static_cast<MqttBridge*>(self);
    std::lock_guard<std::mutex> hold(bridge.lock);
    bridge.connected = false;
}

void MqttBridge::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto& bridge = *static_cast<MqttBridge*>(self);
    if (message->topic == nullptr ||
        std::strcmp(message->topic, mqtt_payloads::HomeAssistantStatus) != 0) {
        return;
    }
    // A negative length is taken as an empty payload.
    const std::string payload(static_cast<const char*>(message->payload),
                              static_cast<std::size_t>(std::max(message->payloadlen, 0)));
    if (payload != mqtt_payloads::Online) {
        return;
    }
    // Home Assistant started again: it forgets what was not retained, and
    // asks for the configs by saying so.
    std::lock_guard<std::mutex> hold(bridge.lock);
    if (!bridge.connected || bridge.stopping) {
        return;
    }
    // The configs are sent again even when unchanged.
    for (UnitState& unit : bridge.units) {
        bridge.PublishDiscovery(unit, true);
    }
}

void MqttBridge::OnPublish(mosquitto*, void* self, int id) {
    auto& bridge = *static_cast<MqttBridge*>(self);
    {
        std::lock_guard<std::mutex> hold(bridge.lock);
        // Once the set is empty, Run's next check lets it leave.
        bridge.unacknowledged.erase(id);
    }
    bridge.wake.notify_all();
}

// Runs under the lock, from OnConnect.
void MqttBridge::PublishAll() {
    Publish(mqtt_payloads::BridgeStatusTopic(settings.prefix, settings.clientId),
            mqtt_payloads::Online, AtLeastOnce, true);
    for (UnitState& unit : units) {
        Publish(mqtt_payloads::AvailabilityTopic(settings.prefix, unit.config.name),
                unit.online ? mqtt_payloads::Online : mqtt_payloads::Offline, AtLeastOnce, true);
    }
    for (UnitState& unit : units) {
        PublishDiscovery(unit, true);
    }
}

// A unit's configs when its serial is known; those of a serial it no longer
// has are taken back, so that Home Assistant keeps no device that shows
// another unit's readings.
void MqttBridge::PublishDiscovery(UnitState& unit, bool always) {
    if (!settings.homeAssistant || !unit.discovered) {
        return;
    }
    const mqtt_payloads::DiscoveredUnit& now = *unit.discovered;
    // When always is set, the configs are sent again even if unchanged; otherwise only a change in
    // serial, firmware or model sends them.
    const bool same = unit.published && unit.published->serial == now.serial &&
                      unit.published->firmware == now.firmware &&
                      unit.published->model == now.model;
    if (same && !always) {
        return;
    }
    if (unit.published && unit.published->serial != now.serial) {
        for (const mqtt_payloads::Retained& removal :
             mqtt_payloads::DiscoveryRemovals(unit.published->serial)) {
            Publish(removal.topic, removal.payload, AtLeastOnce, true);
        }
    }
    for (const mqtt_payloads::Retained& config : mqtt_payloads::DiscoveryConfigs(
             now, settings.prefix, settings.clientId, unit.config.intervalSeconds)) {
        Publish(config.topic, config.payload, AtLeastOnce, true);
    }
    // Remembered so the next change can be detected.
    unit.published = now;
}

int MqttBridge::Publish(const std::string& topic, const std::string& payload, int qos,
                        bool retain) {
    int id = 0;
    const int code = mosquitto_publish(client, &id, topic.c_str(), static_cast<int>(payload.size()),
                                       payload.data(), qos, retain);
    // Returns the message id, or 0 when the library refused.
    return code == MOSQ_ERR_SUCCESS ? id : 0;
}

void MqttBridge::Identified(std::size_t index, std::uint32_t serial, std::uint16_t firmware,
                            const std::string& identity) {
    // Called from a poller thread; the discovered unit is kept even while disconnected, so the
    // next connect publishes it.
    std::lock_guard<std::mutex> hold(lock);
    UnitState& unit = units.at(index);
    unit.discovered = mqtt_payloads::DiscoveredUnit{unit.config.name, serial, firmware, identity};
    if (connected && !stopping) {
        PublishDiscovery(unit, false);
    }
}

void MqttBridge::Available(std::size_t index, bool online) {
    std::lock_guard<std::mutex> hold(lock);
    UnitState& unit = units.at(index);
    // Kept for PublishAll on the next connect.
    unit.online = online;
    if (connected && !stopping) {
        Publish(mqtt_payloads::AvailabilityTopic(settings.prefix, unit.config.name),
                online ? mqtt_payloads::Online : mqtt_payloads::Offline, AtLeastOnce, true);
    }
}

void MqttBridge::Read(std::size_t index, const UnitReading& reading, std::uint8_t address) {
    std::lock_guard<std::mutex> hold(lock);
    // QoS 0 and not retained, so a state dropped while disconnected is never sent later.
    if (connected && !stopping) {
        Publish(mqtt_payloads::StateTopic(settings.prefix, units.at(index).config.name),
                mqtt_payloads::StatePayload(reading, address), AtMostOnce, false);
    }
}
