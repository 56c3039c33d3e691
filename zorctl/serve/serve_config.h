#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What `zorctl serve CONFIG` serves, read from its TOML file and checked
// whole before any port is opened (README, "zorctl serve").
struct ServeUnit {
    std::string name;                    // [A-Za-z0-9_-]{1,64}, unique over the file
    std::uint8_t address = 1;            // 1..247, unique on its line
    std::optional<std::uint32_t> serial; // a unit reporting another serial is not this unit
};

struct ServeLine {
    std::string port;
    std::uint8_t baudIndex = 4;   // 19200
    std::uint8_t parityIndex = 2; // even
    double intervalSeconds = 10;
    std::vector<ServeUnit> units;
};

struct MqttSettings {
    std::string broker; // as written: mqtt://HOST:PORT or mqtts://HOST:PORT
    std::string host;
    int port = 1883;
    bool tls = false;
    std::string prefix = "zor";
    std::string clientId;
    bool homeAssistant = false;
    std::optional<std::string> username;
    std::optional<std::string> password; // read from password_file
    std::string caFile;
};

struct PrometheusSettings {
    std::string host = "127.0.0.1";
    int port = 9850;
    std::string listen = "127.0.0.1:9850";
};

struct ServeConfig {
    std::optional<MqttSettings> mqtt;
    std::optional<PrometheusSettings> prometheus;
    std::vector<ServeLine> lines;
};

// The config, or none with the one line that says why in `problem`
// ("FILE:LINE:COLUMN: what", or "FILE: what" where no place applies).
// `hostName` makes the default client id ("zorctl-" + it).
std::optional<ServeConfig> LoadServeConfig(const std::string& path, const std::string& hostName,
                                           std::string& problem);
// The same from text already read (`path` only names it in the problem).
std::optional<ServeConfig> ParseServeConfig(const std::string& text, const std::string& path,
                                            const std::string& hostName, std::string& problem);
