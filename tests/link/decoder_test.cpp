// One record per frame end for a stream with several frames, noise and faults between them.
#include "link/decoder.h"

#include <gtest/gtest.h>

#include "link/line_code.h"
#include "tests/support/frames.h"

namespace {

using namespace protocol;
using fixtures::Bytes;
using fixtures::Hex;

// Takes `a` by value and appends `b` to it, so the test streams can be written as sums of pieces
// without changing either operand.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The noise before and between the frames must give no record of its own: exactly five are
// asserted, one for each frame end in the order the frames appear.
TEST(StreamDecoder, OneRecordPerFrameEnd) {
  // Built with a fourth argument of 0xEDCB but decoded with seed 0xFFFF, so its checksum fails.
  // Record 1 still keeps its sender, receiver and payload, because this decoder is not made with
  // `acceptDamaged` false.
  Bytes badCrc = fixtures::Frame(2, 1, {0xAA}, 0xEDCB);
  const Bytes stream = Hex("00 11 4B") + fixtures::kWorkedFrame + Hex("FF") + badCrc +
                       Hex("2B 55 56 59 4B") + Hex("2B 4B") + Hex("2B 55 56");
  StreamDecoder decoder(0xFFFF);
  decoder.Feed(stream);
  // The stream ends inside the frame opened by the last "2B 55 56". Finish is what yields that
  // frame's Unterminated record, records[4], and what leaves InFrame false afterwards.
  decoder.Finish();
  const auto records = decoder.TakeRecords();
  ASSERT_EQ(records.size(), 5u);

  EXPECT_EQ(records[0], (FrameRecord{.frame = FrameVerdict::Ok,
                                     .bitsGood = true,
                                     .crcGood = true,
                                     .sender = 1,
                                     .receiver = 2,
                                     .bytes = 22,
                                     .payload = {1, 2}}));
  EXPECT_EQ(records[1], (FrameRecord{.frame = FrameVerdict::Ok,
                                     .bitsGood = true,
                                     .crcGood = false,
                                     .sender = 1,
                                     .receiver = 2,
                                     .bytes = 20,
                                     .payload = {0xAA}}));
  EXPECT_EQ(records[2], (FrameRecord{.frame = FrameVerdict::Odd, .bitsGood = false, .bytes = 4}));
  EXPECT_EQ(
      records[3],
      (FrameRecord{.frame = FrameVerdict::Short, .bitsGood = true, .crcGood = false, .bytes = 0}));
  EXPECT_EQ(records[4], (FrameRecord{.frame = FrameVerdict::Unterminated, .bytes = 4}));
  EXPECT_FALSE(decoder.InFrame());
}

// A start byte followed by 3 × kMaxBlockStreamLines copies of one encoded nibble, with no end
// mark. The decoder must give up on it as Overlong and still find the worked frame that follows,
// without any call to Finish.
TEST(StreamDecoder, FrameThatNeverEndsIsRecordedAsOverlong) {
  Bytes endless = Hex("2B");
  endless.resize(1 + 3 * kMaxBlockStreamLines, EncodeHighNibble(0x12));
  StreamDecoder decoder(0xFFFF);
  decoder.Feed(endless + fixtures::kWorkedFrame);
  const auto records = decoder.TakeRecords();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0],
            (FrameRecord{.frame = FrameVerdict::Overlong, .bytes = 2 * kMaxBlockStreamLines + 2}));
  EXPECT_EQ(records[1].frame, FrameVerdict::Ok);
  EXPECT_EQ(records[1].payload, (std::vector<std::uint8_t>{1, 2}));
}

// One bound for both directions: the largest payload the transmitter sends, on any route, fills
// no more block stream than the receiver takes, and one byte more would pass it.
TEST(StreamDecoder, TheLargestFrameOnEveryRouteDecodesWhole) {
  // Every route length from no retransmitter up to kMaxRetransmitters inclusive, each hop with the
  // same address 0x0010.
  for (int hops = 0; hops <= kMaxRetransmitters; ++hops) {
    SCOPED_TRACE(std::to_string(hops) + " retransmitters");
    const std::vector<std::uint16_t> route(static_cast<std::size_t>(hops), 0x0010);
    Bytes payload(static_cast<std::size_t>(MaxPayload(hops)));
    for (std::size_t i = 0; i < payload.size(); ++i) {
      // The product is cut to a byte, so the payload runs 0, 7, 14, … and wraps, rather than being
      // all zeros.
      payload[i] = static_cast<std::uint8_t>(i * 7);
    }
    const auto stream = BuildBlockStream(BuildPacket(2, 1, route, payload), 0xFFFF);
    EXPECT_LE(stream.size(), static_cast<std::size_t>(kMaxBlockStreamLines));
    // One byte more must push the stream past the receiver's limit. Together with the check above,
    // this shows MaxPayload is exactly the largest payload that fits.
    payload.push_back(0);
    EXPECT_GT(BuildBlockStream(BuildPacket(2, 1, route, payload), 0xFFFF).size(),
              static_cast<std::size_t>(kMaxBlockStreamLines))
        << "a larger payload would have fitted";
    payload.pop_back();

    // With `acceptDamaged` false, a failed checksum would leave the payload empty, as the last
    // test shows. So the payload equality below also proves the checksum passed.
    StreamDecoder decoder(0xFFFF, /*acceptDamaged=*/false);
    decoder.Feed(BuildFrame({.pairs = 1}, stream));
    const auto records = decoder.TakeRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].frame, FrameVerdict::Ok);
    EXPECT_EQ(records[0].crcGood, true);
    EXPECT_EQ(records[0].payload, payload);
  }
}

// The worked frame's stream is built with seed 0xFFFF, so a decoder seeded with 0xEDCB sees a bad
// checksum. Rejecting damage, it records the frame but drops the payload and the sender.
TEST(StreamDecoder, RejectingDecoderDropsDamagedPayloads) {
  StreamDecoder decoder(0xEDCB, /*acceptDamaged=*/false);
  decoder.Feed(fixtures::kWorkedFrame);
  const auto records = decoder.TakeRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].crcGood, false);
  EXPECT_TRUE(records[0].payload.empty());
  EXPECT_FALSE(records[0].sender.has_value());
}

}  // namespace
