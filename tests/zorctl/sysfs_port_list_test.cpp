// The Linux port list on a sysfs tree of the test's own, laid out as the
// kernel lays out /sys/class/tty, with a /dev and a /dev/serial/by-id beside
// it: which terminals count as ports is decided without real hardware.
#include "zorctl/ports/sysfs_port_list.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One terminal as sysfs shows it.
struct Tty {
    const char* name;
    bool device;      // a "device" link to the hardware behind it
    const char* type; // the UART type file, or none
    bool node;        // its node under /dev
};

class FakeSysfs : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/zor-sysfs-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root = name;
        folders.classTty = (root / "sys/class/tty").string();
        folders.devices = (root / "dev").string();
        folders.byId = (root / "dev/serial/by-id").string();
        fs::create_directories(root / "sys/devices/platform/serial8250");
        fs::create_directories(folders.classTty);
        fs::create_directories(folders.devices);
    }
    // A folder of the test's own, with no mount below it.
    void TearDown() override { fs::remove_all(root); }

    void Add(const Tty& tty) {
        const fs::path folder = fs::path(folders.classTty) / tty.name;
        fs::create_directories(folder);
        if (tty.device) {
            fs::create_directory_symlink(root / "sys/devices/platform/serial8250",
                                         folder / "device");
        }
        if (tty.type != nullptr) {
            std::ofstream(folder / "type") << tty.type << "\n";
        }
        if (tty.node) {
            std::ofstream(fs::path(folders.devices) / tty.name).put('\0');
        }
    }

    void AddById(const std::string& name) {
        fs::create_directories(folders.byId);
        fs::create_symlink("../../ttyUSB0", fs::path(folders.byId) / name);
    }

    std::string Dev(const std::string& name) const { return folders.devices + "/" + name; }

    fs::path root;
    sysfs_port_list::Folders folders;
};

TEST_F(FakeSysfs, PortsWithHardwareBehindThemInNaturalOrderThenTheStableNames) {
    const Tty ttys[] = {
        {"console", false, nullptr, true}, // no hardware: the console
        {"tty0", false, nullptr, true},    // a virtual terminal
        {"ptmx", false, nullptr, true},    // the pseudo-terminal master
        {"ttyS0", true, "4", true},        // a 16550A
        {"ttyS1", true, "0", true},        // a placeholder: no UART found
        {"ttyS10", true, "1", true},       // an 8250, listed after ttyS2
        {"ttyS2", true, "4", true},        //
        {"ttyS3", true, "garbage", true},  // a type that says nothing: kept
        {"ttyUSB0", true, nullptr, true},  // a USB adapter has no UART type
        {"ttyUSB1", true, nullptr, false}, // described, but its node is gone
        {"ttyACM0", true, nullptr, true},  // a CDC-ACM board
    };
    for (const Tty& tty : ttys) {
        Add(tty);
    }
    AddById("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    AddById("usb-Arduino_Uno_7563331-if00");

    const std::vector<std::string> expected = {
        Dev("ttyS0"),
        Dev("ttyS2"),
        Dev("ttyS3"),
        Dev("ttyS10"),
        Dev("ttyACM0"),
        Dev("ttyUSB0"),
        folders.byId + "/usb-Arduino_Uno_7563331-if00",
        folders.byId + "/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
    };
    EXPECT_EQ(sysfs_port_list::Ports(folders), expected);
}

TEST_F(FakeSysfs, NoDescriptionsNoPorts) {
    fs::remove_all(root / "sys");
    EXPECT_TRUE(sysfs_port_list::Ports(folders).empty()) << "no sysfs, no by-id folder";
    Add({"ttyS0", true, "0", true});
    EXPECT_TRUE(sysfs_port_list::Ports(folders).empty()) << "only a placeholder";
}

} // namespace
