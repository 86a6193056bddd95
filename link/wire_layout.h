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

}  // namespace protocol
