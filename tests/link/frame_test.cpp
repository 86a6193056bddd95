// The wire format: packets, blocks and the write sequence of a frame.
#include "link/frame.h"

#include <gtest/gtest.h>

#include <array>

#include "link/line_code.h"
#include "tests/support/frames.h"

namespace {

using namespace protocol;
using fixtures::Bytes;
using fixtures::Hex;

// The packet's first byte counts its header, six bytes with no route. The receiver 0x0002 comes
// before the sender 0x0001, then the payload. The stream puts the packet's checksum, 70 68, in
// front of it.
TEST(Frame, WorkedFrameByteForByte) {
  const Bytes payload = {0x01, 0x02};
  const auto packet = BuildPacket(0x0002, 0x0001, {}, payload);
  EXPECT_EQ(packet, Hex("06 00 00 02 00 01 01 02"));
  const auto stream = BuildBlockStream(packet, 0xFFFF);
  EXPECT_EQ(stream, Hex("70 68 06 00 00 02 00 01 01 02"));
  EXPECT_EQ(BuildFrame({.high = 0xB2, .low = 0x4D, .pairs = 1}, stream), fixtures::kWorkedFrame);
}

// The rows include pair counts beyond the staging buffer and below zero. WrittenLength must still
// agree with what BuildFrame actually produces for each of them.
TEST(Frame, WrittenLengthIsWhatTheWritesPutOnTheLine) {
  struct Row {
    int pairs;
    std::size_t streamBytes;
  };
  // No preamble, one pair, the most the staging buffer holds, more than that, a negative count;
  // an empty stream, one slice, a slice and a byte.
  const Row rows[] = {{0, 0},   {1, 10},   {kMaxPreamblePairs, 128},  {kMaxPreamblePairs + 5, 129},
                      {-3, 18}, {80, 257}, {kMaxPreamblePairs - 1, 1}};
  for (const Row& row : rows) {
    const Bytes stream(row.streamBytes, 0x5A);
    EXPECT_EQ(WrittenLength({.pairs = row.pairs}, row.streamBytes),
              BuildFrame({.pairs = row.pairs}, stream).size())
        << row.pairs << " pairs, " << row.streamBytes << " bytes";
  }
}

TEST(Frame, RetransmittersGoLastHopFirst) {
  // The route is given first hop first, but the packet must hold 0x0030 before 0x0010. Its first
  // byte becomes 6 + 2 × 2 = 10.
  const std::vector<std::uint16_t> route = {0x0010, 0x0030};  // retransmitters 1 and 3
  const auto packet = BuildPacket(0x0002, 0x0001, route, {});
  ASSERT_EQ(packet.size(), 10u);
  EXPECT_EQ(packet[0], 0x0A);
  EXPECT_EQ(Bytes(packet.begin() + 6, packet.end()), Hex("00 30 00 10"));
  const std::vector<std::uint16_t> six = {1, 2, 3, 4, 5, 6};
  // Six hops give a header count of 16 = 6 + 2 × 5, so only five are kept.
  EXPECT_EQ(BuildPacket(0, 0, six, {})[0], 16) << "at most five retransmitters";
}

// Each block in the stream is two checksum bytes followed by up to sixteen packet bytes. For
// example, 17 packet bytes become 18 + 3 = 21 stream bytes, and 46 become 18 + 18 + 16 = 52.
TEST(Frame, PacketsAreCutIntoBlocksOfSixteen) {
  struct Row {
    std::size_t packetBytes;
    std::size_t streamBytes;
  };
  for (const Row row : {Row{16, 18}, Row{17, 21}, Row{32, 36}, Row{46, 52}, Row{1, 3}}) {
    Bytes packet(row.packetBytes);
    for (std::size_t i = 0; i < packet.size(); ++i) {
      packet[i] = static_cast<std::uint8_t>(i);
    }
    const auto stream = BuildBlockStream(packet, 0xFFFF);
    ASSERT_EQ(stream.size(), row.streamBytes) << row.packetBytes << " packet bytes";
    // Every block restarts from the seed.
    for (std::size_t at = 0; at < stream.size(); at += kBlockSize) {
      // The last block may be short. With 17 packet bytes, the second block starts at stream
      // offset 18 and holds a checksum and one byte.
      const std::size_t len = std::min<std::size_t>(kBlockSize, stream.size() - at);
      const auto piece = std::span(stream).subspan(at + 2, len - 2);
      const auto crc = PieceChecksum(piece, 0xFFFF);
      EXPECT_EQ(stream[at], crc >> 8);
      EXPECT_EQ(stream[at + 1], crc & 0xFF);
    }
  }
  // An empty packet yields no block at all, not a lone checksum.
  EXPECT_TRUE(BuildBlockStream({}, 0xFFFF).empty());
}

// The header-only packet is six bytes, plus a checksum makes eight. On the line each stream byte
// becomes two, giving 16, and the two marks bring it to 18, with no preamble.
TEST(Frame, SmallestFrameIsEighteenBytes) {
  const auto frame = fixtures::Frame(0, 0, {});
  ASSERT_EQ(frame.size(), 18u);
  EXPECT_EQ(frame.front(), kStartMark);
  EXPECT_EQ(frame.back(), kEndMark);
}

// The recorder stores one entry per write. Three pairs give a 6-byte preamble and the start mark
// is its own 1-byte write. The 300 stream bytes go out as 600 line bytes in slices of 256, 256 and
// 88, then comes the end mark.
TEST(Frame, WritesPreambleMarksAndSlicesSeparately) {
  std::array<std::uint8_t, kChunkSize> chunk{};
  std::vector<std::size_t> sizes;
  Bytes wire;
  auto record = [&](std::span<const std::uint8_t> bytes) {
    sizes.push_back(bytes.size());
    wire.insert(wire.end(), bytes.begin(), bytes.end());
  };

  const Bytes stream(300, 0x5A);
  WriteFrame(chunk, {.high = 0xB2, .low = 0x4D, .pairs = 3}, stream, record);
  EXPECT_EQ(sizes, (std::vector<std::size_t>{6, 1, 256, 256, 88, 1}));
  EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 7), Hex("B2 4D B2 4D B2 4D 2B"));

  sizes.clear();
  // With no pairs the preamble write still happens but is empty, and 52 stream bytes become a
  // single slice of 104.
  WriteFrame(chunk, {.pairs = 0}, Bytes(52, 1), record);
  EXPECT_EQ(sizes, (std::vector<std::size_t>{0, 1, 104, 1})) << "an empty preamble write";
}

TEST(Frame, PreambleNeverOverrunsTheChunk) {
  std::array<std::uint8_t, kChunkSize> chunk{};
  std::vector<std::size_t> sizes;
  auto record = [&](std::span<const std::uint8_t> bytes) { sizes.push_back(bytes.size()); };
  // A huge pair count is cut to one 256-byte chunk and a negative one to an empty write. With an
  // empty stream, no write falls between the two marks.
  WriteFrame(chunk, {.pairs = 100000}, {}, record);
  WriteFrame(chunk, {.pairs = -5}, {}, record);
  EXPECT_EQ(sizes, (std::vector<std::size_t>{256, 1, 1, 0, 1, 1}));
}

}  // namespace
