#pragma once

#include "device/line_control.h"
#include "device/line_settings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the command line asked for, every value already checked: a command
// never has to refuse its input once it has begun to use the line.
enum class Command { Ports, Info, Watch, Correct, Bus, Scan, Serve, Commission, Audit, Report };

struct WatchOptions {
    double intervalSeconds = 1.0;
    long count = 0; // 0: until Ctrl-C
    std::string csvPath;
};

struct CorrectOptions {
    std::optional<float> temperature;
    std::optional<float> humidity;
};

struct BusOptions {
    std::optional<std::uint8_t> address;
    std::optional<std::uint8_t> baudIndex;
    std::optional<std::uint8_t> parityIndex;
    bool restart = false;
    bool verify = false;
};

struct ScanOptions {
    std::vector<std::uint8_t> addresses;
    std::vector<std::uint8_t> baudIndices;
    std::vector<std::uint8_t> parityIndices;
    bool all = false;
    bool careful = false; // one probe at a time, with the window tool's full time-outs
};

// A site's plan, the bench's results and the report made from them.
struct SiteOptions {
    std::string planPath;     // commission, audit
    std::string resultsPath;  // commission: where results go; report: what is read
    std::string operatorName; // commission; empty: the login name
    bool once = false;        // commission: one unit, then end
    std::string lineName;     // audit: the plan's rows of this line only
    std::string csvPath;      // report: the point list
    std::string htmlPath;     // report: the certificate
};

struct Invocation {
    Command command = Command::Ports;
    std::string port;
    LineSettings line = DefaultLineSettings;
    // The converter's modem-control lines (--dtr, --rts), for every command
    // that opens a port; both off, as the window tool has them.
    LineControl lineControl;
    bool json = false;
    bool trace = false; // every frame and verdict on standard error
    WatchOptions watch;
    CorrectOptions correct;
    BusOptions bus;
    ScanOptions scan;
    std::string configPath; // serve
    SiteOptions site;
};
