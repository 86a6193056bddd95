// Naming, reading and doing the damage the virtual device can do to its replies.
#include "tools/faults.h"

#include <iterator>
#include <utility>

#include "link/frame.h"
#include "link/wire_layout.h"
#include "tools/commands.h"

namespace cli {

namespace {

// Noise holds no start mark, or it would open a frame; an end mark and control characters are
// in it because a receiver must ignore them outside a frame.
constexpr std::uint8_t kNoiseBytes[] = {0x00, 0xFF, 0x4B, 0x55, 0xAA, 0x0D, 0x0A, 0x13};

// The width of the name column in the help's table of kinds.
constexpr std::size_t kNameColumn = 14;

// "crc, bits, ... noise or none".
std::string FaultChoices() {
  std::string names;
  const auto count = std::size(kFaultKinds);
  for (std::size_t i = 0; i < count; ++i) {
    names += i == 0 ? "" : (i + 1 == count ? " or " : ", ");
    names += kFaultKinds[i].name;
  }
  return names;
}

}  // namespace

FaultSet ParseFault(const std::string& text) {
  FaultSet faults = 0;
  std::size_t at = 0;
  for (;;) {
    const auto plus = text.find('+', at);
    const auto word = text.substr(at, plus == std::string::npos ? std::string::npos : plus - at);
    bool known = false;
    for (const auto& kind : kFaultKinds) {
      if (word == kind.name) {
        faults |= kind.faults;
        known = true;
      }
    }
    if (!known) {
      throw UsageError("--fault: '" + text + "' is not " + FaultChoices() +
                       ", or several joined with +");
    }
    if (plus == std::string::npos) {
      return faults;
    }
    at = plus + 1;
  }
}

std::string FaultNames() {
  std::string names;
  for (const auto& kind : kFaultKinds) {
    names += names.empty() ? "" : ", ";
    names += kind.name;
  }
  return names;
}

std::string FaultTable() {
  std::string table;
  for (const auto& kind : kFaultKinds) {
    std::string name = kind.name;
    name.resize(std::max(kNameColumn, name.size() + 1), ' ');
    table += (table.empty() ? "Faults: " : "        ") + name + kind.effect + "\n";
  }
  return table;
}

void DamageChecksum(DamagedFrame& frame) {
  // Each code byte carries its nibble as pairs of bits read by their low bit, 01 or 10; inverting
  // both code bytes of a byte inverts every bit of it and leaves every pair valid.
  const auto at = frame.bytes.begin() + static_cast<std::ptrdiff_t>(frame.startMark) +
                  protocol::kMarkSize + protocol::kCodeBytesPerByte * protocol::kChecksumLowAt;
  for (auto code = at; code != at + protocol::kCodeBytesPerByte; ++code) {
    *code ^= 0xFF;
  }
}

void DamageCodeBits(DamagedFrame& frame) {
  // Flipping the top bit turns pair 01 into 11 or 10 into 00: invalid, but its low bit, the one a
  // receiver reads, stays, so the checksum still holds.
  frame.bytes[frame.codeEnd - 1] ^= 0x80;
}

void LeaveOutCodeByte(DamagedFrame& frame) {
  // Not the last one, which "bits" damages: joined, both show.
  frame.bytes.erase(frame.bytes.begin() + static_cast<std::ptrdiff_t>(frame.codeEnd - 2));
  --frame.codeEnd;
}

void LeaveOutEndMark(DamagedFrame& frame) {
  frame.bytes.erase(
      frame.bytes.begin() + static_cast<std::ptrdiff_t>(frame.codeEnd),
      frame.bytes.begin() + static_cast<std::ptrdiff_t>(frame.codeEnd + protocol::kMarkSize));
}

void AddNoiseBefore(DamagedFrame& frame) {
  frame.bytes.insert(frame.bytes.begin() + static_cast<std::ptrdiff_t>(frame.startMark),
                     std::begin(kNoiseBytes), std::end(kNoiseBytes));
  frame.startMark += std::size(kNoiseBytes);
  frame.codeEnd += std::size(kNoiseBytes);
}

void LeaveAlone(DamagedFrame& /*frame*/) {}

std::vector<std::uint8_t> FrameWith(const Link& link, std::span<const std::uint8_t> payload,
                                    FaultSet faults) {
  const auto stream = BlockStreamOf(link, payload);
  DamagedFrame frame{.bytes = protocol::BuildFrame(link.preamble, stream)};
  // Counted from the end, so that the preamble's length does not matter.
  frame.codeEnd = frame.bytes.size() - protocol::kMarkSize;
  frame.startMark =
      frame.codeEnd - protocol::kCodeBytesPerByte * stream.size() - protocol::kMarkSize;
  for (const auto& kind : kFaultKinds) {
    if ((faults & kind.faults) != 0) {
      kind.damage(frame);
    }
  }
  return std::move(frame.bytes);
}

}  // namespace cli
