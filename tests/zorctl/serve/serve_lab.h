#pragma once

// The real programs around `zorctl serve` in its tests: zorsim lines on
// ptys, a mosquitto broker on a free loopback port, a Prometheus server,
// zorctl serve itself, and an MQTT client (libmosquitto) and an HTTP client
// (cpp-httplib) of the test's own. Every program is a Child
// (zorctl/child_program.h): nothing outlives a test that fails or crashes.
#include "zorctl/child_program.h"
#include "zorctl/scratch_folder.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace serve_lab {

using namespace std::chrono_literals;
using test_programs::Clock;

using test_programs::Child;
using test_programs::WaitUntil;

// A folder in memory for one test's files, removed with everything in it.
class Scratch : public test_programs::ScratchFolder {
public:
    Scratch() : ScratchFolder("zorctl-serve-") {}
};

// A loopback TCP port nobody listens on now.
int FreePort();
// Whether something accepts connections on the loopback port.
bool Listening(int port);

// zorsim with units on one line (multi-drop), paced as a real line.
class Line {
public:
    // `units`: the --unit settings of units 2, 3, ...; `options` before them.
    Line(const Scratch& scratch, const std::string& name, std::vector<std::string> options,
         const std::vector<std::string>& units, bool paced = true);
    bool Ready() const { return ready; }
    std::string Port() const { return port; }
    bool Command(const std::string& line);
    std::string Value(const std::string& key) const;
    long Number(const std::string& key) const;

private:
    const Scratch& scratch;
    std::string name;
    std::string port;
    Child child;
    bool ready = false;
};

// A mosquitto broker on a loopback port; `extra` goes into its config
// after the listener line.
class Broker {
public:
    Broker(const Scratch& scratch, int port, std::string extra = "allow_anonymous true\n");
    bool Start();
    void Stop();
    int Port() const { return port; }
    std::string Url() const { return "mqtt://127.0.0.1:" + std::to_string(port); }

private:
    const Scratch& scratch;
    int port;
    std::string extra;
    Child child;
};

struct Message {
    std::string topic;
    std::string payload;
    bool retained = false;
    int qos = 0; // as delivered to a subscription of QoS 1: the publisher's
    Clock::time_point at;
    std::chrono::system_clock::time_point wall; // when it came, on the wall clock
};

// The test's own MQTT client, subscribed to everything.
class Subscriber {
public:
    struct Options {
        int port = 0;
        std::string username;
        std::string password;
        std::string caFile;
        std::string topic = "#";
    };
    explicit Subscriber(Options options);
    explicit Subscriber(int port) : Subscriber(OnPort(port)) {}
    ~Subscriber();
    Subscriber(const Subscriber&) = delete;
    Subscriber& operator=(const Subscriber&) = delete;

    static Options OnPort(int port) {
        Options options;
        options.port = port;
        return options;
    }
    bool Connected();
    std::vector<Message> Messages();
    void Clear();
    // The last payload on the topic, or none.
    std::optional<std::string> Last(const std::string& topic);
    // Waits for a message on the topic (with the payload, when given).
    bool WaitFor(const std::string& topic, std::optional<std::string> payload = std::nullopt,
                 std::chrono::milliseconds limit = 10s);
    std::size_t Count(const std::string& topic);
    bool Publish(const std::string& topic, const std::string& payload, bool retain);

private:
    static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);
    static void OnConnect(mosquitto*, void* self, int code);

    Options options;
    mosquitto* client = nullptr;
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<Message> messages;
    bool connected = false;
};

// zorctl serve CONFIG (and its --trace, when asked).
class Serve {
public:
    Serve(const Scratch& scratch, const std::string& config, bool trace = false);
    bool Started() const { return started; }
    pid_t Pid() const { return child.Pid(); }
    // Standard error so far, and whether it holds `text` within the limit.
    std::string Err() const;
    bool ErrHas(const std::string& text, std::chrono::milliseconds limit = 10s) const;
    // Sends the signal and waits: the exit status, and how long it took.
    int Stop(int signal, std::chrono::milliseconds& took);
    int Wait(std::chrono::milliseconds limit) { return child.Wait(limit); }

private:
    const Scratch& scratch;
    Child child;
    bool started = false;
};

// GET http://127.0.0.1:PORT/PATH: status and body (status 0: no answer).
struct HttpReply {
    int status = 0;
    std::string body;
    std::string contentType;
};
HttpReply Get(int port, const std::string& path);

// The metrics' samples as "NAME{LABELS}" -> value text.
std::map<std::string, std::string> Samples(const std::string& exposition);

} // namespace serve_lab
