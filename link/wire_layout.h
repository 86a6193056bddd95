// Where each field sits on the wire: the packet header, the checksummed block and the frame. The
// builder, the receiver, the decoder and the tools' fault injection all read positions from here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace protocol {

// The packet: header, then payload. Identifiers go high byte first.
inline constexpr int kHeaderLengthAt = 0;  // the header's own length, which is where payload begins
inline constexpr int kReservedAt = 1;
inline constexpr std::uint8_t kReservedValue = 0x00;
inline constexpr int kReceiverAt = 2;
inline constexpr int kSenderAt = 4;
inline constexpr int kRouteAt = 6;  // retransmitters, last hop first
inline constexpr int kIdentifierSize = 2;
inline constexpr int kFixedHeaderSize = kRouteAt;  // a header with no retransmitters
inline constexpr int kMaxRetransmitters = 5;

// The header length byte for a route of `retransmitters` hops.
constexpr std::uint8_t HeaderLength(int retransmitters) {
  return static_cast<std::uint8_t>(kFixedHeaderSize + kIdentifierSize * retransmitters);
}

// The block: the checksum of its piece, high byte first, then the piece of the packet.
inline constexpr int kChecksumHighAt = 0;
inline constexpr int kChecksumLowAt = 1;
inline constexpr int kChecksumSize = 2;
inline constexpr int kPieceAt = kChecksumSize;
inline constexpr int kPieceSize = 16;  // packet bytes per block
inline constexpr int kBlockSize = kChecksumSize + kPieceSize;
inline constexpr int kLastInBlock = kBlockSize - 1;

// Where packet byte `at` of the first block sits in the block stream. The receiver reads the
// header there, so the whole header has to fit the first block.
constexpr int FirstBlockAt(int at) {
  return kPieceAt + at;
}

// The smallest block stream that holds a header with no retransmitters.
inline constexpr int kShortestPacketStream = FirstBlockAt(kFixedHeaderSize);

// The block stream of a packet of `packetBytes`: every piece gains its checksum.
constexpr int BlockStreamLength(int packetBytes) {
  return packetBytes + kChecksumSize * ((packetBytes + kPieceSize - 1) / kPieceSize);
}

// The most block-stream bytes one frame carries, in either direction: the transmitter refuses a
// packet that would need more, and the receiver drops a frame at the code byte that would pass
// it. Without that bound a line stuck sending code bytes with no end mark (and no frame time-out,
// TIMEOUT=0) would grow the receiver's hidden list for as long as it runs. A frame at the bound
// takes about 7 MiB of heap while the window receives it (bench/frame_memory.cpp).
inline constexpr int kMaxBlockStreamLines = 64 * 1024;

// The most payload bytes a frame with `retransmitters` hops carries within that bound.
constexpr int MaxPayload(int retransmitters) {
  const int fullBlocks = kMaxBlockStreamLines / kBlockSize;
  const int rest = kMaxBlockStreamLines % kBlockSize;
  const int packet = fullBlocks * kPieceSize + (rest > kChecksumSize ? rest - kChecksumSize : 0);
  return packet - HeaderLength(retransmitters);
}

// The frame: the preamble, a start mark, two code bytes for each block-stream byte (high nibble
// first), an end mark.
inline constexpr int kPreamblePairSize = 2;  // its high byte, then its low byte
inline constexpr int kCodeBytesPerByte = 2;
inline constexpr int kMarkSize = 1;  // each of the start and the end mark

// The frame's length as the window counts it: the marks and the code bytes, no preamble.
constexpr int FrameLength(int blockStreamBytes) {
  return kCodeBytesPerByte * blockStreamBytes + 2 * kMarkSize;
}

static_assert(kReceiverAt == kReservedAt + 1 && kSenderAt == kReceiverAt + kIdentifierSize &&
                  kRouteAt == kSenderAt + kIdentifierSize,
              "the header's fields follow one another with no gap");
static_assert(HeaderLength(kMaxRetransmitters) <= kPieceSize,
              "the longest header fits the first block, where the receiver reads it");
static_assert(kBlockSize == 18 && kShortestPacketStream == 8);
static_assert(FrameLength(0) == 2, "an empty frame is its two marks");
static_assert(BlockStreamLength(16) == 18 && BlockStreamLength(17) == 21);
static_assert(BlockStreamLength(HeaderLength(0) + MaxPayload(0)) == kMaxBlockStreamLines &&
                  BlockStreamLength(HeaderLength(0) + MaxPayload(0) + 1) > kMaxBlockStreamLines,
              "the largest payload fills the bound exactly");
static_assert(BlockStreamLength(HeaderLength(kMaxRetransmitters) +
                                MaxPayload(kMaxRetransmitters)) <= kMaxBlockStreamLines,
              "the largest payload fits the bound whatever the route");
static_assert(MaxPayload(0) == 58'248);

}  // namespace protocol
