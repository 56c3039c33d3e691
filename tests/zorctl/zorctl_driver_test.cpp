// zorctl in this process on the lab's lines, with a driver that does what
// some real Windows drivers do and Wine does not: the port's system calls go
// through the kernel32 table (serial_api.h), whose entries the cases wrap.
#include "device/serial_api.h"
#include "support/simulated_unit.h"
#include "zorctl/program/zorctl_program.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

constexpr int Done = 0;
constexpr int PortNotOpened = 3;
constexpr const char* PacedPort = "COM13";
constexpr const char* PacedDevice = "\\\\.\\COM13";
constexpr const char* UnitPort = "COM11";
// A driver seen to refuse an open this soon after the port was closed.
constexpr ULONGLONG RefusedAfterCloseMs = 500;

const SerialApi systemApi = SystemSerialApi();

int opens = 0;
ULONGLONG lastClose = 0;
// The rate GetCommState reports for the one set, as a USB CDC adapter
// reports the rate its divider achieved; 0 reports what was set.
DWORD achievedRate = 0;

HANDLE WINAPI OpenRefusedRightAfterClose(LPCSTR path, DWORD access, DWORD share,
                                         LPSECURITY_ATTRIBUTES security, DWORD disposition,
                                         DWORD flags, HANDLE templateFile) {
    ++opens;
    if (lastClose != 0 && GetTickCount64() - lastClose < RefusedAfterCloseMs) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return systemApi.createFile(path, access, share, security, disposition, flags, templateFile);
}

BOOL WINAPI NoteClose(HANDLE handle) {
    lastClose = GetTickCount64();
    return systemApi.closeHandle(handle);
}

BOOL WINAPI ReportAchievedRate(HANDLE handle, LPDCB dcb) {
    const BOOL read = systemApi.getCommState(handle, dcb);
    if (read && achievedRate != 0) {
        dcb->BaudRate = achievedRate;
    }
    return read;
}

int Zorctl(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "zorctl");
    return RunZorctl(static_cast<int>(arguments.size()), arguments.data());
}

class ZorctlOnARealDriver : public ::testing::Test {
protected:
    void SetUp() override {
        opens = 0;
        lastClose = 0;
        achievedRate = 0;
        serialApi = systemApi;
    }
    void TearDown() override { serialApi = systemApi; }
};

// A driver may refuse to open a port right after it was closed ("Access is
// denied"). The scan keeps one port open for its probes and for asking the
// unit it found through the unit link.
TEST_F(ZorctlOnARealDriver, TheScanOpensItsPortOnce) {
    SimulatedUnit paced("zorscan");
    ASSERT_TRUE(paced.Command("reset"));
    ASSERT_TRUE(paced.Command("set address 2"));
    serialApi.createFile = OpenRefusedRightAfterClose;
    serialApi.closeHandle = NoteClose;
    EXPECT_EQ(Zorctl({"scan", PacedPort, "--addresses", "1-3"}), Done);
    EXPECT_EQ(opens, 1) << PacedDevice;
    EXPECT_TRUE(paced.Command("reset"));
}

// An adapter reports the rate it achieved: within 2 % of 19200 it runs the
// line, beyond that it does not.
TEST_F(ZorctlOnARealDriver, AnAchievedRateWithinAUartsToleranceIsTaken) {
    SimulatedUnit unit("zorctl");
    ASSERT_TRUE(unit.Command("reset"));
    serialApi.getCommState = ReportAchievedRate;
    struct Case {
        DWORD achieved;
        int exitCode;
    };
    for (const Case c : {Case{19584, Done}, Case{18816, Done}, Case{19700, PortNotOpened}}) {
        achievedRate = c.achieved;
        EXPECT_EQ(Zorctl({"info", UnitPort}), c.exitCode) << c.achieved;
    }
}

} // namespace
