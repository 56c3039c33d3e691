/*
 * Turns the serve TOML config into a ServeConfig and stops at the first problem. Each section has
 * its own Take function: it first rejects unknown keys, then reads typed values through
 * TakeString, TakeBool or TakeInteger, then checks ranges and the rules between keys. Every
 * failure goes through one shared Check, which keeps only the first message and prefixes it with
 * path:line:column when toml++ gives a place. Unit names must be unique across the whole file,
 * addresses within a line, and ports across lines. Relative password and CA paths are resolved
 * beside the config file.
 */
#include "zorctl/serve/serve_config.h"

#include "zorctl/link/line_names.h"
#include "zorctl/link/option_values.h"

#include <toml++/toml.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

// These are the ports used when the broker URL names none, chosen by its scheme.
constexpr int DefaultMqttPort = 1883;
constexpr int DefaultMqttsPort = 8883;
constexpr int HighestTcpPort = 65535;
constexpr const char* MqttScheme = "mqtt://";
constexpr const char* MqttsScheme = "mqtts://";
constexpr const char* DefaultPrefix = "zor";

// The first problem found, with its place in the file where it has one.
class Check {
public:
    explicit Check(std::string path) : path(std::move(path)) {}

    // Only the first failure is kept; later calls leave the message as it is. It always returns
    // false, so callers can write return check.Fail(...). A line of 0 means a default
    // source_region with no place, so only the path is prefixed.
    bool Fail(const toml::source_region& where, const std::string& what) {
        if (problem.empty()) {
            if (where.begin.line > 0) {
                problem = path + ":" + std::to_string(where.begin.line) + ":" +
                          std::to_string(where.begin.column) + ": " + what;
            } else {
                problem = path + ": " + what;
            }
        }
        return false;
    }
    // For problems of the whole file, which have no place.
    bool Fail(const std::string& what) { return Fail(toml::source_region{}, what); }
    bool Failed() const { return !problem.empty(); }
    const std::string& Problem() const { return problem; }

private:
    std::string path;
    std::string problem;
};

// Gives the noun phrase for messages such as "baud must be an integer, not a string". The default
// case covers the date and time kinds.
const char* TypeName(const toml::node& node) {
    switch (node.type()) {
    case toml::node_type::table:
        return "a table";
    case toml::node_type::array:
        return "an array";
    case toml::node_type::string:
        return "a string";
    case toml::node_type::integer:
        return "an integer";
    case toml::node_type::floating_point:
        return "a number";
    case toml::node_type::boolean:
        return "true or false";
    default:
        return "a date or time";
    }
}

// Every key of `table` must be one of `known`; `where` names the table.
bool OnlyKnownKeys(Check& check, const toml::table& table, const std::set<std::string>& known,
                   const std::string& where) {
    // Fails at the first unknown key and lists the known keys in std::set order, for example
    // "(known: address, name, serial)".
    for (const auto& [key, value] : table) {
        if (known.count(std::string(key.str())) == 0) {
            std::string list;
            for (const std::string& name : known) {
                list += (list.empty() ? "" : ", ") + name;
            }
            return check.Fail(key.source(), "unknown key \"" + std::string(key.str()) + "\" in " +
                                                where + " (known: " + list + ")");
        }
    }
    return true;
}

bool WrongType(Check& check, const toml::node& node, const std::string& key,
               const std::string& expected) {
    return check.Fail(node.source(), key + " must be " + expected + ", not " + TypeName(node));
}

// A missing key succeeds and leaves target untouched, so the caller's default stays. Only a value
// of the wrong type fails.
bool TakeString(Check& check, const toml::table& table, const char* key,
                std::optional<std::string>& target) {
    const toml::node* node = table.get(key);
    if (node == nullptr) {
        return true;
    }
    if (!node->is_string()) {
        return WrongType(check, *node, key, "a string");
    }
    target = node->as_string()->get();
    return true;
}

// Writes straight into the setting, so mqtt.homeAssistant keeps its default when the key is
// absent.
bool TakeBool(Check& check, const toml::table& table, const char* key, bool& target) {
    const toml::node* node = table.get(key);
    if (node == nullptr) {
        return true;
    }
    if (!node->is_boolean()) {
        return WrongType(check, *node, key, "true or false");
    }
    target = node->as_boolean()->get();
    return true;
}

bool TakeInteger(Check& check, const toml::table& table, const char* key,
                 std::optional<std::int64_t>& target) {
    const toml::node* node = table.get(key);
    if (node == nullptr) {
        return true;
    }
    if (!node->is_integer()) {
        return WrongType(check, *node, key, "an integer");
    }
    target = node->as_integer()->get();
    return true;
}

// Points a message at the key's value, or at the whole table when the key is missing.
toml::source_region Where(const toml::table& table, const char* key) {
    const toml::node* node = table.get(key);
    return node != nullptr ? node->source() : table.source();
}

// Allowing at most five digits and no sign keeps stoi from overflowing. "1883" gives 1883, while
// "0" and "65536" fail the range check.
std::optional<int> PortNumber(const std::string& text) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != text.npos) {
        return std::nullopt;
    }
    const int port = std::stoi(text);
    return port >= 1 && port <= HighestTcpPort ? std::optional<int>(port) : std::nullopt;
}

// "HOST:PORT" (the host may be "[::1]"); false when it is no such thing.
bool SplitHostPort(const std::string& text, std::string& host, std::optional<int>& port) {
    std::string rest = text;
    // A bracketed host, for IPv6: "[::1]:1883" gives host "::1" and port 1883, "[::1]" gives no
    // port, and "[::1]x" or "[]" fails.
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string::npos) {
            return false;
        }
        host = rest.substr(1, close - 1);
        rest = rest.substr(close + 1);
        if (rest.empty()) {
            port.reset();
            return !host.empty();
        }
        if (rest.front() != ':') {
            return false;
        }
        port = PortNumber(rest.substr(1));
        return !host.empty() && port.has_value();
    }
    // The text is split at its last colon. "broker.local:1883" gives "broker.local" and 1883,
    // while "a:b:1" fails because the host "a:b" still holds a colon.
    const std::size_t colon = rest.rfind(':');
    if (colon == std::string::npos) {
        host = rest;
        port.reset();
        // Without a colon the whole text is the host and there is no port. A slash is refused, so
        // "host/x" fails.
        return !host.empty() && host.find('/') == std::string::npos;
    }
    host = rest.substr(0, colon);
    port = PortNumber(rest.substr(colon + 1));
    return !host.empty() && port.has_value() && host.find_first_of("/:") == std::string::npos;
}

// Only the first line is read, so a password file ending in a newline gives the password without
// it, and a trailing CR from CRLF is dropped. An empty file succeeds with an empty line, because
// getline then sets failbit, not badbit.
bool ReadFirstLine(const std::string& path, std::string& line, std::string& why) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        why = std::strerror(errno);
        return false;
    }
    std::getline(file, line);
    if (file.bad()) {
        why = "read failed";
        return false;
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return true;
}

// Only checks that the file opens; its content is not examined here.
bool Readable(const std::string& path, std::string& why) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        why = std::strerror(errno);
        return false;
    }
    return true;
}

// A relative path in the file is taken from the file's own folder, as a
// service's working folder is seldom the config's.
std::string Beside(const std::string& configPath, const std::string& path) {
    // Empty and absolute paths pass unchanged. With config "/etc/zor/serve.toml", "pass" becomes
    // "/etc/zor/pass". A config path with no slash leaves "pass" relative to the working folder.
    if (path.empty() || path.front() == '/') {
        return path;
    }
    const std::size_t slash = configPath.rfind('/');
    return slash == std::string::npos ? path : configPath.substr(0, slash + 1) + path;
}

bool TakeMqtt(Check& check, const toml::table& table, const std::string& hostName,
              const std::string& configPath, MqttSettings& mqtt) {
    if (!OnlyKnownKeys(check, table,
                       {"broker", "prefix", "client_id", "home_assistant", "username",
                        "password_file", "ca_file"},
                       "[mqtt]")) {
        return false;
    }
    std::optional<std::string> broker, prefix, clientId, username, passwordFile, caFile;
    if (!TakeString(check, table, "broker", broker) ||
        !TakeString(check, table, "prefix", prefix) ||
        !TakeString(check, table, "client_id", clientId) ||
        !TakeBool(check, table, "home_assistant", mqtt.homeAssistant) ||
        !TakeString(check, table, "username", username) ||
        !TakeString(check, table, "password_file", passwordFile) ||
        !TakeString(check, table, "ca_file", caFile)) {
        return false;
    }
    if (!broker) {
        return check.Fail(table.source(), "[mqtt] needs broker = \"mqtt://HOST:PORT\"");
    }
    mqtt.broker = *broker;
    std::string rest;
    if (broker->rfind(MqttScheme, 0) == 0) {
        rest = broker->substr(std::strlen(MqttScheme));
    } else if (broker->rfind(MqttsScheme, 0) == 0) {
        rest = broker->substr(std::strlen(MqttsScheme));
        mqtt.tls = true;
    }
    std::optional<int> port;
    if (rest.empty() || !SplitHostPort(rest, mqtt.host, port)) {
        return check.Fail(Where(table, "broker"),
                          "broker \"" + *broker +
                              "\" is no mqtt://HOST:PORT or mqtts://HOST:PORT (port 1..65535)");
    }
    mqtt.port = port.value_or(mqtt.tls ? DefaultMqttsPort : DefaultMqttPort);
    mqtt.prefix = prefix.value_or(DefaultPrefix);
    // The prefix may have several levels, such as "home/zor", because it is joined to the rest of
    // a topic with "/". Wildcards and slashes at either end are refused.
    if (mqtt.prefix.empty() || mqtt.prefix.find_first_of("+#") != std::string::npos ||
        mqtt.prefix.front() == '/' || mqtt.prefix.back() == '/') {
        return check.Fail(Where(table, "prefix"),
                          "prefix \"" + mqtt.prefix +
                              "\" must be a topic level or levels: not empty, no + or #, no / at "
                              "either end");
    }
    // The client id becomes one level of the bridge status topic, so it must be non-empty and free
    // of "/" and wildcards.
    mqtt.clientId = clientId.value_or("zorctl-" + hostName);
    if (mqtt.clientId.empty() || mqtt.clientId.find_first_of("+#/") != std::string::npos) {
        return check.Fail(Where(table, "client_id"), "client_id \"" + mqtt.clientId +
                                                         "\" must be non-empty, without +, # or /");
    }
    mqtt.username = username;
    // The password is read from its file here, at load time, so a missing file fails before any
    // port is opened.
    if (passwordFile) {
        if (!username) {
            return check.Fail(Where(table, "password_file"),
                              "password_file needs username (MQTT sends no password alone)");
        }
        std::string password, why;
        if (!ReadFirstLine(Beside(configPath, *passwordFile), password, why)) {
            return check.Fail(Where(table, "password_file"),
                              "password_file \"" + *passwordFile + "\" cannot be read: " + why);
        }
        mqtt.password = password;
    }
    if (caFile) {
        if (!mqtt.tls) {
            return check.Fail(Where(table, "ca_file"),
                              "ca_file is for an mqtts:// broker; this one is " + *broker);
        }
        std::string why;
        if (!Readable(Beside(configPath, *caFile), why)) {
            return check.Fail(Where(table, "ca_file"),
                              "ca_file \"" + *caFile + "\" cannot be read: " + why);
        }
        mqtt.caFile = Beside(configPath, *caFile);
    }
    return true;
}

// listen is optional; without it the settings keep their defaults. Unlike the broker, it must name
// a port.
bool TakePrometheus(Check& check, const toml::table& table, PrometheusSettings& prometheus) {
    if (!OnlyKnownKeys(check, table, {"listen"}, "[prometheus]")) {
        return false;
    }
    std::optional<std::string> listen;
    if (!TakeString(check, table, "listen", listen)) {
        return false;
    }
    if (!listen) {
        return true;
    }
    std::optional<int> port;
    if (!SplitHostPort(*listen, prometheus.host, port) || !port) {
        return check.Fail(Where(table, "listen"),
                          "listen \"" + *listen + "\" is no HOST:PORT (port 1..65535)");
    }
    prometheus.port = *port;
    // The text is kept as given, for the "metrics at" startup line.
    prometheus.listen = *listen;
    return true;
}

// names spans every line of the file and records where each name was first seen, so the duplicate
// message can point to it.
bool TakeUnit(Check& check, const toml::table& table, ServeUnit& unit,
              std::map<std::string, toml::source_region>& names) {
    if (!OnlyKnownKeys(check, table, {"name", "address", "serial"}, "[[line.unit]]")) {
        return false;
    }
    std::optional<std::string> name;
    std::optional<std::int64_t> address, serial;
    if (!TakeString(check, table, "name", name) || !TakeInteger(check, table, "address", address) ||
        !TakeInteger(check, table, "serial", serial)) {
        return false;
    }
    if (!name) {
        return check.Fail(table.source(), "a [[line.unit]] needs name = \"...\"");
    }
    if (!IsUnitName(*name)) {
        return check.Fail(Where(table, "name"), "name \"" + *name + "\" " + UnitNameRule);
    }
    // The checks run in this order: the name rule, uniqueness, address presence, address range,
    // then serial range.
    const auto seen = names.find(*name);
    if (seen != names.end()) {
        return check.Fail(Where(table, "name"), "name \"" + *name + "\" is taken already (line " +
                                                    std::to_string(seen->second.begin.line) + ")");
    }
    names.emplace(*name, Where(table, "name"));
    if (!address) {
        return check.Fail(table.source(), "unit \"" + *name + "\" needs address = 1..247");
    }
    // The address must lie in line_names' range, given as 1..247 in the messages.
    if (*address < line_names::LowestAddress || *address > line_names::HighestAddress) {
        return check.Fail(Where(table, "address"), "address " + std::to_string(*address) +
                                                       " of unit \"" + *name +
                                                       "\" is outside 1..247");
    }
    // TOML integers are 64-bit, so the serial is range-checked here. That check lets the cast
    // below keep the value whole.
    if (serial && (*serial < 0 || *serial > UINT32_MAX)) {
        return check.Fail(Where(table, "serial"),
                          "serial " + std::to_string(*serial) + " is outside 0..4294967295");
    }
    unit.name = *name;
    unit.address = static_cast<std::uint8_t>(*address);
    if (serial) {
        unit.serial = static_cast<std::uint32_t>(*serial);
    }
    return true;
}

bool TakeLine(Check& check, const toml::table& table, ServeLine& line,
              std::map<std::string, toml::source_region>& names) {
    if (!OnlyKnownKeys(check, table, {"port", "baud", "parity", "interval", "unit"}, "[[line]]")) {
        return false;
    }
    std::optional<std::string> port, parity;
    std::optional<std::int64_t> baud;
    if (!TakeString(check, table, "port", port) || !TakeInteger(check, table, "baud", baud) ||
        !TakeString(check, table, "parity", parity)) {
        return false;
    }
    if (!port || port->empty()) {
        return check.Fail(table.source(), "a [[line]] needs port = \"/dev/ttyUSB0\" (its device)");
    }
    line.port = *port;
    if (baud) {
        // Values of 0 or less, or above UINT32_MAX, skip the cast and become nullopt, so they get
        // the same message as an unsupported rate.
        const auto index = *baud > 0 && *baud <= UINT32_MAX
                               ? line_names::BaudIndex(static_cast<std::uint32_t>(*baud))
                               : std::nullopt;
        if (!index) {
            return check.Fail(Where(table, "baud"),
                              "baud " + std::to_string(*baud) +
                                  " is none of 1200 2400 4800 9600 19200 38400 57600 115200");
        }
        line.baudIndex = *index;
    }
    if (parity) {
        const auto index = line_names::ParityIndex(*parity);
        if (!index) {
            return check.Fail(Where(table, "parity"),
                              "parity \"" + *parity + "\" is none of none, odd, even, mark");
        }
        line.parityIndex = *index;
    }
    // Both integers and floats are accepted: interval = 5 reads as 5.0.
    if (const toml::node* interval = table.get("interval")) {
        if (!interval->is_number()) {
            return WrongType(check, *interval, "interval", "a number of seconds");
        }
        const double seconds = interval->value<double>().value_or(0);
        // The condition is written negated so that NaN also fails, since every comparison with NaN
        // is false. Infinity fails the upper bound.
        if (!(seconds > 0 && seconds <= LongestIntervalSeconds)) {
            return check.Fail(interval->source(),
                              "interval must be above 0 and at most 86400 seconds");
        }
        line.intervalSeconds = seconds;
    }
    const toml::node* units = table.get("unit");
    if (units == nullptr) {
        return check.Fail(table.source(), "the line on " + line.port + " has no [[line.unit]]");
    }
    if (!units->is_array_of_tables()) {
        return WrongType(check, *units, "unit", "an array of tables ([[line.unit]])");
    }
    std::map<int, std::string> addresses;
    // is_array_of_tables was checked above, so each as_table() here is non-null.
    for (const toml::node& entry : *units->as_array()) {
        ServeUnit unit;
        if (!TakeUnit(check, *entry.as_table(), unit, names)) {
            return false;
        }
        // Addresses are unique within one line only: two units at 3 on one port fail, while the
        // same address on two lines is allowed.
        const auto [at, fresh] = addresses.emplace(unit.address, unit.name);
        if (!fresh) {
            return check.Fail(Where(*entry.as_table(), "address"),
                              "units \"" + at->second + "\" and \"" + unit.name +
                                  "\" are both at address " + std::to_string(unit.address) +
                                  " on " + line.port);
        }
        line.units.push_back(unit);
    }
    return true;
}

} // namespace

// A toml++ parse error becomes one message at its place. done() copies out the first problem that
// Check recorded.
std::optional<ServeConfig> ParseServeConfig(const std::string& text, const std::string& path,
                                            const std::string& hostName, std::string& problem) {
    Check check(path);
    toml::table root;
    try {
        root = toml::parse(text, path);
    } catch (const toml::parse_error& error) {
        check.Fail(error.source(), std::string(error.description()));
        problem = check.Problem();
        return std::nullopt;
    }
    ServeConfig config;
    auto done = [&]() -> std::optional<ServeConfig> {
        problem = check.Problem();
        return std::nullopt;
    };
    if (!OnlyKnownKeys(check, root, {"mqtt", "prometheus", "line"}, "the file")) {
        return done();
    }
    if (const toml::node* mqtt = root.get("mqtt")) {
        if (!mqtt->is_table()) {
            WrongType(check, *mqtt, "mqtt", "a table ([mqtt])");
            return done();
        }
        // The section is emplaced with its defaults first, and TakeMqtt then fills it in place.
        config.mqtt.emplace();
        if (!TakeMqtt(check, *mqtt->as_table(), hostName, path, *config.mqtt)) {
            return done();
        }
    }
    if (const toml::node* prometheus = root.get("prometheus")) {
        if (!prometheus->is_table()) {
            WrongType(check, *prometheus, "prometheus", "a table ([prometheus])");
            return done();
        }
        config.prometheus.emplace();
        if (!TakePrometheus(check, *prometheus->as_table(), *config.prometheus)) {
            return done();
        }
    }
    // A missing line key is allowed here; it is caught by the empty-lines check at the end.
    const toml::node* lines = root.get("line");
    if (lines != nullptr && !lines->is_array_of_tables()) {
        WrongType(check, *lines, "line", "an array of tables ([[line]])");
        return done();
    }
    std::map<std::string, toml::source_region> names;
    std::map<std::string, toml::source_region> ports;
    if (lines != nullptr) {
        for (const toml::node& entry : *lines->as_array()) {
            ServeLine line;
            if (!TakeLine(check, *entry.as_table(), line, names)) {
                return done();
            }
            // Each port may carry only one [[line]]. The message points to where the port was
            // first used.
            const auto [at, fresh] = ports.emplace(line.port, Where(*entry.as_table(), "port"));
            if (!fresh) {
                check.Fail(Where(*entry.as_table(), "port"),
                           "port " + line.port + " has a [[line]] already (line " +
                               std::to_string(at->second.begin.line) + ")");
                return done();
            }
            config.lines.push_back(std::move(line));
        }
    }
    // These whole-file checks run after the lines, so a bad line is reported before a missing
    // output.
    if (!config.mqtt && !config.prometheus) {
        check.Fail("neither [mqtt] nor [prometheus]: the readings would go nowhere");
        return done();
    }
    if (config.lines.empty()) {
        check.Fail("no [[line]] with units to poll");
        return done();
    }
    return config;
}

// The whole file is read into memory and handed to ParseServeConfig. Only an open or read failure
// is reported here.
std::optional<ServeConfig> LoadServeConfig(const std::string& path, const std::string& hostName,
                                           std::string& problem) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        problem = path + ": cannot be read: " + std::strerror(errno);
        return std::nullopt;
    }
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad()) {
        problem = path + ": cannot be read";
        return std::nullopt;
    }
    return ParseServeConfig(text.str(), path, hostName, problem);
}
