/*
 * Serves the site's latest view as Prometheus text at /metrics. Start registers the handler, binds
 * the address and runs the server's listen loop on its own thread. Stop stops the server and joins
 * that thread, and the destructor calls Stop.
 */
#include "zorctl/serve/metrics_server.h"

#include "zorctl/serve/metrics_text.h"

#include <httplib.h>

#include <cerrno>
#include <cstring>

MetricsServer::MetricsServer(const PrometheusSettings& settings, const Site& site)
    : settings(settings), site(site), server(new httplib::Server) {}

MetricsServer::~MetricsServer() {
    Stop();
}

bool MetricsServer::Start(std::string& problem) {
    server->Get("/metrics", [this](const httplib::Request&, httplib::Response& response) {
        response.set_content(metrics_text::Exposition(site.View()), metrics_text::ContentType);
    });
    // Cleared so that only an errno set by the bind is reported.
    errno = 0;
    if (!server->bind_to_port(settings.host, settings.port)) {
        problem = "cannot listen on " + settings.listen +
                  (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string());
        return false;
    }
    thread = std::thread([this] { server->listen_after_bind(); });
    return true;
}

void MetricsServer::Stop() {
    if (thread.joinable()) {
        server->stop();
        thread.join();
    }
}
