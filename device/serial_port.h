#pragma once

#include "device/serial_timeouts.h"
#include "foundation/base_object.h"

#include <cstdint>

#ifndef _WIN32
#include <linux/serial.h>
#include <termios.h>
#endif

// The one handle to a serial communications device: synchronous reads and
// writes of raw bytes, line parameters, time-outs and purging of the driver
// queues. Every operation but Open is a no-op while no device is open.
//
// The values of the interface are those of the Windows serial interface (the
// DCB's flag word, parity and stop-bit codes, the purge flags); the Windows
// build passes them on, the POSIX build maps them onto termios.
class SerialPort : public BaseObject {
public:
    // Purge flags: empty the transmit and the receive queue.
    static constexpr std::uint32_t PurgeTransmit = 0x0004;
    static constexpr std::uint32_t PurgeReceive = 0x0008;
    // Stop-bit code of one stop bit.
    static constexpr std::uint8_t OneStopBit = 0;

    // Whether the adapter behind the port hands back what is written before
    // anything the line carries after it (an RS-485 converter whose receiver
    // stays on while it sends). Unknown after Open, until an exchange on the
    // line tells; kept for the open device by whoever learns it, so that the
    // master and code that shares its port (the scan's probes) both know.
    enum class Echo : std::uint8_t { Unknown, Absent, Present };

    SerialPort();
    ~SerialPort() override;

    // The device is held exclusively; an open device must be closed first.
    // On POSIX, Close gives the terminal back with the settings it had when
    // it was opened, as other programs expect to find it.
    bool Open(const char* devicePath);
    void Close();
    bool IsOpen() const;

    // Rewrites the device's line: the five given values replace the driver's.
    // On Windows the DCB record starts zeroed and is filled with the driver's
    // settings first, so the rest (XON/XOFF limits, special characters) goes
    // back as the driver gave it, or as zeros when they could not be read
    // (and the line then counts as not taken: the driver got other values
    // than it holds).
    //
    // The line is then read back from the device: true when the device holds
    // the rate (or one within a UART's tolerance of it, LineRate), byte size,
    // parity and stop bits asked for. A driver may accept the call and keep
    // only part of it (an adapter without mark parity stays on odd, a rate it
    // cannot make is dropped). A line without modem-control lines (a
    // pseudo-terminal, also behind Wine's COM ports) has no parity on its wire
    // and reads back as none whatever was set: its parity is not compared.
    // RTS keyed while sending (the flag word's RTS_CONTROL_TOGGLE) is the
    // driver's on Windows, and the kernel's RS-485 mode (TIOCSRS485) on
    // Linux, where a port whose driver has none does not take the line.
    // False also when no device is open.
    bool SetLine(std::uint32_t controlFlags, std::uint32_t baudRate, std::uint8_t byteSize,
                 std::uint8_t parity, std::uint8_t stopBits);
    void SetTimeouts(const SerialTimeouts& timeouts);

    // Byte counts as the system reported them: 0 on time-out, failure or no device.
    std::uint32_t Read(void* destination, std::uint32_t count);
    std::uint32_t Write(const void* source, std::uint32_t count);
    // What the receive queue holds at this moment, at most count bytes, taken
    // without waiting: 0 when it is empty, on failure or with no device.
    std::uint32_t ReadQueued(void* destination, std::uint32_t count);

    void Purge(std::uint32_t flags);

    Echo LocalEcho() const { return echo; }
    void NoteLocalEcho(Echo heard) { echo = heard; }

    // Whether a Read, Write or SetLine since Open found the device gone (a USB
    // adapter pulled out) rather than merely silent. Reads and writes then return 0
    // as before; the handle stays dead even when the adapter comes back, so
    // only closing and opening the port again reaches it.
    bool Lost() const;
    // Asks the device, without reading or writing, whether it is still there;
    // when it has gone, Lost() is true from now on. False also with no device
    // open. For a program that holds a port between exchanges: it lets go of
    // a pulled-out adapter at once, so that the adapter, plugged in again,
    // gets its old name back.
    bool CheckPresent();

    // Gives every port open in this process back the terminal settings it
    // had when it was opened, at once, and nothing else: safe inside a
    // signal handler, for a program ended by Ctrl-C. The ports stay open.
    // On Windows, where a port keeps what was last set and is never given
    // back, it does nothing.
    static void GiveBackAll();

    // Whether the last Open failed because the system refuses this user the
    // device (POSIX: EACCES, from the device node's permissions), as
    // against a device that is missing, busy or no terminal. Windows reports
    // a port held by another program with the same error, so there it tells
    // nothing and stays false.
    bool Denied() const;

private:
    bool lost;
    bool denied;
    Echo echo;
#ifdef _WIN32
    void* handle; // the platform's HANDLE
    // After a short read or write, or a line not taken: whether the device
    // is still there. Returns the bytes waiting in the receive queue (0 when
    // it is gone).
    std::uint32_t CheckDevice();
#else
    int descriptor;
    // termios knows no total time-out: Read and Write keep these themselves.
    SerialTimeouts timeouts;
    // The terminal's settings before Open, given back by Close.
    termios earlier;
    bool earlierKnown;
    bool KeyRts(bool toggle);
    // The kernel's RS-485 mode as the port had it at Open, given back by
    // Close (and by a SetLine without RTS toggle) when SetLine changed it.
    serial_rs485 earlierRs485;
    bool rs485Changed;
#endif
};
