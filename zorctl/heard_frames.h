#pragma once

#include <cstdint>
#include <vector>

// What the scan heard on the line while it probed, read as replies to its
// identity requests. Each reply carries the address of the unit that sent
// it, so a reply that comes late still names its probe. Bytes that are no
// sound reply (a reply cut by a collision, noise, another master's frame, a
// unit at another rate) are garbage: they name no address.
struct HeardFrames {
    std::vector<std::uint8_t> addresses; // of the sound replies, in the order heard
    bool garbage = false;
};

// Reads the bytes as consecutive replies to "read input registers 0..3": a
// 13-byte normal reply or a 5-byte exception reply with a matching CRC.
// After bytes that fit neither, the search goes on one byte later, so a
// sound reply behind noise is still found.
HeardFrames ReadHeardFrames(const std::vector<std::uint8_t>& bytes);

// The identity request (function 4, registers 0..3) to an address, CRC included.
std::vector<std::uint8_t> IdentityRequest(std::uint8_t address);
