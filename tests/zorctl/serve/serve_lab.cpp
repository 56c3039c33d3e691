/*
 * Starts and drives the real programs a serve test needs, each as a Child whose output goes to
 * files in the test's Scratch folder. Line runs zorsim with a control file and a state file:
 * commands go in through the control file, and results come back by polling the state file's
 * key=value lines. Broker writes a mosquitto config and counts as started once its loopback port
 * accepts a connection. Subscriber runs libmosquitto's own network thread, whose callbacks fill a
 * mutex-guarded message list that the test's thread reads and waits on. Serve runs zorctl serve,
 * and Get and Samples fetch and split its HTTP metrics.
 */
#include "serve_lab.h"

#include <httplib.h>
#include <mosquitto.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace serve_lab {

namespace {

// How long a started program gets to show it is up: zorsim's state file, the broker's port or the
// subscriber's connection.
constexpr auto StartWait = 10s;
// How long Command waits for zorsim to count one more command.
constexpr auto CommandWait = 5s;

} // namespace

// Binding to port 0 lets the kernel pick an unused port, which is read back before the socket is
// closed, so the port is not held afterwards; 0 comes back if bind or getsockname fails.
int FreePort() {
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    int port = 0;
    if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    close(probe);
    return port;
}

// A plain connect on loopback, true once a listener completes the handshake; the probe is closed
// right away and nothing is sent.
bool Listening(int port) {
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool accepted =
        connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(probe);
    return accepted;
}

// The pty is the scratch file NAME.tty, handed to zorsim as --link and returned by Port() for the
// program under test to open.
Line::Line(const Scratch& scratch, const std::string& name, std::vector<std::string> options,
           const std::vector<std::string>& units, bool paced)
    : scratch(scratch), name(name), port(scratch.Path(name + ".tty")) {
    std::vector<std::string> argv = {ZORSIM_EXE,
                                     "--link",
                                     port,
                                     "--control",
                                     scratch.Path(name + ".ctl"),
                                     "--state",
                                     scratch.Path(name + ".state"),
                                     "--log",
                                     scratch.Path(name + ".log"),
                                     "--still"};
    if (paced) {
        argv.push_back("--pace");
    }
    // The caller's options come after the fixed flags and before the --unit pairs.
    argv.insert(argv.end(), options.begin(), options.end());
    for (const std::string& unit : units) {
        argv.push_back("--unit");
        argv.push_back(unit);
    }
    // Ready needs both a spawned child and a non-empty units= key in the state file within
    // StartWait; a failed spawn skips the wait.
    ready = child.Start(argv, scratch.Path(name + ".out"), scratch.Path(name + ".err")) &&
            WaitUntil(StartWait, [&] { return !Value("units").empty(); });
}

// The commands counter is read before writing, so success means zorsim counted at least one more
// command; with no commands key yet, before is -1 and any count passes.
bool Line::Command(const std::string& line) {
    const long before = Number("commands");
    {
        // The stream is closed at the end of this scope, so the line is flushed before the wait
        // starts.
        std::ofstream fifo(scratch.Path(name + ".ctl"));
        fifo << line << "\n";
    }
    // bad_commands is a running total, so once any command was refused every later Command also
    // returns false.
    return WaitUntil(CommandWait, [&] { return Number("commands") > before; }) &&
           Number("bad_commands") == 0;
}

// The whole state file is reread on each call. Appending '=' keeps "unit" from matching "units=",
// the first matching line wins, and a missing file or key gives the empty string.
std::string Line::Value(const std::string& key) const {
    std::istringstream lines(scratch.Read(name + ".state"));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(key + "=", 0) == 0) {
            return line.substr(key.size() + 1);
        }
    }
    return "";
}

// A missing key gives -1; strtol reads only leading digits, so "12x" gives 12 and text without
// digits gives 0.
long Line::Number(const std::string& key) const {
    const std::string value = Value(key);
    return value.empty() ? -1 : std::strtol(value.c_str(), nullptr, 10);
}

Broker::Broker(const Scratch& scratch, int port, std::string extra)
    : scratch(scratch), port(port), extra(std::move(extra)) {}

bool Broker::Start() {
    // Files are named after the port, so two brokers in one scratch folder keep separate configs
    // and logs.
    const std::string name = "mosquitto-" + std::to_string(port);
    // per_listener_settings false lets settings in extra, such as allow_anonymous, apply to this
    // listener; persistence false keeps nothing between runs. extra is appended unchanged after
    // the listener line.
    const std::string config =
        scratch.Write(name + ".conf", "per_listener_settings false\npersistence false\n"
                                      "listener " +
                                          std::to_string(port) + " 127.0.0.1\n" + extra);
    // Start succeeds only if the process is spawned and the port accepts a connection within
    // StartWait.
    return child.Start({"mosquitto", "-c", config}, scratch.Path(name + ".out"),
                       scratch.Path(name + ".err")) &&
           WaitUntil(StartWait, [&] { return Listening(port); });
}

void Broker::Stop() {
    child.Kill();
}

Subscriber::Subscriber(Options options) : options(std::move(options)) {
    // A function-local static runs mosquitto_lib_init once per process, on the first Subscriber
    // made.
    static const int library = mosquitto_lib_init();
    (void)library;
    // A null id lets the library choose one, with a clean session and this as the userdata the
    // callbacks cast back.
    client = mosquitto_new(nullptr, true, this);
    mosquitto_message_callback_set(client, OnMessage);
    mosquitto_connect_callback_set(client, OnConnect);
    if (!this->options.username.empty()) {
        mosquitto_username_pw_set(client, this->options.username.c_str(),
                                  this->options.password.c_str());
    }
    if (!this->options.caFile.empty()) {
        mosquitto_tls_set(client, this->options.caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
    }
    // Connects with a 30-second keepalive and ignores the result; the loop thread started next
    // does the network work and runs the callbacks, so Connected() is how a test learns the
    // outcome.
    mosquitto_connect(client, "127.0.0.1", this->options.port, 30);
    mosquitto_loop_start(client);
}

Subscriber::~Subscriber() {
    // The loop thread is stopped before destroy, so no callback runs on a freed client.
    mosquitto_disconnect(client);
    mosquitto_loop_stop(client, true);
    mosquitto_destroy(client);
}

// Runs on the loop thread. Code 0 is an accepted connection; connected is set once the subscribe
// is sent, not when the broker acknowledges it.
void Subscriber::OnConnect(mosquitto* client, void* self, int code) {
    auto& subscriber = *static_cast<Subscriber*>(self);
    if (code == 0) {
        mosquitto_subscribe(client, nullptr, subscriber.options.topic.c_str(), 1);
        std::lock_guard<std::mutex> hold(subscriber.lock);
        subscriber.connected = true;
    }
}

// Runs on the loop thread for each delivery: copies topic and payload into an owned Message,
// stamps both clocks, and notifies waiters after the lock is released.
void Subscriber::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto& subscriber = *static_cast<Subscriber*>(self);
    Message got;
    got.topic = message->topic;
    got.payload.assign(static_cast<const char*>(message->payload),
                       static_cast<std::size_t>(message->payloadlen));
    got.retained = message->retain;
    got.qos = message->qos;
    got.at = Clock::now();
    got.wall = std::chrono::system_clock::now();
    {
        std::lock_guard<std::mutex> hold(subscriber.lock);
        subscriber.messages.push_back(std::move(got));
    }
    subscriber.arrived.notify_all();
}

// Polls the flag under the lock until StartWait runs out.
bool Subscriber::Connected() {
    return WaitUntil(StartWait, [this] {
        std::lock_guard<std::mutex> hold(lock);
        return connected;
    });
}

// Returns a copy, so the caller can read it while the loop thread keeps appending.
std::vector<Message> Subscriber::Messages() {
    std::lock_guard<std::mutex> hold(lock);
    return messages;
}

void Subscriber::Clear() {
    std::lock_guard<std::mutex> hold(lock);
    messages.clear();
}

// Scans from the newest message back, so the latest payload on the topic wins.
std::optional<std::string> Subscriber::Last(const std::string& topic) {
    std::lock_guard<std::mutex> hold(lock);
    for (auto at = messages.rbegin(); at != messages.rend(); ++at) {
        if (at->topic == topic) {
            return at->payload;
        }
    }
    return std::nullopt;
}

// The predicate looks at every stored message, including ones that came before the call; Clear
// first to wait only for new ones. A nullopt payload matches any payload on the topic.
bool Subscriber::WaitFor(const std::string& topic, std::optional<std::string> payload,
                         std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> hold(lock);
    return arrived.wait_for(hold, limit, [&] {
        for (const Message& message : messages) {
            if (message.topic == topic && (!payload || message.payload == *payload)) {
                return true;
            }
        }
        return false;
    });
}

std::size_t Subscriber::Count(const std::string& topic) {
    std::lock_guard<std::mutex> hold(lock);
    std::size_t count = 0;
    for (const Message& message : messages) {
        count += message.topic == topic ? 1 : 0;
    }
    return count;
}

// QoS 1; true means only that the library accepted the message for sending.
bool Subscriber::Publish(const std::string& topic, const std::string& payload, bool retain) {
    return mosquitto_publish(client, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                             payload.data(), 1, retain) == MOSQ_ERR_SUCCESS;
}

// started only says the process was spawned; ErrHas or Get show whether it is serving.
Serve::Serve(const Scratch& scratch, const std::string& config, bool trace) : scratch(scratch) {
    std::vector<std::string> argv = {ZORCTL_EXE, "serve", config};
    if (trace) {
        argv.push_back("--trace");
    }
    started = child.Start(argv, scratch.Path("serve.out"), scratch.Path("serve.err"));
}

std::string Serve::Err() const {
    return scratch.Read("serve.err");
}

bool Serve::ErrHas(const std::string& text, std::chrono::milliseconds limit) const {
    // serve.err is reread on each poll until the text appears or limit runs out.
    return WaitUntil(limit, [&] { return Err().find(text) != std::string::npos; });
}

// took runs from just before the signal to the child's exit or the 10-second cap of Wait,
// whichever comes first.
int Serve::Stop(int signal, std::chrono::milliseconds& took) {
    const auto start = Clock::now();
    child.Signal(signal);
    const int status = child.Wait(10s);
    took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    return status;
}

// With no result, status stays 0 and body and content type stay empty: a refused connection, a 2 s
// connect timeout or a 5 s read timeout.
HttpReply Get(int port, const std::string& path) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(2);
    client.set_read_timeout(5);
    HttpReply reply;
    if (auto result = client.Get(path.c_str())) {
        reply.status = result->status;
        reply.body = result->body;
        reply.contentType = result->get_header_value("Content-Type");
    }
    return reply;
}

// Each non-comment line is split at its last space, so label values with spaces stay in the key:
// a{l="x y"} 3 gives a{l="x y"} -> 3. A line without a space yields npos, so key and value are
// both the whole line; a repeated series keeps its last value.
std::map<std::string, std::string> Samples(const std::string& exposition) {
    std::map<std::string, std::string> samples;
    std::istringstream lines(exposition);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const std::size_t space = line.rfind(' ');
        samples[line.substr(0, space)] = line.substr(space + 1);
    }
    return samples;
}

} // namespace serve_lab
