// The damage the virtual device can do to its replies: the kinds, their names on the command line
// and the damaged frame itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/link_options.h"

namespace cli {

// The ways a reply can be damaged; a fault set combines them.
enum Fault : unsigned {
  kCrc = 1u << 0,           // the first block's low checksum byte is wrong
  kBits = 1u << 1,          // the last code byte is invalid yet reads as the right nibble
  kOdd = 1u << 2,           // a code byte is left out: an odd count before the end mark
  kUnterminated = 1u << 3,  // no end mark
  kNoise = 1u << 4,         // line noise before the start mark; the frame itself is good
};
using FaultSet = unsigned;

// A reply's frame while it is being damaged: the bytes, and where its code bytes are, kept up to
// date by every damage so that the kinds apply together in any order.
struct DamagedFrame {
  std::vector<std::uint8_t> bytes;
  std::size_t startMark = 0;  // the start mark; the code bytes follow it
  std::size_t codeEnd = 0;    // one past the last code byte: the end mark, if there is one
};

struct FaultKind {
  const char* name;
  FaultSet faults;
  const char* effect;  // what the help promises a receiver sees
  void (*damage)(DamagedFrame& frame);
};

void DamageChecksum(DamagedFrame& frame);
void DamageCodeBits(DamagedFrame& frame);
void LeaveOutCodeByte(DamagedFrame& frame);
void LeaveOutEndMark(DamagedFrame& frame);
void AddNoiseBefore(DamagedFrame& frame);
void LeaveAlone(DamagedFrame& frame);

// Every kind --fault takes, in the order the help lists them, each with its damage. The option's
// help, its footer, its error message, the completion and the damage are made from this table,
// so a new kind is one row and its damage function.
inline constexpr FaultKind kFaultKinds[] = {
    {"crc", kCrc, "a wrong checksum byte", DamageChecksum},
    {"bits", kBits, "the last code byte invalid (it still reads right: checksum good)",
     DamageCodeBits},
    {"odd", kOdd, "the next-to-last code byte left out", LeaveOutCodeByte},
    {"unterminated", kUnterminated, "no end mark", LeaveOutEndMark},
    {"noise", kNoise, "line noise before the start mark (the frame itself is good)",
     AddNoiseBefore},
    {"none", 0, "no damage", LeaveAlone},
};

// One --fault value: a kind, or several joined with +. Throws UsageError naming --fault and the
// kinds there are.
FaultSet ParseFault(const std::string& text);

// "crc, bits, odd, unterminated, noise, none": the kinds for the option's help.
std::string FaultNames();
// The help's table of kinds, one line each, headed "Faults:".
std::string FaultTable();

// The frame for `payload` over `link`, damaged as `faults` asks.
std::vector<std::uint8_t> FrameWith(const Link& link, std::span<const std::uint8_t> payload,
                                    FaultSet faults);

}  // namespace cli
