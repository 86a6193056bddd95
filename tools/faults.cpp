// Naming, reading and doing the damage the virtual device can do to its replies.
#include "tools/faults.h"

#include <iterator>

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

std::vector<std::uint8_t> FrameWith(const Link& link, std::span<const std::uint8_t> payload,
                                    FaultSet faults) {
  auto stream = BlockStreamOf(link, payload);
  if ((faults & kCrc) != 0) {
    stream[protocol::kChecksumLowAt] ^= 0xFF;
  }
  auto frame = protocol::BuildFrame(link.preamble, stream);
  // Counted from the end, so that the preamble's length does not matter.
  const auto startMark = frame.size() - protocol::kMarkSize -
                         protocol::kCodeBytesPerByte * stream.size() - protocol::kMarkSize;
  const auto lastCodeByte = [&frame] { return frame.end() - protocol::kMarkSize - 1; };
  if ((faults & kOdd) != 0) {
    frame.erase(lastCodeByte());
  }
  if ((faults & kBits) != 0) {
    // Flipping the top bit turns pair 01 into 11 or 10 into 00: invalid, but its low bit, the
    // one a receiver reads, stays, so the checksum still holds.
    *lastCodeByte() ^= 0x80;
  }
  if ((faults & kUnterminated) != 0) {
    frame.pop_back();
  }
  if ((faults & kNoise) != 0) {
    frame.insert(frame.begin() + static_cast<std::ptrdiff_t>(startMark), std::begin(kNoiseBytes),
                 std::end(kNoiseBytes));
  }
  return frame;
}

}  // namespace cli
