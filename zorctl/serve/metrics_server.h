#pragma once

#include "zorctl/serve/serve_config.h"
#include "zorctl/serve/site.h"

#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

// GET /metrics over HTTP (cpp-httplib), from what the pollers last saw; it
// never waits for a line. Every other path is 404.
class MetricsServer {
public:
    MetricsServer(const PrometheusSettings& settings, const Site& site);
    ~MetricsServer();
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    // Binds the address and starts answering; false with the reason.
    bool Start(std::string& problem);
    void Stop();

private:
    PrometheusSettings settings;
    const Site& site;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
};
