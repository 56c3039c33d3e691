/*
 * Checks AdapterModel against scripted steps. Each case builds a model at Start, feeds each step's
 * bytes through Sent or Received at Start plus the step's time, and compares what Deliver hands on
 * by the step's deadline. Every case must end with nothing held. A separate test checks
 * NextDelivery with nothing held and with bytes held.
 */
#include "adapter_model.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using zorrelay::AdapterModel;
using Bytes = std::vector<std::uint8_t>;

constexpr AdapterModel::Micros Ms = 1000;
// Start is nonzero so that the latency ticks are counted from the model's start, not from time
// zero.
constexpr AdapterModel::Micros Start = 5 * Ms;

// One step: bytes sent by the computer or received from the line at a time
// (from the start), then what is handed to the computer by `until`.
struct Step {
    bool sent;
    Bytes bytes;
    // Counted from Start, like until; a received step with no bytes skips Received and only checks
    // Deliver.
    AdapterModel::Micros at;
    AdapterModel::Micros until;
    Bytes handed;
};

struct ModelCase {
    const char* name;
    AdapterModel::Options options;
    std::vector<Step> steps;
};

const Bytes Request = {0x01, 0x04, 0x00, 0x00, 0x00, 0x04, 0xF1, 0xC9};
const Bytes Reply = {0x01, 0x84, 0x02, 0xC2, 0xC1};

Bytes Joined(const Bytes& a, const Bytes& b) {
    Bytes joined = a;
    joined.insert(joined.end(), b.begin(), b.end());
    return joined;
}

// With a 16 ms timer, a byte received at 17 ms has its tick at 32 ms, so nothing is handed on by
// 31 ms. A 70-byte burst at 2 ms hands on 62 bytes at once as a full packet, and the remaining 8
// at the 16 ms tick.
const ModelCase modelCases[] = {
    {"APlainAdapterHandsOnAtOnce",
     {false, 0},
     {{true, Request, 0, 0, {}}, {false, Reply, 3 * Ms, 3 * Ms, Reply}}},
    {"AnEchoComesBeforeTheReply",
     {true, 0},
     {{true, Request, 0, 0, Request}, {false, Reply, 3 * Ms, 3 * Ms, Reply}}},
    {"HeldUntilTheLatencyTimerRunsOut",
     {false, 16},
     {{false, Reply, 3 * Ms, 15 * Ms, {}}, {false, {}, 0, 16 * Ms, Reply}}},
    {"ByteOnATickGoesWithIt",
     {false, 16},
     {{false, {0x11}, 16 * Ms, 16 * Ms, {0x11}},
      {false, {0x22}, 17 * Ms, 31 * Ms, {}},
      {false, {}, 0, 32 * Ms, {0x22}}}},
    {"EchoAndReplyHeldTogether",
     {true, 16},
     {{true, Request, 1 * Ms, 1 * Ms, {}},
      {false, Reply, 9 * Ms, 16 * Ms, Joined(Request, Reply)}}},
    {"AFullPacketGoesAtOnce",
     {false, 16},
     {{false, Bytes(70, 0x33), 2 * Ms, 2 * Ms, Bytes(62, 0x33)},
      {false, {}, 0, 16 * Ms, Bytes(8, 0x33)}}},
};

class AdapterModelTest : public ::testing::TestWithParam<ModelCase> {};

TEST_P(AdapterModelTest, HandsBytesToTheComputerAsTheAdapterDoes) {
    AdapterModel model(GetParam().options, Start);
    int index = 0;
    for (const Step& step : GetParam().steps) {
        SCOPED_TRACE(index++);
        if (step.sent) {
            model.Sent(step.bytes.data(), step.bytes.size(), Start + step.at);
        } else if (!step.bytes.empty()) {
            model.Received(step.bytes.data(), step.bytes.size(), Start + step.at);
        }
        EXPECT_EQ(model.Deliver(Start + step.until), step.handed);
    }
    EXPECT_EQ(model.NextDelivery(), std::nullopt) << "everything handed on";
}

INSTANTIATE_TEST_SUITE_P(Adapters, AdapterModelTest, ::testing::ValuesIn(modelCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AdapterModel, TellsWhenTheNextBytesAreHandedOn) {
    AdapterModel model({false, 16}, Start);
    EXPECT_EQ(model.NextDelivery(), std::nullopt);
    model.Received(Reply.data(), Reply.size(), Start + 20 * Ms);
    // 20 ms after Start rounds up to the second 16 ms tick, which is 32 ms after Start.
    EXPECT_EQ(model.NextDelivery(), Start + 32 * Ms);
}

} // namespace
