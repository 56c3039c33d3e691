#include "device/serial_port.h"

#include "device/modbus_line.h"
#include "device/serial_api.h"
#include "support/simulated_unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The lab joins COM5 and COM6 by one virtual line: bytes written to one end
// arrive at the other.
constexpr const char* LinePath = "\\\\.\\COM5";
constexpr const char* PeerPath = "\\\\.\\COM6";
constexpr const char* MissingPath = "\\\\.\\COM99";
constexpr DWORD PurgeBoth = PURGE_TXCLEAR | PURGE_RXCLEAR;
constexpr std::size_t FlagWordOffset = offsetof(DCB, BaudRate) + sizeof(DWORD);
// Bytes written at one end cross Wine, a pty, socat and a second pty before
// they are in the other end's queue; on a loaded machine that can take long.
constexpr DWORD ArrivalLimitMs = 5000;
constexpr DWORD ArrivalPollMs = 1;

// What the port asked of the system. Each entry records its arguments and,
// unless a test fakes it, passes the call on to the real function.
struct Calls {
    int createFile, closeHandle, getCommState, setCommState, setCommTimeouts, readFile, writeFile,
        purgeComm, clearCommError, getCommModemStatus;
    std::string path;
    DWORD access, shareMode, disposition, flags;
    LPSECURITY_ATTRIBUTES security;
    HANDLE templateFile;
    HANDLE opened, closed;
    DWORD getStateLength;
    DCB setState;
    COMMTIMEOUTS timeouts;
    DWORD purgeFlags;

    int Total() const {
        return createFile + closeHandle + getCommState + setCommState + setCommTimeouts + readFile +
               writeFile + purgeComm + clearCommError + getCommModemStatus;
    }
    int AfterOpen() const { return Total() - createFile; }
};

Calls calls;
const SerialApi systemApi = SystemSerialApi();

// A stand-in device: a handle the system never gave, and a DCB a driver
// might report, with every flag set and distinctive limits and characters.
// It keeps what SetCommState gives it, unless it refuses; readBack then
// changes what GetCommState reports, as a driver that took only part of it.
HANDLE const FakeHandle = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(0x5A5A));
bool fakeDevice = false;
// How many GetCommState calls from here on fail.
int getStateFailures = 0;
bool setStateFails = false;
bool fakeModemLines = true;
// The stand-in device's receive queue. With readRunsOut the next read
// returns nothing, as one whose time-out ran out before the process could
// take what had come meanwhile.
std::string fakeQueue;
bool readRunsOut = false;
void (*readBack)(DCB&) = nullptr;
DCB driverState;

HANDLE WINAPI RecordCreateFile(LPCSTR path, DWORD access, DWORD shareMode,
                               LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                               HANDLE templateFile) {
    ++calls.createFile;
    calls.path = path;
    calls.access = access;
    calls.shareMode = shareMode;
    calls.security = security;
    calls.disposition = disposition;
    calls.flags = flags;
    calls.templateFile = templateFile;
    calls.opened = fakeDevice ? FakeHandle
                              : systemApi.createFile(path, access, shareMode, security, disposition,
                                                     flags, templateFile);
    return calls.opened;
}

BOOL WINAPI RecordCloseHandle(HANDLE handle) {
    ++calls.closeHandle;
    calls.closed = handle;
    return fakeDevice ? TRUE : systemApi.closeHandle(handle);
}

BOOL WINAPI RecordGetCommState(HANDLE handle, LPDCB dcb) {
    ++calls.getCommState;
    calls.getStateLength = dcb->DCBlength;
    if (!fakeDevice) {
        return systemApi.getCommState(handle, dcb);
    }
    if (getStateFailures > 0) {
        --getStateFailures;
        return FALSE;
    }
    *dcb = driverState;
    return TRUE;
}

BOOL WINAPI RecordSetCommState(HANDLE handle, LPDCB dcb) {
    ++calls.setCommState;
    calls.setState = *dcb;
    if (!fakeDevice) {
        return systemApi.setCommState(handle, dcb);
    }
    if (setStateFails) {
        return FALSE;
    }
    driverState = *dcb;
    if (readBack != nullptr) {
        readBack(driverState);
    }
    return TRUE;
}

BOOL WINAPI RecordSetCommTimeouts(HANDLE handle, LPCOMMTIMEOUTS timeouts) {
    ++calls.setCommTimeouts;
    calls.timeouts = *timeouts;
    return fakeDevice ? TRUE : systemApi.setCommTimeouts(handle, timeouts);
}

BOOL WINAPI RecordReadFile(HANDLE handle, LPVOID buffer, DWORD count, LPDWORD done,
                           LPOVERLAPPED overlapped) {
    ++calls.readFile;
    if (!fakeDevice) {
        return systemApi.readFile(handle, buffer, count, done, overlapped);
    }
    *done = readRunsOut ? 0 : std::min<DWORD>(count, static_cast<DWORD>(fakeQueue.size()));
    readRunsOut = false;
    std::memcpy(buffer, fakeQueue.data(), *done);
    fakeQueue.erase(0, *done);
    return TRUE;
}

BOOL WINAPI RecordWriteFile(HANDLE handle, LPCVOID buffer, DWORD count, LPDWORD done,
                            LPOVERLAPPED overlapped) {
    ++calls.writeFile;
    return systemApi.writeFile(handle, buffer, count, done, overlapped);
}

BOOL WINAPI RecordPurgeComm(HANDLE handle, DWORD flags) {
    ++calls.purgeComm;
    calls.purgeFlags = flags;
    return fakeDevice ? TRUE : systemApi.purgeComm(handle, flags);
}

BOOL WINAPI RecordClearCommError(HANDLE handle, LPDWORD errors, LPCOMSTAT status) {
    ++calls.clearCommError;
    if (!fakeDevice) {
        return systemApi.clearCommError(handle, errors, status);
    }
    *errors = 0;
    *status = COMSTAT{};
    status->cbInQue = static_cast<DWORD>(fakeQueue.size());
    return TRUE;
}

BOOL WINAPI RecordGetCommModemStatus(HANDLE handle, LPDWORD status) {
    ++calls.getCommModemStatus;
    if (fakeDevice) {
        *status = 0;
        return fakeModemLines;
    }
    return systemApi.getCommModemStatus(handle, status);
}

SerialApi RecordingApi() {
    return SerialApi{RecordCreateFile,        RecordCloseHandle,     RecordGetCommState,
                     RecordSetCommState,      RecordSetCommTimeouts, RecordReadFile,
                     RecordWriteFile,         RecordPurgeComm,       RecordClearCommError,
                     RecordGetCommModemStatus};
}

DCB DirtyDriverState() {
    DCB dcb;
    std::memset(&dcb, 0xFF, sizeof dcb);
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = 600;
    dcb.wReserved = 0x1234;
    dcb.XonLim = 111;
    dcb.XoffLim = 222;
    dcb.ByteSize = 7;
    dcb.Parity = SPACEPARITY;
    dcb.StopBits = TWOSTOPBITS;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.ErrorChar = 0x3F;
    dcb.EofChar = 0x1A;
    dcb.EvtChar = 0x7E;
    dcb.wReserved1 = 0x5678;
    return dcb;
}

DWORD FlagWord(const DCB& dcb) {
    DWORD word;
    std::memcpy(&word, reinterpret_cast<const BYTE*>(&dcb) + FlagWordOffset, sizeof word);
    return word;
}

// Every system call of the port goes through the recording table.
class SerialPortCalls : public ::testing::Test {
protected:
    void SetUp() override {
        calls = Calls{};
        fakeDevice = false;
        getStateFailures = 0;
        setStateFails = false;
        fakeModemLines = true;
        fakeQueue.clear();
        readRunsOut = false;
        readBack = nullptr;
        driverState = DirtyDriverState();
        serialApi = RecordingApi();
    }
    void TearDown() override { serialApi = systemApi; }
};

TEST_F(SerialPortCalls, OpensByDevicePathExclusivelyAndSynchronously) {
    SerialPort port;
    ASSERT_TRUE(port.Open(LinePath));
    EXPECT_EQ(calls.createFile, 1);
    EXPECT_EQ(calls.path, LinePath);
    EXPECT_EQ(calls.access, static_cast<DWORD>(GENERIC_READ | GENERIC_WRITE));
    EXPECT_EQ(calls.shareMode, 0u) << "another program must not open the device meanwhile";
    EXPECT_EQ(calls.security, nullptr);
    EXPECT_EQ(calls.disposition, static_cast<DWORD>(OPEN_EXISTING));
    EXPECT_EQ(calls.flags, 0u) << "no overlapped I/O";
    EXPECT_EQ(calls.templateFile, nullptr);
}

TEST_F(SerialPortCalls, CloseClosesOnceEvenWhenRepeated) {
    SerialPort port;
    ASSERT_TRUE(port.Open(LinePath));
    port.Close();
    EXPECT_EQ(calls.closeHandle, 1);
    EXPECT_EQ(calls.closed, calls.opened);
    port.Close();
    EXPECT_EQ(calls.closeHandle, 1);
}

TEST_F(SerialPortCalls, DestroyingAnOpenPortClosesIt) {
    auto* port = new SerialPort;
    ASSERT_TRUE(port->Open(LinePath));
    port->Dispose();
    EXPECT_EQ(calls.closeHandle, 1);
    EXPECT_EQ(calls.closed, calls.opened);
}

TEST_F(SerialPortCalls, NothingReachesTheSystemWithoutADevice) {
    SerialPort port;
    EXPECT_FALSE(port.Open(MissingPath));
    BYTE buffer[8] = {1, 2, 3};
    EXPECT_EQ(port.Read(buffer, sizeof buffer), 0u);
    EXPECT_EQ(port.Write(buffer, sizeof buffer), 0u);
    EXPECT_EQ(port.ReadQueued(buffer, sizeof buffer), 0u);
    port.SetLine(ModbusLine::ControlFlags, 19200, 8, EVENPARITY, ONESTOPBIT);
    port.SetTimeouts(ModbusLine::Timeouts(19200));
    port.Purge(PurgeBoth);
    port.Close();
    EXPECT_EQ(calls.createFile, 1);
    EXPECT_EQ(calls.AfterOpen(), 0);

    SerialPort neverOpened;
    EXPECT_EQ(neverOpened.Read(buffer, sizeof buffer), 0u);
    neverOpened.Close();
    EXPECT_EQ(calls.AfterOpen(), 0);
}

// A read whose time-out ran out before the process could take what had come
// meanwhile (a loaded machine) still returns those bytes: they came in time.
// Only what is queued is read then, so that read cannot wait.
TEST_F(SerialPortCalls, AReadThatRanOutTakesWhatCameMeanwhile) {
    const std::string reply("\x01\x04\x08ZOR\0\0\0\0\0\x12\x38", 13);
    struct Case {
        std::string queued;
        std::uint32_t returned;
        std::size_t leftQueued;
        int reads;
    };
    const Case cases[] = {
        {reply, 13, 0, 2},
        {reply.substr(0, 5), 5, 0, 2},
        {reply + "\x55\x66", 13, 2, 2},
        {"", 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queued.size());
        SetUp();
        fakeDevice = true;
        SerialPort port;
        ASSERT_TRUE(port.Open(LinePath));
        fakeQueue = c.queued;
        readRunsOut = true;
        char buffer[13] = {};
        EXPECT_EQ(port.Read(buffer, sizeof buffer), c.returned);
        EXPECT_EQ(std::string(buffer, c.returned), c.queued.substr(0, c.returned));
        EXPECT_EQ(fakeQueue.size(), c.leftQueued);
        EXPECT_EQ(calls.readFile, c.reads);
        EXPECT_FALSE(port.Lost());
    }
}

// The Modbus line set-up overwrites exactly five DCB fields, whatever the
// driver reported before, and keeps the rest.
class ModbusLineSetUp : public SerialPortCalls, public ::testing::WithParamInterface<BYTE> {
protected:
    void SetUp() override {
        SerialPortCalls::SetUp();
        fakeDevice = true;
        ASSERT_TRUE(port.Open(LinePath));
    }
    SerialPort port;
};

TEST_P(ModbusLineSetUp, TurnsFlowControlAndParityCheckOffKeepsTheRest) {
    const BYTE parity = GetParam();
    const DCB before = driverState;
    EXPECT_TRUE(ModbusLine::Apply(port, 19200, parity)) << "a device that keeps it all";
    // The driver's state is read before the set (and read back after it).
    ASSERT_EQ(calls.getCommState, 2);
    ASSERT_EQ(calls.setCommState, 1);
    driverState = before;
    EXPECT_EQ(calls.getStateLength, sizeof(DCB));
    const DCB& set = calls.setState;
    EXPECT_EQ(set.DCBlength, sizeof(DCB));
    EXPECT_EQ(set.BaudRate, 19200u);
    EXPECT_EQ(FlagWord(set), 1u);
    EXPECT_EQ(set.fBinary, 1u);
    EXPECT_EQ(set.fParity, 0u);
    EXPECT_EQ(set.fOutxCtsFlow, 0u);
    EXPECT_EQ(set.fOutxDsrFlow, 0u);
    EXPECT_EQ(set.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
    EXPECT_EQ(set.fRtsControl, static_cast<DWORD>(RTS_CONTROL_DISABLE));
    EXPECT_EQ(set.fOutX, 0u);
    EXPECT_EQ(set.fInX, 0u);
    EXPECT_EQ(set.ByteSize, 8);
    EXPECT_EQ(set.Parity, parity);
    EXPECT_EQ(set.StopBits, ONESTOPBIT);
    EXPECT_EQ(set.wReserved, driverState.wReserved);
    EXPECT_EQ(set.XonLim, driverState.XonLim);
    EXPECT_EQ(set.XoffLim, driverState.XoffLim);
    EXPECT_EQ(set.XonChar, driverState.XonChar);
    EXPECT_EQ(set.XoffChar, driverState.XoffChar);
    EXPECT_EQ(set.ErrorChar, driverState.ErrorChar);
    EXPECT_EQ(set.EofChar, driverState.EofChar);
    EXPECT_EQ(set.EvtChar, driverState.EvtChar);
    EXPECT_EQ(set.wReserved1, driverState.wReserved1);

    // The line's read time-outs at 19200 baud: per byte one character of 11
    // bits in whole ms rounded down, plus 1 ms (11000 / 19200 = 0, + 1 = 1);
    // in all 300 bit times in whole ms rounded down for the unit's
    // turnaround, plus 100 ms (300000 / 19200 = 15, + 100 = 115).
    ASSERT_EQ(calls.setCommTimeouts, 1);
    EXPECT_EQ(calls.timeouts.ReadIntervalTimeout, 0u);
    EXPECT_EQ(calls.timeouts.ReadTotalTimeoutMultiplier, 1u);
    EXPECT_EQ(calls.timeouts.ReadTotalTimeoutConstant, 115u);
    EXPECT_EQ(calls.timeouts.WriteTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(calls.timeouts.WriteTotalTimeoutConstant, 100u);
}

INSTANTIATE_TEST_SUITE_P(Parities, ModbusLineSetUp,
                         ::testing::Values(NOPARITY, ODDPARITY, EVENPARITY, MARKPARITY));

TEST_F(ModbusLineSetUp, UnreadableDriverStateLeavesOtherFieldsZero) {
    getStateFailures = 2;
    EXPECT_FALSE(ModbusLine::Apply(port, 1200, ODDPARITY)) << "nothing could be read back";
    DCB expected{};
    expected.DCBlength = sizeof(DCB);
    expected.BaudRate = 1200;
    expected.fBinary = 1;
    expected.ByteSize = 8;
    expected.Parity = ODDPARITY;
    expected.StopBits = ONESTOPBIT;
    EXPECT_EQ(std::memcmp(&calls.setState, &expected, sizeof(DCB)), 0);
}

// A converter powered from DTR, or whose transmitter follows RTS, gets its
// lines through the flag word; the window tool's line keeps both off.
TEST_F(ModbusLineSetUp, ConverterLinesReachTheDcb) {
    EXPECT_TRUE(ModbusLine::Apply(port, 19200, EVENPARITY, {true, LineControl::Rts::Toggle}));
    EXPECT_EQ(calls.setState.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
    EXPECT_EQ(calls.setState.fRtsControl, static_cast<DWORD>(RTS_CONTROL_TOGGLE));
    EXPECT_EQ(calls.setState.fBinary, 1u);
    EXPECT_EQ(calls.setState.fOutxCtsFlow, 0u);
    EXPECT_TRUE(ModbusLine::Apply(port, 19200, EVENPARITY, {false, LineControl::Rts::On}));
    EXPECT_EQ(calls.setState.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
    EXPECT_EQ(calls.setState.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));
}

// The time-outs divide by the rate.
TEST_F(ModbusLineSetUp, RateZeroTouchesNeitherLineNorTimeouts) {
    EXPECT_FALSE(ModbusLine::Apply(port, 0, EVENPARITY));
    EXPECT_EQ(calls.AfterOpen(), 0);
}

// The line is taken only when the driver's state could be read, SetCommState
// succeeds and GetCommState then reads back the rate (or the one a USB
// adapter's divider achieved, within 2 %), byte size, stop bits and parity
// set (mark parity at 19200 baud here). A line without modem lines
// (GetCommModemStatus refused: Wine's COM port on a pty) reads back no parity
// whatever was set, and its parity is not compared.
struct CheckCase {
    const char* name;
    void (*readBack)(DCB&);
    bool setFails;
    int getStateFailures;
    bool modemLines;
    bool taken;
};

void OtherRate(DCB& dcb) {
    dcb.BaudRate = 9600;
}
void AchievedJustWithin(DCB& dcb) {
    dcb.BaudRate = 19584; // 2 % above
}
void AchievedJustBeyond(DCB& dcb) {
    dcb.BaudRate = 18815; // 2 % below, and a little more
}
void SevenBits(DCB& dcb) {
    dcb.ByteSize = 7;
}
void TwoStopBits(DCB& dcb) {
    dcb.StopBits = TWOSTOPBITS;
}
void OddKept(DCB& dcb) {
    dcb.Parity = ODDPARITY;
}
void NoParity(DCB& dcb) {
    dcb.Parity = NOPARITY;
}
void FlowControlOn(DCB& dcb) {
    dcb.fOutX = 1;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
}

class LineCheck : public ModbusLineSetUp {};

TEST_F(LineCheck, TakenOnlyWhenTheDeviceHoldsIt) {
    const CheckCase cases[] = {
        {"KeepsItAll", nullptr, false, 0, true, true},
        {"RefusesTheSet", nullptr, true, 0, true, false},
        {"StateUnreadableBeforeTheSet", nullptr, false, 1, true, false},
        {"StateUnreadableAtAll", nullptr, false, 2, true, false},
        {"OtherRate", OtherRate, false, 0, true, false},
        {"AchievedRateWithinTolerance", AchievedJustWithin, false, 0, true, true},
        {"AchievedRateBeyondTolerance", AchievedJustBeyond, false, 0, true, false},
        {"SevenBits", SevenBits, false, 0, true, false},
        {"TwoStopBits", TwoStopBits, false, 0, true, false},
        {"OddKept", OddKept, false, 0, true, false},
        {"NoParityOnARealLine", NoParity, false, 0, true, false},
        {"NoParityWithoutModemLines", NoParity, false, 0, false, true},
        {"OtherRateWithoutModemLines", OtherRate, false, 0, false, false},
        {"FlowControlNotCompared", FlowControlOn, false, 0, true, true},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        driverState = DirtyDriverState();
        readBack = c.readBack;
        setStateFails = c.setFails;
        getStateFailures = c.getStateFailures;
        fakeModemLines = c.modemLines;
        EXPECT_EQ(port.SetLine(ModbusLine::ControlFlags, 19200, 8, MARKPARITY, ONESTOPBIT),
                  c.taken);
    }
}

// The real virtual line.
class SerialLine : public ::testing::Test {
protected:
    void SetUp() override {
        calls = Calls{};
        fakeDevice = false;
        serialApi = systemApi;
        serialApi.createFile = RecordCreateFile;
        serialApi.getCommModemStatus = RecordGetCommModemStatus;
        ASSERT_TRUE(line.Open(LinePath));
        lineHandle = calls.opened;
        ASSERT_TRUE(peer.Open(PeerPath));
        ApplyRate(19200);
    }
    void TearDown() override { serialApi = systemApi; }

    void ApplyRate(DWORD baudRate) {
        ModbusLine::Apply(line, baudRate, EVENPARITY);
        ModbusLine::Apply(peer, baudRate, EVENPARITY);
        line.Purge(PurgeBoth);
        peer.Purge(PurgeBoth);
    }

    // Waits until `count` bytes written at the peer are in the line's
    // receive queue; false when they are not within the limit.
    bool BytesArrive(DWORD count) const {
        const DWORD start = GetTickCount();
        for (;;) {
            DWORD errors = 0;
            COMSTAT status{};
            if (ClearCommError(lineHandle, &errors, &status) && status.cbInQue >= count) {
                return true;
            }
            if (GetTickCount() - start > ArrivalLimitMs) {
                return false;
            }
            Sleep(ArrivalPollMs);
        }
    }

    SerialPort line;
    SerialPort peer;
    HANDLE lineHandle = INVALID_HANDLE_VALUE;
};

// A pty keeps no parity (it reads back as none), so the parity is checked
// through the recording table above; rate, size, stop bits, flow control and
// the time-outs survive the trip to the device.
TEST_F(SerialLine, ModbusLineSetUpReachesTheDevice) {
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    ASSERT_TRUE(GetCommState(lineHandle, &dcb));
    dcb.BaudRate = 2400;
    dcb.ByteSize = 7;
    dcb.StopBits = TWOSTOPBITS;
    dcb.fOutX = 1;
    dcb.fInX = 1;
    ASSERT_TRUE(SetCommState(lineHandle, &dcb));

    ModbusLine::Apply(line, 9600, EVENPARITY);
    dcb = DCB{};
    dcb.DCBlength = sizeof(DCB);
    ASSERT_TRUE(GetCommState(lineHandle, &dcb));
    EXPECT_EQ(dcb.BaudRate, 9600u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_EQ(dcb.fOutxCtsFlow, 0u);
    EXPECT_EQ(dcb.fOutX, 0u);
    EXPECT_EQ(dcb.fInX, 0u);
    // The line's read time-outs at 9600 baud: per byte one character of 11
    // bits in whole ms rounded down, plus 1 ms (11000 / 9600 = 1, + 1 = 2);
    // in all 300 bit times in whole ms rounded down for the unit's
    // turnaround, plus 100 ms (300000 / 9600 = 31, + 100 = 131).
    COMMTIMEOUTS timeouts{};
    ASSERT_TRUE(GetCommTimeouts(lineHandle, &timeouts));
    EXPECT_EQ(timeouts.ReadIntervalTimeout, 0u);
    EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 2u);
    EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 131u);
    EXPECT_EQ(timeouts.WriteTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 100u);
}

struct SilenceCase {
    DWORD baudRate;
    double expectedMilliseconds; // 5 bytes x multiplier + constant
};

class SilentLine : public SerialLine, public ::testing::WithParamInterface<SilenceCase> {};

// The point is that the time-out formula is applied, not the clock: the
// bounds are wide enough for a loaded machine.
TEST_P(SilentLine, ReadGivesUpAfterTheTimeout) {
    const SilenceCase& c = GetParam();
    ApplyRate(c.baudRate);
    BYTE buffer[5];
    const auto start = std::chrono::steady_clock::now();
    const DWORD count = line.Read(buffer, sizeof buffer);
    const std::chrono::duration<double, std::milli> waited =
        std::chrono::steady_clock::now() - start;
    EXPECT_EQ(count, 0u);
    EXPECT_GE(waited.count(), 0.8 * c.expectedMilliseconds);
    EXPECT_LE(waited.count(), 3.0 * c.expectedMilliseconds);
}

// 5 bytes of the per-byte read time-out plus the constant, by the rule in
// ModbusLineSetUp: 19200 baud 5 x 1 + 115 = 120 ms; 1200 baud 5 x 10 + 350
// (11000 / 1200 = 9, + 1; 300000 / 1200 = 250, + 100) = 400 ms.
INSTANTIATE_TEST_SUITE_P(Rates, SilentLine,
                         ::testing::Values(SilenceCase{19200, 120}, SilenceCase{1200, 400}));

TEST_F(SerialLine, WrittenBytesReachThePeer) {
    const BYTE sent[] = {0x01, 0x04, 0x00, 0x00, 0x00, 0x04, 0xF1, 0xC9};
    EXPECT_EQ(line.Write(sent, sizeof sent), sizeof sent);
    BYTE received[sizeof sent] = {};
    EXPECT_EQ(peer.Read(received, sizeof received), sizeof sent);
    EXPECT_EQ(std::memcmp(received, sent, sizeof sent), 0);
}

TEST_F(SerialLine, ReadReturnsWhatArrivedBeforeTheTimeout) {
    const BYTE sent[] = {0x01, 0x84, 0x02};
    ASSERT_EQ(peer.Write(sent, sizeof sent), sizeof sent);
    BYTE received[5] = {};
    EXPECT_EQ(line.Read(received, sizeof received), sizeof sent);
    EXPECT_EQ(std::memcmp(received, sent, sizeof sent), 0);
}

// What waits is taken at once, no more than asked for, and an empty queue
// gives nothing without waiting out the read time-out.
TEST_F(SerialLine, ReadQueuedTakesWhatWaitsWithoutWaiting) {
    ApplyRate(1200);
    BYTE buffer[8] = {};
    using Clock = std::chrono::steady_clock;
    Clock::duration spent{};
    const auto readQueued = [&](BYTE* into, DWORD size) {
        const Clock::time_point start = Clock::now();
        const DWORD count = line.ReadQueued(into, size);
        spent += Clock::now() - start;
        return count;
    };
    EXPECT_EQ(readQueued(buffer, sizeof buffer), 0u);
    const BYTE sent[] = {0xAA, 0xBB, 0xCC};
    ASSERT_EQ(peer.Write(sent, sizeof sent), sizeof sent);
    ASSERT_TRUE(BytesArrive(sizeof sent));
    EXPECT_EQ(readQueued(buffer, 2), 2u);
    EXPECT_EQ(readQueued(buffer + 2, sizeof buffer - 2), 1u);
    EXPECT_EQ(std::memcmp(buffer, sent, sizeof sent), 0);
    EXPECT_EQ(readQueued(buffer, sizeof buffer), 0u);
    // A read of the empty queue that waited out the time-out would take the
    // whole of it (430 ms at 1200 baud for 8 bytes); the four calls that take
    // what waits take a few milliseconds in all under Wine, and only a
    // machine that held this test up for that long could make them look
    // like one.
    const std::chrono::duration<double, std::milli> waited = spent;
    EXPECT_LT(waited.count(), ModbusLine::LongestReadWait(1200, sizeof buffer));
}

struct PurgeCase {
    bool purge;
    DWORD left;
};

class PurgedLine : public SerialLine, public ::testing::WithParamInterface<PurgeCase> {};

TEST_P(PurgedLine, PurgeDropsBytesWaitingInTheQueue) {
    const BYTE sent[] = {0xAA, 0xBB, 0xCC};
    ASSERT_EQ(peer.Write(sent, sizeof sent), sizeof sent);
    ASSERT_TRUE(BytesArrive(sizeof sent));
    if (GetParam().purge) {
        line.Purge(PurgeBoth);
    }
    BYTE received[5];
    EXPECT_EQ(line.Read(received, sizeof received), GetParam().left);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithout, PurgedLine,
                         ::testing::Values(PurgeCase{true, 0}, PurgeCase{false, 3}));

// Wine's COM port on a pty: every parity is set and reads back as none, and
// the line has no modem lines, so each is taken.
TEST_F(SerialLine, EveryParityIsTakenOnAPty) {
    for (const BYTE parity : {NOPARITY, ODDPARITY, EVENPARITY, MARKPARITY}) {
        calls.getCommModemStatus = 0;
        EXPECT_TRUE(ModbusLine::Apply(line, 19200, parity)) << static_cast<int>(parity);
        EXPECT_EQ(calls.getCommModemStatus, parity == NOPARITY ? 0 : 1)
            << "asked only when the parity reads back otherwise";
    }
}

TEST_F(SerialLine, ASilentLineIsNotLost) {
    BYTE buffer[5];
    EXPECT_EQ(line.Read(buffer, sizeof buffer), 0u);
    EXPECT_FALSE(line.Lost());
}

// The lab's unit on COM7 pulled out (zorsim's unplug hangs up its pty):
// reads and writes on the old handle find the device gone, also once the
// unit is plugged in again; the port opened again reaches it.
class PulledOutLine : public ::testing::Test {
protected:
    void SetUp() override {
        serialApi = systemApi;
        ASSERT_TRUE(unit.Command("reset"));
        ASSERT_TRUE(port.Open(UnitPath));
        ASSERT_TRUE(ModbusLine::Apply(port, 19200, EVENPARITY));
    }
    void TearDown() override {
        port.Close();
        unit.Command("plug");
    }

    // One identity request; whether its reply came whole.
    bool Exchange() {
        const BYTE request[] = {0x01, 0x04, 0x00, 0x00, 0x00, 0x04, 0xF1, 0xC9};
        BYTE reply[13];
        port.Purge(PurgeBoth);
        return port.Write(request, sizeof request) == sizeof request &&
               port.Read(reply, sizeof reply) == sizeof reply;
    }

    static constexpr const char* UnitPath = "\\\\.\\COM7";
    SimulatedUnit unit{"unit"};
    SerialPort port;
};

TEST_F(PulledOutLine, LostUntilOpenedAgain) {
    ASSERT_TRUE(Exchange());
    EXPECT_FALSE(port.Lost());
    ASSERT_TRUE(unit.Command("unplug"));
    EXPECT_FALSE(Exchange());
    EXPECT_TRUE(port.Lost());
    BYTE buffer[5];
    EXPECT_EQ(port.Read(buffer, sizeof buffer), 0u);
    EXPECT_TRUE(port.Lost()) << "a read alone tells it too";

    ASSERT_TRUE(unit.Command("plug"));
    EXPECT_FALSE(Exchange());
    EXPECT_TRUE(port.Lost()) << "the old handle stays dead";
    EXPECT_FALSE(ModbusLine::Apply(port, 19200, EVENPARITY)) << "a dead handle takes no line";

    port.Close();
    EXPECT_FALSE(port.Lost());
    ASSERT_TRUE(port.Open(UnitPath));
    EXPECT_TRUE(ModbusLine::Apply(port, 19200, EVENPARITY));
    EXPECT_TRUE(Exchange());
    EXPECT_FALSE(port.Lost());
}

} // namespace
