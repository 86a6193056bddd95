// The texts the baud rate, parity and stop bits are chosen by, and the codes they stand for: the
// one table the window's drop-downs, the command line and its completion read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "port/serial_port.h"

namespace port {

struct NamedCode {
  std::string_view text;
  std::uint8_t code;
};

// In the order the window lists them.
inline constexpr NamedCode kParityTexts[] = {{"NO", kNoParity},
                                             {"EVEN", kEvenParity},
                                             {"ODD", kOddParity},
                                             {"MARK", kMarkParity},
                                             {"SPACE", kSpaceParity}};
inline constexpr NamedCode kStopBitsTexts[] = {
    {"1", kOneStopBit}, {"1.5", kOneAndHalfStopBits}, {"2", kTwoStopBits}};

// The baud rates the window lists, which any other rate may be typed beside.
inline constexpr std::string_view kBaudRateTexts[] = {
    "110",   "300",   "600",   "1200",  "2400",   "4800",   "9600",  "14400",
    "19200", "38400", "56000", "57600", "115200", "128000", "256000"};

// The code `text` stands for, matched exactly (case and all); no value for any other text.
constexpr std::optional<std::uint8_t> CodeOf(std::span<const NamedCode> table,
                                             std::string_view text) {
  for (const auto& named : table) {
    if (named.text == text) {
      return named.code;
    }
  }
  return std::nullopt;
}

// The text that stands for `code`, or "?" for a code the table does not hold.
constexpr std::string_view TextOf(std::span<const NamedCode> table, std::uint8_t code) {
  for (const auto& named : table) {
    if (named.code == code) {
      return named.text;
    }
  }
  return "?";
}

// The texts, in order, for a drop-down's list.
inline std::vector<std::string> TextsOf(std::span<const NamedCode> table) {
  std::vector<std::string> texts;
  for (const auto& named : table) {
    texts.emplace_back(named.text);
  }
  return texts;
}
inline std::vector<std::string> TextsOf(std::span<const std::string_view> list) {
  return {list.begin(), list.end()};
}

static_assert(CodeOf(kParityTexts, "MARK") == kMarkParity && !CodeOf(kParityTexts, "mark"));
static_assert(TextOf(kStopBitsTexts, kTwoStopBits) == "2");

}  // namespace port
