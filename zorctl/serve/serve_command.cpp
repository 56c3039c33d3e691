/*
 * Runs the serve command. It loads the config and blocks the stop signals before any thread
 * exists. It then builds the Site and the bridge's unit list in config order, starts the optional
 * metrics server and MQTT bridge, starts one poller thread per line, and waits for SIGINT or
 * SIGTERM. Shutdown goes in this order: raise the stop flag, let the bridge send its last words,
 * join and destroy the pollers, then stop metrics. A config, metrics or bridge failure returns
 * Usage before any poller starts.
 */
#include "zorctl/serve/serve_command.h"

#include "zorctl/output/report.h"
#include "zorctl/serve/line_poller.h"
#include "zorctl/serve/metrics_server.h"
#include "zorctl/serve/mqtt_bridge.h"
#include "zorctl/serve/serve_config.h"
#include "zorctl/serve/serve_report.h"
#include "zorctl/serve/site.h"

#include <csignal>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The broker gets this long to take the last words; the whole stop stays
// within 2 s.
constexpr auto LastWordsBudget = 1000ms;
// The buffer is zero-filled and gethostname gets one byte less, so even a truncated name still
// ends in a NUL.
constexpr std::size_t HostNameSize = 256;

// The config loader uses this for the default client id "zorctl-HOST". If the call fails or the
// name is empty, it uses "localhost".
std::string HostName() {
    char name[HostNameSize] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return "localhost";
    }
    return name;
}

// SIGTERM and SIGINT are taken by the main thread alone, with sigwait: every
// thread started after this inherits the mask.
sigset_t StopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

// Count(1, "unit", "units") gives "1 unit", and Count(3, ...) gives "3 units".
std::string Count(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

ExitCode RunServe(const std::string& configPath, bool trace) {
    std::string problem;
    const std::optional<ServeConfig> config = LoadServeConfig(configPath, HostName(), problem);
    if (!config) {
        return report::Fail(ExitCode::Usage, problem);
    }
    const sigset_t signals = StopSignals();
    // The mask is set before the metrics, bridge and poller threads are made, so they inherit it
    // and the sigwait below is the only one to receive these signals.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // With SIGPIPE ignored, a write to a closed socket fails with an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    Site site;
    std::vector<MqttBridge::Unit> bridgeUnits;
    std::size_t unitCount = 0;
    // Units get one global numbering across all lines. The bridgeUnits index matches the Site unit
    // index, and each unit carries its line's interval.
    for (const ServeLine& line : config->lines) {
        const std::size_t index = site.AddLine(line.port);
        for (const ServeUnit& unit : line.units) {
            site.AddUnit(index, unit.name, unit.address);
            bridgeUnits.push_back({unit.name, line.intervalSeconds, unit.serial});
            ++unitCount;
        }
    }
    std::unique_ptr<MetricsServer> metrics;
    if (config->prometheus) {
        metrics = std::make_unique<MetricsServer>(*config->prometheus, site);
        if (!metrics->Start(problem)) {
            return report::Fail(ExitCode::Usage, problem);
        }
    }
    std::unique_ptr<MqttBridge> bridge;
    if (config->mqtt) {
        bridge = std::make_unique<MqttBridge>(*config->mqtt, bridgeUnits);
        if (!bridge->Start(problem)) {
            return report::Fail(ExitCode::Usage, problem);
        }
    }
    std::string where;
    if (metrics) {
        where += "; metrics at http://" + config->prometheus->listen + "/metrics";
    }
    if (bridge) {
        where += "; MQTT to " + config->mqtt->broker;
    }
    serve_report::Say("serving " + Count(unitCount, "unit", "units") + " on " +
                      Count(config->lines.size(), "line", "lines") + where);

    StopFlag stop;
    std::vector<std::unique_ptr<LinePoller>> pollers;
    std::vector<std::thread> threads;
    // The global index of each line's first unit: lines of 2 and 3 units start at 0 and 2.
    std::size_t firstUnit = 0;
    for (std::size_t i = 0; i < config->lines.size(); ++i) {
        pollers.push_back(std::make_unique<LinePoller>(config->lines[i], i, firstUnit, site,
                                                       bridge.get(), trace, stop));
        firstUnit += config->lines[i].units.size();
    }
    for (auto& poller : pollers) {
        // The lambda captures each unique_ptr by reference. That holds only because pollers is
        // complete and never grows once the threads start.
        threads.emplace_back([&poller] { poller->Run(); });
    }
    int signal = 0;
    // sigwait is retried until it succeeds, so signal then holds SIGINT or SIGTERM.
    while (sigwait(&signals, &signal) != 0) {
    }
    stop.Raise();
    if (bridge) {
        // The bridge stops right after the flag is raised, before the pollers are joined, and
        // waits at most LastWordsBudget.
        bridge->Stop(LastWordsBudget);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // The pollers are destroyed only after their threads have joined, and before metrics stops.
    pollers.clear();
    if (metrics) {
        metrics->Stop();
    }
    serve_report::Say(std::string("stopped by ") + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
    return ExitCode::Done;
}
