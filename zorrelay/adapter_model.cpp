#include "adapter_model.h"

namespace zorrelay {

namespace {

constexpr AdapterModel::Micros MicrosPerMs = 1000;
// A full-speed USB packet of an FTDI chip: 64 bytes, 2 of them its status.
constexpr std::size_t PacketBytes = 62;

} // namespace

AdapterModel::AdapterModel(const Options& options, Micros start) : options(options), start(start) {}

void AdapterModel::Sent(const std::uint8_t* bytes, std::size_t count, Micros now) {
    if (options.echo) {
        Received(bytes, count, now);
    }
}

void AdapterModel::Received(const std::uint8_t* bytes, std::size_t count, Micros now) {
    for (std::size_t i = 0; i < count; ++i) {
        held.push_back({bytes[i], now});
    }
}

// The first tick of the latency timer at or after `at`.
AdapterModel::Micros AdapterModel::NextTick(Micros at) const {
    const Micros period = options.latencyMs * MicrosPerMs;
    if (period == 0) {
        return at;
    }
    const Micros since = at - start;
    return start + (since + period - 1) / period * period;
}

std::vector<std::uint8_t> AdapterModel::Deliver(Micros now) {
    std::vector<std::uint8_t> handed;
    while (!held.empty()) {
        // A whole packet goes at once; the rest at the tick after it came,
        // with everything that came by that tick.
        std::size_t count = PacketBytes;
        if (held.size() < PacketBytes) {
            const Micros due = NextTick(held.front().at);
            if (due > now) {
                break;
            }
            count = 0;
            while (count < held.size() && held[count].at <= due) {
                ++count;
            }
        }
        for (std::size_t i = 0; i < count; ++i) {
            handed.push_back(held.front().byte);
            held.pop_front();
        }
    }
    return handed;
}

std::optional<AdapterModel::Micros> AdapterModel::NextDelivery() const {
    if (held.empty()) {
        return std::nullopt;
    }
    if (held.size() >= PacketBytes) {
        return held.front().at;
    }
    return NextTick(held.front().at);
}

} // namespace zorrelay
