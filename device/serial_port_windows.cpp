#include "device/serial_port.h"

#include "device/line_rate.h"
#include "device/serial_api.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

static_assert(sizeof(DCB) == 28, "the DCB is the platform's 28-byte record");
static_assert(SerialPort::PurgeTransmit == PURGE_TXCLEAR &&
                  SerialPort::PurgeReceive == PURGE_RXCLEAR,
              "the purge flags are passed on unchanged");
static_assert(SerialPort::OneStopBit == ONESTOPBIT, "stop-bit codes are passed on unchanged");

// The DCB's bit fields (fBinary .. fAbortOnError) share the 32-bit word right
// after BaudRate; the caller sets them all at once.
constexpr std::size_t FlagWordOffset = offsetof(DCB, BaudRate) + sizeof(DWORD);

// Synchronous, non-overlapped I/O: no flags and no attributes.
constexpr DWORD NoFlags = 0;
// Nobody else may open the device while it is held.
constexpr DWORD ExclusiveShareMode = 0;

// At most count of the queued bytes: a read of no more than the driver
// holds returns at once, whatever the read time-outs say.
DWORD ReadAtOnce(HANDLE handle, void* destination, DWORD count, DWORD queued) {
    if (queued == 0) {
        return 0;
    }
    DWORD received = 0;
    serialApi.readFile(handle, destination, std::min(count, queued), &received, nullptr);
    return received;
}

DCB EmptyDcb() {
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    return dcb;
}

// Whether the device has modem-control lines. Wine gives a COM port mapped to
// a pseudo-terminal none (GetCommModemStatus fails with ERROR_NOT_SUPPORTED),
// and such a line keeps no parity: it reads back as none whatever was set.
bool HasModemLines(HANDLE handle) {
    DWORD status = 0;
    return serialApi.getCommModemStatus(handle, &status) != FALSE;
}

// What the device holds against what was set: rate (the one its divider
// achieved may differ a little), byte size, stop bits and, unless the line
// has no parity to keep, the parity.
bool Holds(HANDLE handle, const DCB& asked) {
    DCB held = EmptyDcb();
    if (!serialApi.getCommState(handle, &held)) {
        return false;
    }
    if (!LineRate::Holds(asked.BaudRate, held.BaudRate) || held.ByteSize != asked.ByteSize ||
        held.StopBits != asked.StopBits) {
        return false;
    }
    return held.Parity == asked.Parity || !HasModemLines(handle);
}

} // namespace

SerialPort::SerialPort()
    : lost(false), denied(false), echo(Echo::Unknown), handle(INVALID_HANDLE_VALUE) {}

SerialPort::~SerialPort() {
    Close();
}

bool SerialPort::IsOpen() const {
    return handle != INVALID_HANDLE_VALUE;
}

bool SerialPort::Open(const char* devicePath) {
    handle = serialApi.createFile(devicePath, GENERIC_READ | GENERIC_WRITE, ExclusiveShareMode,
                                  nullptr, OPEN_EXISTING, NoFlags, nullptr);
    lost = false;
    echo = Echo::Unknown;
    return IsOpen();
}

void SerialPort::Close() {
    if (!IsOpen()) {
        return;
    }
    serialApi.closeHandle(handle);
    handle = INVALID_HANDLE_VALUE;
    lost = false;
}

bool SerialPort::Lost() const {
    return lost;
}

bool SerialPort::Denied() const {
    return denied;
}

// SetCommState's own result first: a driver refuses what it cannot do at all.
// A driver state that could not be read is set all the same (as zeros beyond
// the five values), but such a line is not the one asked for.
bool SerialPort::SetLine(std::uint32_t controlFlags, std::uint32_t baudRate, std::uint8_t byteSize,
                         std::uint8_t parity, std::uint8_t stopBits) {
    if (!IsOpen()) {
        return false;
    }
    DCB dcb = EmptyDcb();
    const bool known = serialApi.getCommState(handle, &dcb) != FALSE;
    dcb.BaudRate = baudRate;
    const DWORD flagWord = controlFlags;
    std::memcpy(reinterpret_cast<BYTE*>(&dcb) + FlagWordOffset, &flagWord, sizeof flagWord);
    dcb.ByteSize = byteSize;
    dcb.Parity = parity;
    dcb.StopBits = stopBits;
    const bool taken = serialApi.setCommState(handle, &dcb) && Holds(handle, dcb) && known;
    if (!taken) {
        CheckDevice();
    }
    return taken;
}

void SerialPort::SetTimeouts(const SerialTimeouts& timeouts) {
    if (!IsOpen()) {
        return;
    }
    COMMTIMEOUTS record{};
    record.ReadIntervalTimeout = timeouts.ReadIntervalTimeout;
    record.ReadTotalTimeoutMultiplier = timeouts.ReadTotalTimeoutMultiplier;
    record.ReadTotalTimeoutConstant = timeouts.ReadTotalTimeoutConstant;
    record.WriteTotalTimeoutMultiplier = timeouts.WriteTotalTimeoutMultiplier;
    record.WriteTotalTimeoutConstant = timeouts.WriteTotalTimeoutConstant;
    serialApi.setCommTimeouts(handle, &record);
}

std::uint32_t SerialPort::Read(void* destination, std::uint32_t count) {
    if (!IsOpen()) {
        return 0;
    }
    // The call's own success flag is ignored: a failure reports 0 bytes,
    // exactly like a time-out with nothing received.
    DWORD received = 0;
    serialApi.readFile(handle, destination, count, &received, nullptr);
    if (received < count) {
        // Bytes that came while this process was not running (the time-out
        // ran out before it could take them) came in time.
        received += ReadAtOnce(handle, static_cast<std::uint8_t*>(destination) + received,
                               count - received, CheckDevice());
    }
    return received;
}

std::uint32_t SerialPort::Write(const void* source, std::uint32_t count) {
    if (!IsOpen()) {
        return 0;
    }
    DWORD written = 0;
    serialApi.writeFile(handle, source, count, &written, nullptr);
    if (written < count) {
        CheckDevice();
    }
    return written;
}

// A device that has gone fails ClearCommError, which a present one does
// not: a removed adapter's driver fails its requests, and under Wine a pty
// that has hung up fails it with ERROR_NOT_READY while its ReadFile still
// succeeds with nothing after the full time-out. Asked only after a transfer
// came short or a line was not taken, so a line that answers costs no extra
// call. Line errors it clears stop nothing: fAbortOnError is off.
std::uint32_t SerialPort::CheckDevice() {
    DWORD errors = 0;
    COMSTAT status{};
    if (!serialApi.clearCommError(handle, &errors, &status)) {
        lost = true;
        return 0;
    }
    return status.cbInQue;
}

void SerialPort::GiveBackAll() {}

bool SerialPort::CheckPresent() {
    if (!IsOpen()) {
        return false;
    }
    CheckDevice();
    return !lost;
}

// The driver's count of queued bytes first, then only those.
std::uint32_t SerialPort::ReadQueued(void* destination, std::uint32_t count) {
    if (!IsOpen()) {
        return 0;
    }
    DWORD errors = 0;
    COMSTAT status{};
    if (!serialApi.clearCommError(handle, &errors, &status)) {
        return 0;
    }
    return ReadAtOnce(handle, destination, count, status.cbInQue);
}

void SerialPort::Purge(std::uint32_t flags) {
    if (!IsOpen()) {
        return;
    }
    serialApi.purgeComm(handle, flags);
}
