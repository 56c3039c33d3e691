/*
 * Strips an echoing adapter's copies of written probes from the bytes read. Sent queues each
 * probe's bytes, and Take matches incoming bytes against the queue's front, holding a partial
 * match back and dropping a whole copy. Settle releases what is held once the line is quiet.
 */
#include "zorctl/scan/probe_echoes.h"

namespace {

constexpr std::size_t CopyLength = modbus_frame::RequestLength;

} // namespace

void ProbeEchoes::Sent(const ModbusRequest& probe, bool noEcho) {
    if (noEcho) {
        return;
    }
    owed.insert(owed.end(), probe.begin(), probe.end());
}

bool ProbeEchoes::Take(const std::uint8_t* bytes, std::size_t count,
                       std::vector<std::uint8_t>& heard) {
    bool whole = false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t byte = bytes[i];
        if (matched < owed.size() && owed[matched] == byte) {
            ++matched;
            if (matched == CopyLength) {
                owed.erase(owed.begin(), owed.begin() + CopyLength);
                matched = 0;
                whole = true;
            }
            continue;
        }
        // What was held back began like a copy and was none.
        heard.insert(heard.end(), owed.begin(),
                     owed.begin() + static_cast<std::ptrdiff_t>(matched));
        // A byte that breaks a copy may itself begin the owed copy afresh; it is then held back as
        // one matched byte instead of heard.
        const bool starts = !owed.empty() && owed.front() == byte;
        matched = starts ? 1 : 0;
        if (!starts) {
            heard.push_back(byte);
        }
    }
    return whole;
}

void ProbeEchoes::Settle(std::vector<std::uint8_t>& heard) {
    heard.insert(heard.end(), owed.begin(), owed.begin() + static_cast<std::ptrdiff_t>(matched));
    owed.clear();
    matched = 0;
}
