#pragma once

#include "zorctl/output/exit_code.h"

#include <string>

// `zorctl serve CONFIG`: polls the units the config lists and publishes
// their readings to MQTT and Prometheus until SIGTERM or SIGINT (README,
// "zorctl serve"). A config that is not whole costs one line and exit 2
// before any port is opened. Linux only: the Windows builds say so, exit 2.
ExitCode RunServe(const std::string& configPath, bool trace);

// The one line the Windows builds give instead.
inline constexpr const char* ServeUnavailable =
    "serve is in the Linux builds of zorctl only (it runs on Linux gateways); this Windows "
    "build does not have it";
