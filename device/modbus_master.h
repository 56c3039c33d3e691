#pragma once

#include "device/exchange_observer.h"
#include "device/line_control.h"
#include "foundation/base_object.h"

#include <cstdint>

class SerialPort;

// Master side of Modbus RTU (functions 3, 4 and 6) on one owned serial port.
// Every operation is one request and one reply on the calling thread; the
// frame buffer is part of the object, so an exchange allocates nothing.
class ModbusMaster : public BaseObject {
public:
    // A read reply (2 x count + 5 bytes) must fit the frame buffer.
    static constexpr std::uint16_t MaxReadCount = 125;

    ModbusMaster();
    ~ModbusMaster() override;

    bool Open(const char* devicePath);
    void Close();
    // Line parameters and read time-outs for baudRate (not 0) and parity (0..3);
    // true when the device holds that line (ModbusLine::Apply).
    bool SetLine(std::uint32_t baudRate, std::uint8_t parity);
    // The modem-control lines every SetLine from here on sets (both off, the
    // default, as the window tool has them).
    void SetLineControl(const LineControl& control) { lineControl = control; }
    // The port, lent to code that talks to the line outside the master (the
    // scan's probes) so that the device is opened once. Such code sets its
    // own line and time-outs: SetLine again before the next exchange.
    SerialPort& Port() { return *port; }
    // Whether the port's device has gone (SerialPort::Lost): a failed exchange
    // then says nothing about the unit.
    bool PortLost() const;
    // Whether the port's device is still there, asked without an exchange
    // (SerialPort::CheckPresent).
    bool CheckPort();
    // Whether the last Open was refused for want of permission (SerialPort::Denied).
    bool PortDenied() const;

    // True when a valid normal reply arrived; only then is destination written.
    bool ReadHoldingRegisters(std::uint8_t unit, std::uint16_t first, std::uint16_t count,
                              std::uint16_t* destination);
    bool ReadInputRegisters(std::uint8_t unit, std::uint16_t first, std::uint16_t count,
                            std::uint16_t* destination);
    bool WriteSingleRegister(std::uint8_t unit, std::uint16_t reg, std::uint16_t value);

    // The unit's exception code after a refused exchange; 0 after every other
    // failure. A successful exchange leaves it as it was.
    std::int32_t LastException() const { return lastException; }
    // Whether the port took the last request whole. A failed write whose
    // request never went out asked the unit nothing: its reply cannot be
    // missing, and nothing it asks for can have been done.
    bool RequestWritten() const { return requestWritten; }
    // How the last exchange was judged: a failed one tells a damaged reply
    // (two units answering at once, or a bad line) from none at all.
    ExchangeVerdict::Kind LastVerdict() const { return lastVerdict; }

    // Whoever watches the exchanges from here on (not owned); null, the
    // default, watches nothing.
    void Observe(ExchangeObserver* watcher) { observer = watcher; }

private:
    static constexpr int FrameSize = 256;
    // No exchange has ended yet on this device.
    static constexpr std::int64_t NoExchangeYet = -1;

    bool ReadRegisters(std::uint8_t function, std::uint8_t unit, std::uint16_t first,
                       std::uint16_t count, std::uint16_t* destination);
    void PutRequest(std::uint8_t unit, std::uint8_t function, std::uint16_t address,
                    std::uint16_t operand);
    void ComputeCrc(int length);
    void SendRequest(int length);
    bool ReceiveReply(int expected);
    int ReadReplyStart(const std::uint8_t* request);
    int ReadFrameStart(bool skipZeros);
    int ReadInto(int received, int wanted);
    bool Fail();
    bool Refuse(const ExchangeVerdict& verdict);
    void Judge(const ExchangeVerdict& verdict);
    void ReportQueued(DiscardMoment moment);
    bool FailOnLine();
    void SettleLine();
    void KeepFrameSilence();
    void WaitForQuiet(std::int64_t until, std::uint32_t quietMs, DiscardMoment moment);
    int ThrowAway(DiscardMoment moment, bool queuedOnly);
    void DecodeRegisters(const std::uint8_t* source, std::uint16_t* destination,
                         std::uint16_t count) const;

    std::uint8_t FrameBuffer[FrameSize];
    SerialPort* port;
    std::int32_t lastException;
    std::uint16_t crc;
    // The rate SetLine set (0 before it): the waits on the line follow it.
    std::uint32_t baudRate;
    // When the last exchange ended (LineClock microseconds), and whether it
    // failed, so that what it left on the line is waited for and thrown away
    // before the next request.
    std::int64_t exchangeEnd;
    bool exchangeFailed;
    // What the last wait for a quiet line threw away: the count of all bytes,
    // the first of them (up to the buffer) in order.
    std::uint8_t Discarded[FrameSize];
    int discardedCount;
    ExchangeObserver* observer;
    bool requestWritten = false;
    ExchangeVerdict::Kind lastVerdict = ExchangeVerdict::Kind::NoReply;
    LineControl lineControl;
};
