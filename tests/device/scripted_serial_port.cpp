// A stand-in for SerialPort, linked into the Modbus tests in place of the
// real one: same class, but the bytes come from the scripted line.
#include "device/serial_port.h"

#include "device/line_clock.h"
#include "device/line_rate.h"

#include "scripted_line.h"

#include <algorithm>
#include <cstring>

// The one line every SerialPort and LineClock call in the process reads and changes, so a test
// calls Reset before scripting each exchange.
ScriptedLine scriptedLine;

namespace {
// Room for everything a test writes, reserved up front so that the stand-in
// itself allocates nothing during an exchange.
constexpr std::size_t WrittenCapacity = 4096;
constexpr std::size_t CallCapacity = 256;
constexpr std::int64_t MicrosPerMilli = 1000;
// Returned by ArrivalTime for a chunk that has no time yet: none is scripted at that index, or the
// write it follows has not happened.
constexpr std::int64_t NotYet = -1;

// How long a Read of count bytes waits for them under the time-outs set; on
// a ticking driver, rounded up to whole ticks.
std::int64_t ReadWait(const ScriptedLine& line, std::uint32_t count) {
    // Example: multiplier 1, constant 115 and count 5 give (5 x 1 + 115) x 1000 = 120000 us; with
    // tickMicros 15625 that is 7.68 ticks, rounded up to 8 ticks = 125000 us.
    const std::int64_t wait =
        (static_cast<std::int64_t>(count) * line.timeouts.ReadTotalTimeoutMultiplier +
         line.timeouts.ReadTotalTimeoutConstant) *
        MicrosPerMilli;
    if (line.tickMicros == 0) {
        return wait;
    }
    return (wait + line.tickMicros - 1) / line.tickMicros * line.tickMicros;
}
} // namespace

// The time is virtual: only a Read that waits, WaitUntil and the test move it.
std::int64_t LineClock::NowMicros() {
    return scriptedLine.nowMicros;
}

void LineClock::WaitUntil(std::int64_t micros) {
    // The clock never goes back, so a deadline already past leaves it as it is.
    scriptedLine.nowMicros = std::max(scriptedLine.nowMicros, micros);
}

void ScriptedLine::Reset() {
    open = true;
    lineTaken = true;
    lost = false;
    achievedRate = 0;
    tickMicros = 0;
    reads = writes = queuedReads = 0;
    purges.clear();
    readSizes.clear();
    written.clear();
    lineCalls.clear();
    timeoutCalls.clear();
    setupOrder.clear();
    queued.clear();
    chunkEnds.clear();
    chunkAfterWrite.clear();
    chunkDelay.clear();
    writeTimes.clear();
    nowMicros = 0;
    timeouts = SerialTimeouts{};
    // Chunks scripted from now on wait for the first Write; Waiting's scriptedRequest - 1 = 0
    // makes bytes present from time zero.
    scriptedRequest = 1;
    nextChunk = 0;
    readOffset = 0;
    written.reserve(WrittenCapacity);
    readSizes.reserve(CallCapacity);
    purges.reserve(CallCapacity);
    queued.reserve(WrittenCapacity);
    chunkEnds.reserve(CallCapacity);
    chunkAfterWrite.reserve(CallCapacity);
    chunkDelay.reserve(CallCapacity);
    writeTimes.reserve(CallCapacity);
}

void ScriptedLine::Arrive(std::initializer_list<std::uint8_t> bytes) {
    Arrive(bytes.begin(), bytes.size());
}

void ScriptedLine::Arrive(const std::vector<std::uint8_t>& bytes) {
    Arrive(bytes.data(), bytes.size());
}

void ScriptedLine::Arrive(const std::uint8_t* bytes, std::size_t count) {
    Add(bytes, count, scriptedRequest);
}

// The delay counts from the time of the write the chunk follows: 30 ms becomes 30000 us after it.
void ScriptedLine::ArriveAfter(int delayMs, const std::vector<std::uint8_t>& bytes) {
    Add(bytes.data(), bytes.size(), scriptedRequest, delayMs * MicrosPerMilli);
}

void ScriptedLine::Silence() {
    // An empty chunk: a Read that reaches it returns 0 after waiting out its time-out, then goes
    // on to the next chunk.
    Add(nullptr, 0, scriptedRequest);
}

void ScriptedLine::NextRequest() {
    ++scriptedRequest;
}

void ScriptedLine::Waiting(const std::vector<std::uint8_t>& bytes) {
    Waiting(bytes.data(), bytes.size());
}

void ScriptedLine::Waiting(const std::uint8_t* bytes, std::size_t count) {
    Add(bytes, count, scriptedRequest - 1);
}

// Chunks are kept as cumulative end offsets into queued, in parallel with their write number and
// delay; chunk i spans from chunkEnds[i - 1] (or 0) to chunkEnds[i].
void ScriptedLine::Add(const std::uint8_t* bytes, std::size_t count, int afterWrite,
                       std::int64_t delayMicros) {
    if (count > 0) {
        queued.insert(queued.end(), bytes, bytes + count);
    }
    chunkEnds.push_back(queued.size());
    chunkAfterWrite.push_back(afterWrite);
    chunkDelay.push_back(delayMicros);
}

std::int64_t ScriptedLine::ArrivalTime(std::size_t chunk) const {
    if (chunk >= chunkEnds.size() || chunkAfterWrite[chunk] > writes) {
        return NotYet;
    }
    const int write = chunkAfterWrite[chunk];
    // Writes are counted from 1, so write n's time is writeTimes[n - 1], and write 0 stands for
    // time zero. Example: after write 2 with a 30 ms delay, writes at 0 and 5000 us give 35000 us.
    const std::int64_t written = write > 0 ? writeTimes[static_cast<std::size_t>(write - 1)] : 0;
    return written + chunkDelay[chunk];
}

bool ScriptedLine::Arrived(std::size_t chunk) const {
    const std::int64_t at = ArrivalTime(chunk);
    return at != NotYet && at <= nowMicros;
}

int ScriptedLine::Pending() const {
    // Counts bytes scripted but not yet consumed, whether or not they have arrived.
    return static_cast<int>(queued.size() - readOffset);
}

// The platform's handle fields are never used here.
SerialPort::SerialPort() : lost(false), echo(Echo::Unknown) {}

SerialPort::~SerialPort() {
    Close();
}

bool SerialPort::Open(const char*) {
    echo = Echo::Unknown;
    return scriptedLine.open;
}

bool SerialPort::IsOpen() const {
    return scriptedLine.open;
}

void SerialPort::Close() {}

bool SerialPort::SetLine(std::uint32_t controlFlags, std::uint32_t baudRate, std::uint8_t byteSize,
                         std::uint8_t parity, std::uint8_t stopBits) {
    scriptedLine.lineCalls.push_back({controlFlags, baudRate, byteSize, parity, stopBits});
    scriptedLine.setupOrder.push_back("line");
    // An achievedRate of 0 means the asked rate was met exactly; otherwise LineRate::Holds decides
    // whether the achieved one is close enough.
    const std::uint32_t achieved =
        scriptedLine.achievedRate != 0 ? scriptedLine.achievedRate : baudRate;
    return scriptedLine.lineTaken && LineRate::Holds(baudRate, achieved);
}

bool SerialPort::Lost() const {
    return scriptedLine.lost;
}

bool SerialPort::CheckPresent() {
    return !scriptedLine.lost;
}

// A scripted line has no device node: no user is refused it.
bool SerialPort::Denied() const {
    return false;
}

void SerialPort::SetTimeouts(const SerialTimeouts& timeouts) {
    scriptedLine.timeouts = timeouts;
    scriptedLine.timeoutCalls.push_back(timeouts);
    scriptedLine.setupOrder.push_back("timeouts");
}

// The read size is recorded even on a closed port.
std::uint32_t SerialPort::Read(void* destination, std::uint32_t count) {
    ScriptedLine& line = scriptedLine;
    ++line.reads;
    line.readSizes.push_back(count);
    if (!line.open) {
        return 0;
    }
    const std::int64_t wait = ReadWait(line, count);
    if (line.lost) {
        line.nowMicros += wait;
        return 0;
    }
    const std::int64_t at = line.ArrivalTime(line.nextChunk);
    // The next chunk must arrive within this read's time-out; otherwise the whole wait passes and
    // nothing is returned.
    if (at == NotYet || at > line.nowMicros + wait) {
        line.nowMicros += wait;
        return 0;
    }
    line.nowMicros = std::max(line.nowMicros, at);
    const std::size_t end = line.chunkEnds[line.nextChunk];
    // A Read takes from the current chunk only, never across into the next. A 5-byte read of a
    // 3-byte chunk returns 3.
    const std::size_t taken = std::min<std::size_t>(count, end - line.readOffset);
    if (taken == 0) {
        line.nowMicros += wait; // a scripted silence: the Read waits it out
    }
    if (taken > 0) {
        std::memcpy(destination, line.queued.data() + line.readOffset, taken);
    }
    line.readOffset += taken;
    // A partly read chunk stays current, so the next Read finds its rest already arrived and takes
    // it without waiting.
    if (line.readOffset == end) {
        ++line.nextChunk;
    }
    return static_cast<std::uint32_t>(taken);
}

std::uint32_t SerialPort::Write(const void* source, std::uint32_t count) {
    // The write and its time are recorded even when the port is closed, so chunks scripted after
    // it still become due.
    ++scriptedLine.writes;
    scriptedLine.writeTimes.push_back(scriptedLine.nowMicros);
    if (!scriptedLine.open) {
        return 0;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(source);
    scriptedLine.written.insert(scriptedLine.written.end(), bytes, bytes + count);
    return count;
}

// Everything that has arrived, across chunks, up to count bytes; a scripted
// time-out that has arrived is passed over, as a purge passes it over.
std::uint32_t SerialPort::ReadQueued(void* destination, std::uint32_t count) {
    ScriptedLine& line = scriptedLine;
    ++line.queuedReads;
    auto* bytes = static_cast<std::uint8_t*>(destination);
    std::uint32_t taken = 0;
    // Unlike Read, this loop crosses chunk boundaries and never moves the clock. An arrived empty
    // chunk adds nothing and is stepped over.
    while (line.open && taken < count && line.Arrived(line.nextChunk)) {
        const std::size_t end = line.chunkEnds[line.nextChunk];
        const std::size_t n = std::min<std::size_t>(count - taken, end - line.readOffset);
        if (n > 0) {
            std::memcpy(bytes + taken, line.queued.data() + line.readOffset, n);
        }
        taken += static_cast<std::uint32_t>(n);
        line.readOffset += n;
        if (line.readOffset == end) {
            ++line.nextChunk;
        }
    }
    return taken;
}

// Only what has arrived is thrown away; a reply to a request not yet written
// comes later.
void SerialPort::Purge(std::uint32_t flags) {
    ScriptedLine& line = scriptedLine;
    // The purge is recorded with the count of writes so far, which shows which request it came
    // before.
    line.purges.push_back({flags, line.writes});
    if ((flags & PurgeReceive) == 0) {
        return;
    }
    // A partly read chunk is dropped whole. Chunks tied to a later write, or not yet due, stay
    // queued.
    while (line.Arrived(line.nextChunk)) {
        line.readOffset = line.chunkEnds[line.nextChunk];
        ++line.nextChunk;
    }
}
