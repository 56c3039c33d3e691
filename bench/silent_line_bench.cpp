// What a failed exchange costs on a silent line, next to the longest wait the
// read time-outs allow: the request goes out, phase one waits for 5 bytes
// that never come. Each is timed on its own, after a pause longer than the
// master's wait for a late reply; back to back, each exchange also carries
// that wait (two reply time-outs after the one before failed), shown apart.
// Run it with a silent line on the port (bench/run uses the lab's COM5,
// whose peer nobody writes to).
#include "device/modbus_line.h"
#include "device/modbus_master.h"
#include "device/transducer.h"

#include <chrono>
#include <cstdio>
#include <thread>
#include <cstdlib>
#include <string>

namespace {

constexpr int Exchanges = 10;
constexpr std::uint32_t PhaseOneBytes = 5;
constexpr std::uint32_t Rates[] = {19200, 1200};
// Longer than the master's wait after a failure at every rate here.
constexpr std::chrono::milliseconds PauseBetween(1000);

using Milliseconds = std::chrono::duration<double, std::milli>;

// The mean of Exchanges failed exchanges, each after the pause (if any).
double FailedExchangeMilliseconds(ModbusMaster& master, bool pause) {
    std::uint16_t values[4];
    Milliseconds total{0};
    for (int i = 0; i < Exchanges; ++i) {
        if (pause) {
            std::this_thread::sleep_for(PauseBetween);
        }
        const auto start = std::chrono::steady_clock::now();
        if (master.ReadInputRegisters(1, 0, 4, values)) {
            std::printf("unexpected reply: the line is not silent\n");
            std::exit(1);
        }
        total += std::chrono::steady_clock::now() - start;
    }
    return total.count() / Exchanges;
}

} // namespace

int main(int argc, char** argv) {
    const std::string port = argc > 1 ? argv[1] : "COM5";
    const std::string path = DevicePathPrefix + port;
    auto* master = new ModbusMaster;
    if (!master->Open(path.c_str())) {
        std::printf("cannot open %s\n", path.c_str());
        return 1;
    }
    std::printf("failed exchange on a silent line (%s), mean of %d\n", port.c_str(), Exchanges);
    std::printf("%8s %12s %14s %7s %14s\n", "baud", "measured ms", "longest wait", "ratio",
                "back to back");
    for (const std::uint32_t rate : Rates) {
        master->SetLine(rate, ParityEven);
        const double alone = FailedExchangeMilliseconds(*master, true);
        const double backToBack = FailedExchangeMilliseconds(*master, false);
        const double allowed = ModbusLine::LongestReadWait(rate, PhaseOneBytes);
        std::printf("%8u %12.1f %14.0f %7.2f %11.1f ms\n", static_cast<unsigned>(rate), alone,
                    allowed, alone / allowed, backToBack);
    }
    std::printf("  back to back: each exchange after a failed one waits first until two reply "
                "time-outs have passed since it (a late reply is thrown away meanwhile)\n");
    master->Dispose();
    return 0;
}
