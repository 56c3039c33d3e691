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

// Reads the bytes as consecutive replies to the identity request (the
// transducer's, to the address each carries), judged as the master judges
// its replies: a whole normal reply or an exception reply.
// After bytes that fit neither, the search goes on one byte later, so a
// sound reply behind noise is still found; a 0x00 where a reply would begin
// (a badly biased bus as a driver turns round) is passed over without
// counting as garbage, as the master drops it before a reply.
HeardFrames ReadHeardFrames(const std::vector<std::uint8_t>& bytes);
