// Building packets, blocks and frames.
#include "link/frame.h"

#include <algorithm>
#include <array>

#include "link/line_code.h"

namespace protocol {

namespace {

// Big-endian: 0x1234 is written as 0x12 at `at` and 0x34 after it; both bytes must already be
// inside the packet.
void PutIdentifier(std::vector<std::uint8_t>& packet, int at, std::uint16_t id) {
  packet[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(id >> 8);
  packet[static_cast<std::size_t>(at) + 1] = static_cast<std::uint8_t>(id & 0xFF);
}

// The preamble pairs that fit the staging buffer, however many were asked for.
int PairsWritten(const Preamble& preamble) {
  return std::clamp(preamble.pairs, 0, kMaxPreamblePairs);
}

}  // namespace

std::vector<std::uint8_t> BuildPacket(std::uint16_t receiver, std::uint16_t sender,
                                      std::span<const std::uint16_t> route,
                                      std::span<const std::uint8_t> payload) {
  // Only the first kMaxRetransmitters of the route are used, and the header length is chosen for
  // that many hops.
  const int hops = static_cast<int>(std::min<std::size_t>(route.size(), kMaxRetransmitters));
  const std::uint8_t headerLength = HeaderLength(hops);
  std::vector<std::uint8_t> packet(headerLength);
  packet.reserve(headerLength + payload.size());
  packet[kHeaderLengthAt] = headerLength;
  packet[kReservedAt] = kReservedValue;
  PutIdentifier(packet, kReceiverAt, receiver);
  PutIdentifier(packet, kSenderAt, sender);
  // The route goes last hop first: retransmitter 1 ends the header.
  for (int hop = 0; hop < hops; ++hop) {
    PutIdentifier(packet, kRouteAt + kIdentifierSize * (hops - 1 - hop),
                  route[static_cast<std::size_t>(hop)]);
  }
  // The payload follows the header unchanged; its size is not bounded here.
  packet.insert(packet.end(), payload.begin(), payload.end());
  return packet;
}

std::uint32_t PieceChecksum(std::span<const std::uint8_t> piece, std::uint32_t seed) {
  std::uint32_t crc = seed;
  for (std::uint8_t b : piece) {
    crc = CrcUpdate(crc, b);
  }
  return crc;
}

std::vector<std::uint8_t> BuildBlockStream(std::span<const std::uint8_t> packet,
                                           std::uint32_t seed) {
  std::vector<std::uint8_t> stream;
  // One checksum for each piece, rounded up; when the size is an exact multiple of kPieceSize the
  // +1 reserves one checksum more than is written.
  stream.reserve(packet.size() + kChecksumSize * (packet.size() / kPieceSize + 1));
  for (std::size_t at = 0; at < packet.size(); at += kPieceSize) {
    const auto piece = packet.subspan(at, std::min<std::size_t>(kPieceSize, packet.size() - at));
    const std::uint32_t crc = PieceChecksum(piece, seed);
    // Only the checksum's low 16 bits go out, high byte first, before the piece's bytes.
    stream.push_back(static_cast<std::uint8_t>((crc >> 8) & 0xFF));
    stream.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    stream.insert(stream.end(), piece.begin(), piece.end());
  }
  return stream;
}

std::size_t WrittenLength(const Preamble& preamble, std::size_t blockStreamBytes) {
  // Both marks are counted, and the preamble only as far as PairsWritten bounds it, so this
  // matches the bytes WriteFrame hands to `write`.
  return static_cast<std::size_t>(kPreamblePairSize * PairsWritten(preamble) + 2 * kMarkSize) +
         kCodeBytesPerByte * blockStreamBytes;
}

// The chunk is reused: each span given to `write` is overwritten by the next step, so `write` must
// copy or send the bytes before it returns.
void WriteFrame(std::span<std::uint8_t, kChunkSize> chunk, const Preamble& preamble,
                std::span<const std::uint8_t> blockStream, const WriteFn& write) {
  const int pairs = PairsWritten(preamble);
  // PairsWritten keeps the pairs within kMaxPreamblePairs, so every pair fits in the chunk.
  for (int i = 0; i < kPreamblePairSize * pairs; i += kPreamblePairSize) {
    chunk[static_cast<std::size_t>(i)] = preamble.high;
    chunk[static_cast<std::size_t>(i) + 1] = preamble.low;
  }
  write(chunk.first(static_cast<std::size_t>(kPreamblePairSize * pairs)));

  // The start mark goes out in its own write, even when the preamble wrote nothing.
  chunk[0] = kStartMark;
  write(chunk.first(kMarkSize));

  // Each slice holds at most kSliceLines bytes, so its code bytes fill the chunk at most: a
  // 300-byte stream goes out as slices of 128, 128 and 44, written as 256, 256 and 88 code bytes.
  for (std::size_t at = 0; at < blockStream.size(); at += kSliceLines) {
    const auto slice =
        blockStream.subspan(at, std::min<std::size_t>(kSliceLines, blockStream.size() - at));
    for (std::size_t p = 0; p < slice.size(); ++p) {
      chunk[kCodeBytesPerByte * p] = EncodeHighNibble(slice[p]);
      chunk[kCodeBytesPerByte * p + 1] = EncodeLowNibble(slice[p]);
    }
    write(chunk.first(kCodeBytesPerByte * slice.size()));
  }

  chunk[0] = kEndMark;
  write(chunk.first(kMarkSize));
}

std::vector<std::uint8_t> BuildFrame(const Preamble& preamble,
                                     std::span<const std::uint8_t> blockStream) {
  std::array<std::uint8_t, kChunkSize> chunk{};
  std::vector<std::uint8_t> frame;
  // Each write is appended to the frame at once, before the chunk is reused for the next write.
  WriteFrame(chunk, preamble, blockStream, [&frame](std::span<const std::uint8_t> bytes) {
    frame.insert(frame.end(), bytes.begin(), bytes.end());
  });
  return frame;
}

}  // namespace protocol
