#pragma once

#include "device/serial_timeouts.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// The far end of the line as the scripted SerialPort stand-in sees it. Each
// Read is served from the next chunk only, so a test decides exactly what
// every Read call returns; an empty chunk is a Read that times out with
// nothing. Bytes a Read did not ask for stay queued for the next one.
//
// A chunk arrives in answer to a request: it can be read, and is emptied by a
// purge of the receive queue, only once that request has been written. Until
// then a Read meets an empty queue and times out. So bytes scripted after a
// silence (a unit answering after the wait) are in the queue when the next
// request goes out, and that request's own reply is not yet.
//
// The line keeps a clock of its own, which is also the master's clock
// (LineClock): a Read that finds nothing waits its whole time-out, as the
// time-outs last set give it, and a chunk scripted with a delay arrives that
// long after its request was written, within a Read that waits long enough.
// Time moves only so (and by LineClock::WaitUntil), so every test runs in no
// time. With tickMicros set, the driver times its reads as a Windows serial
// driver does, on the system timer tick: a time-out lasts a whole number of
// ticks (2 ms as long as one), while bytes that come end a read at once.
struct ScriptedLine {
    // Back to an open, empty line that has seen no calls. The storage is kept,
    // so that a loop of exchanges allocates nothing here once it has run.
    void Reset();

    // Bytes that one Read can deliver (at most as many as it asks for), sent
    // in answer to the request being scripted.
    void Arrive(std::initializer_list<std::uint8_t> bytes);
    void Arrive(const std::vector<std::uint8_t>& bytes);
    void Arrive(const std::uint8_t* bytes, std::size_t count);
    // Bytes that arrive delayMs after the request being scripted is written
    // (a slow unit, or one answering after the master's wait).
    void ArriveAfter(int delayMs, const std::vector<std::uint8_t>& bytes);
    // One Read that times out with nothing.
    void Silence();
    // What is scripted from here on answers the next request: it arrives only
    // after one more Write.
    void NextRequest();
    // Bytes already waiting in the receive queue when the request being
    // scripted goes out; script them before its reply.
    void Waiting(const std::vector<std::uint8_t>& bytes);
    void Waiting(const std::uint8_t* bytes, std::size_t count);
    // Bytes neither read nor purged yet, whether they have arrived or not.
    int Pending() const;
    // Whether the chunk is scripted and its request has been written.
    bool Arrived(std::size_t chunk) const;
    // When the chunk arrives: its request written and its delay gone by;
    // -1 while its request has not been written.
    std::int64_t ArrivalTime(std::size_t chunk) const;

    struct PurgeCall {
        std::uint32_t flags;
        int writesBefore;
    };

    bool open = true;
    // What the stand-in reports: the device held the line asked for, the
    // device has gone. A lost device's Read waits its whole time-out and
    // brings nothing, as a hung-up port does under Wine.
    bool lineTaken = true;
    bool lost = false;
    // Not 0: the rate the port reports it achieved, whatever was asked (a
    // USB CDC adapter reports 115942 for 115200); the line is taken only
    // when that is the rate asked (LineRate).
    std::uint32_t achievedRate = 0;
    // Not 0: read time-outs expire on a timer tick this long.
    std::int64_t tickMicros = 0;
    int reads = 0;
    int writes = 0;
    int queuedReads = 0; // ReadQueued calls, which never wait
    std::vector<PurgeCall> purges;
    std::vector<std::uint32_t> readSizes;
    std::vector<std::uint8_t> written;

    struct LineCall {
        std::uint32_t controlFlags, baudRate;
        std::uint8_t byteSize, parity, stopBits;
    };
    std::vector<LineCall> lineCalls;
    std::vector<SerialTimeouts> timeoutCalls;
    // "line" and "timeouts" in call order.
    std::vector<std::string> setupOrder;

    // Every chunk's bytes one after the other, where each chunk ends, and the
    // Write after which it arrives (1 for the first request).
    std::vector<std::uint8_t> queued;
    std::vector<std::size_t> chunkEnds;
    std::vector<int> chunkAfterWrite;
    std::vector<std::int64_t> chunkDelay; // microseconds after that Write
    std::vector<std::int64_t> writeTimes; // of each Write, in microseconds
    std::int64_t nowMicros = 0;
    SerialTimeouts timeouts{};
    int scriptedRequest = 1;
    std::size_t nextChunk = 0;
    std::size_t readOffset = 0;

private:
    void Add(const std::uint8_t* bytes, std::size_t count, int afterWrite,
             std::int64_t delayMicros = 0);
};

extern ScriptedLine scriptedLine;
