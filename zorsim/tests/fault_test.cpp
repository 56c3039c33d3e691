/*
 * Tests the Fault text form and Shape, which turns a sound reply frame and a Fault into what goes
 * on the line: its bytes, a delay before them and a gap between them, or nothing when the unit
 * stays silent. ParseFault and Text are checked as inverses. The FaultShape fixture then applies
 * each kind to one reply with a valid CRC and checks which bytes change, whether the CRC still
 * holds and which timing field is set.
 */
#include "fault.h"

#include "crc16.h"

#include <gtest/gtest.h>

namespace zorsim {
namespace {

// A fault's text with the kind and amount it must parse to; kinds written without a number parse
// with amount 0.
struct FaultText {
    const char* text;
    FaultKind kind;
    int amount;
};

TEST(Fault, ParsesEveryKindAndWritesItBackTheSameWay) {
    const FaultText cases[] = {
        {"none", FaultKind::None, 0},
        {"silent", FaultKind::Silent, 0},
        {"badcrc", FaultKind::BadCrc, 0},
        {"short 6", FaultKind::Short, 6},
        {"trickle 20", FaultKind::Trickle, 20},
        {"surplus 3", FaultKind::Surplus, 3},
        {"delay 1500", FaultKind::Delay, 1500},
        {"garbage 4", FaultKind::Garbage, 4},
        {"address 2", FaultKind::Address, 2},
        {"function 3", FaultKind::Function, 3},
        {"exception 2", FaultKind::Exception, 2},
        {"mute 6", FaultKind::Mute, 6},
        {"forget", FaultKind::Forget, 0},
        {"norestart", FaultKind::NoRestart, 0},
    };
    // Text must give back the input exactly, so each string here is already in the spelling that
    // Text writes.
    for (const auto& c : cases) {
        auto fault = ParseFault(c.text);
        ASSERT_TRUE(fault) << c.text;
        EXPECT_EQ(fault->kind, c.kind) << c.text;
        EXPECT_EQ(fault->amount, c.amount) << c.text;
        EXPECT_EQ(fault->Text(), c.text);
    }
}

// Refused: kinds that need a number written without one, a number on a kind that takes none,
// negative or non-numeric amounts, a unit suffix, and amounts past their limit such as trickle
// 1000000 or 256 for address and exception.
TEST(Fault, RejectsMalformedText) {
    for (const char* text : {"", "loud", "short", "short x", "short -1", "delay 5ms", "silent 3",
                             "badcrc now", "trickle 1000000", "address 256", "function",
                             "garbage x", "exception", "exception 256", "mute", "forget 1"}) {
        EXPECT_FALSE(ParseFault(text)) << text;
    }
}

class FaultShape : public ::testing::Test {
protected:
    // A read reply of two registers with its CRC: 9 bytes.
    Bytes reply_ = [] {
        // The first byte is the unit address and the second the function code, the positions that
        // the Address and Function cases below rewrite.
        Bytes bytes{0x01, 0x04, 0x04, 0x08, 0xA7, 0x11, 0xA8};
        AppendCrc(bytes);
        return bytes;
    }();
};

// A default Fault leaves the frame untouched, with zero delay and zero gap.
TEST_F(FaultShape, NoFaultSendsTheReplyAtOnce) {
    auto out = Shape(reply_, {});
    ASSERT_TRUE(out);
    EXPECT_EQ(out->bytes, reply_);
    EXPECT_EQ(out->delay.count(), 0);
    EXPECT_EQ(out->gap.count(), 0);
}

TEST_F(FaultShape, SilentSendsNothing) {
    EXPECT_FALSE(Shape(reply_, {FaultKind::Silent, 0}));
}

// Only the two trailing CRC bytes may differ: the comparison stops two short of the end, and
// HasValidCrc must then fail.
TEST_F(FaultShape, BadCrcKeepsTheDataButBreaksTheCheck) {
    auto out = Shape(reply_, {FaultKind::BadCrc, 0});
    ASSERT_TRUE(out);
    ASSERT_EQ(out->bytes.size(), reply_.size());
    EXPECT_TRUE(std::equal(reply_.begin(), reply_.end() - 2, out->bytes.begin()));
    EXPECT_FALSE(HasValidCrc(out->bytes));
}

// Short n keeps the first n bytes: 6 of 9 cuts into the data, 0 still gives a transmission, only
// an empty one, and 50 exceeds the 9 bytes so the reply goes out whole.
TEST_F(FaultShape, ShortCutsTheReplyButNeverLengthensIt) {
    EXPECT_EQ(Shape(reply_, {FaultKind::Short, 6})->bytes,
              Bytes(reply_.begin(), reply_.begin() + 6));
    EXPECT_EQ(Shape(reply_, {FaultKind::Short, 3})->bytes,
              Bytes(reply_.begin(), reply_.begin() + 3));
    EXPECT_TRUE(Shape(reply_, {FaultKind::Short, 0})->bytes.empty());
    EXPECT_EQ(Shape(reply_, {FaultKind::Short, 50})->bytes, reply_);
}

// Surplus 3 grows the frame from 9 to 12 bytes and the first 9 still check, so the reply itself
// stays valid; only the last added byte's value is checked.
TEST_F(FaultShape, SurplusAppendsIdleBytesAfterAnIntactReply) {
    auto out = Shape(reply_, {FaultKind::Surplus, 3});
    ASSERT_EQ(out->bytes.size(), reply_.size() + 3);
    EXPECT_TRUE(HasValidCrc(Bytes(out->bytes.begin(), out->bytes.begin() + 9)));
    EXPECT_EQ(out->bytes.back(), SurplusByte);
}

// Both amounts are milliseconds: trickle 20 sets a 20 ms gap between bytes and delay 1500 a 1500
// ms wait before the first, each leaving the other field at zero and the bytes unchanged.
TEST_F(FaultShape, TrickleAndDelaySetTheTimingOnly) {
    auto trickle = Shape(reply_, {FaultKind::Trickle, 20});
    EXPECT_EQ(trickle->bytes, reply_);
    EXPECT_EQ(trickle->gap, std::chrono::milliseconds(20));
    EXPECT_EQ(trickle->delay.count(), 0);
    auto delay = Shape(reply_, {FaultKind::Delay, 1500});
    EXPECT_EQ(delay->bytes, reply_);
    EXPECT_EQ(delay->delay, std::chrono::milliseconds(1500));
    EXPECT_EQ(delay->gap.count(), 0);
}

// Garbage n prepends GarbageByte(0) up to GarbageByte(n-1), so 3 gives 12 bytes whose last 9 are
// the reply unchanged.
TEST_F(FaultShape, GarbageGoesJustBeforeAnIntactReply) {
    auto out = Shape(reply_, {FaultKind::Garbage, 3});
    ASSERT_EQ(out->bytes.size(), reply_.size() + 3);
    EXPECT_EQ(Bytes(out->bytes.begin(), out->bytes.begin() + 3),
              (Bytes{GarbageByte(0), GarbageByte(1), GarbageByte(2)}));
    EXPECT_EQ(Bytes(out->bytes.begin() + 3, out->bytes.end()), reply_);
    // Noise that repeats one byte would read as an idle line or a break.
    EXPECT_NE(GarbageByte(0), GarbageByte(1));
}

// A reply from another unit, or to another function, is whole and sound:
// only the one byte differs, and the CRC is made for it.
TEST_F(FaultShape, AddressAndFunctionRewriteOneByteAndKeepTheCrcValid) {
    struct Case {
        Fault fault;
        std::size_t offset;
        std::uint8_t value;
    };
    // Address 0 is included, so a zero amount is a value to write, not the absence of a fault.
    for (const Case& c : {Case{{FaultKind::Address, 2}, 0, 2}, Case{{FaultKind::Function, 3}, 1, 3},
                          Case{{FaultKind::Address, 0}, 0, 0}}) {
        SCOPED_TRACE(c.fault.Text());
        auto out = Shape(reply_, c.fault);
        ASSERT_EQ(out->bytes.size(), reply_.size());
        EXPECT_TRUE(HasValidCrc(out->bytes));
        // The loop stops before the last two bytes, because the CRC is recomputed for the
        // rewritten byte and so may differ from the original.
        for (std::size_t i = 0; i + 2 < reply_.size(); ++i) {
            EXPECT_EQ(out->bytes[i], i == c.offset ? c.value : reply_[i]) << "byte " << i;
        }
    }
}

// A two-byte frame has address and function but no CRC, and Function 3 returns it unchanged rather
// than rewriting it.
TEST_F(FaultShape, AddressAndFunctionLeaveAFrameTooShortToRewriteAlone) {
    const Bytes stub{0x01, 0x04};
    EXPECT_EQ(Shape(stub, {FaultKind::Function, 3})->bytes, stub);
}

// A refusal is a whole, sound exception frame from the same unit, for the
// same function, whatever the reply was.
TEST_F(FaultShape, ExceptionAnswersEveryRequestWithTheRefusal) {
    // The refusal is the address, the function with its high bit set (0x04 becomes 0x84) and the
    // fault's amount as the exception code, plus a CRC; a function 6 echo becomes 0x86 with code
    // 4.
    Bytes refusal{0x01, 0x84, 0x02};
    AppendCrc(refusal);
    EXPECT_EQ(Shape(reply_, {FaultKind::Exception, 2})->bytes, refusal);
    Bytes echo{0x01, 0x06, 0x04, 0x10, 0x55, 0xAA};
    AppendCrc(echo);
    Bytes writeRefusal{0x01, 0x86, 0x04};
    AppendCrc(writeRefusal);
    EXPECT_EQ(Shape(echo, {FaultKind::Exception, 4})->bytes, writeRefusal);
}

// Mute 4 silences the function 4 reply and, because the exception 0x84 is that function with its
// high bit set, the refusal too; Mute 6 lets the function 4 reply through.
TEST_F(FaultShape, MuteSilencesOnlyTheRepliesToItsFunction) {
    EXPECT_FALSE(Shape(reply_, {FaultKind::Mute, 4}));
    EXPECT_EQ(Shape(reply_, {FaultKind::Mute, 6})->bytes, reply_);
    Bytes refusal{0x01, 0x84, 0x02};
    AppendCrc(refusal);
    EXPECT_FALSE(Shape(refusal, {FaultKind::Mute, 4})) << "an exception to that function too";
}

} // namespace
} // namespace zorsim
