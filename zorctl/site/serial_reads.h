#pragma once

#include <cstdint>
#include <string>

class UnitLink;

// A unit's identity and serial number read twice at the link's line, as the
// bench and the audit ask before they trust that one unit answers there:
// two units at one address, or a bad line, rarely answer alike twice.
struct SerialReads {
    enum class Outcome {
        Alike,          // a ZOR unit, the same serial number both times
        Lost,           // the port's device has gone
        OtherIdentity,  // a unit reported another identity than "ZOR"
        Refused,        // a unit refused the identity read (a Modbus exception)
        IdentityFailed, // no reply, or a damaged one, to an identity read
        SerialFailed,   // the same for a serial number read
        Differ,         // two serial numbers
    };
    Outcome outcome = Outcome::Alike;
    int failedRead = 0;            // the read (0 or 1) that ended it, where one did
    bool damaged = false;          // IdentityFailed, SerialFailed: a reply came, damaged
    std::uint32_t serial = 0;      // Alike: the serial number; Differ: the first
    std::uint32_t otherSerial = 0; // Differ: the second
    std::string identity;          // OtherIdentity: what it reported
    std::int32_t exception = 0;    // Refused: its exception code
};

SerialReads ReadSerialTwice(UnitLink& link);
