// The text conversions every layer shares: hexadecimal scan, fixed-width hexadecimal and the
// integer conversion. Nothing else in the program parses numbers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace text {

// A conversion the program cannot make; its message is what the failure report shows.
class ConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads a hexadecimal number the way "%x" does: leading white space, an optional sign, an
// optional 0x or 0X, then digits of either case up to the first other character. Returns no
// value when the text holds no hexadecimal digit there, so the caller keeps its old value. The
// result keeps the low 32 bits; a minus sign negates it modulo 2^32. A caller with a one-byte
// target takes the low 8 bits.
std::optional<std::uint32_t> ScanHex(std::string_view text);

namespace detail {

// Each byte's value as a hexadecimal digit of either case; -1 for any other byte.
inline constexpr auto kHexDigits = [] {
  std::array<std::int8_t, 256> digits{};
  for (int c = 0; c < 256; ++c) {
    digits[static_cast<std::size_t>(c)] =
        static_cast<std::int8_t>(c >= '0' && c <= '9'   ? c - '0'
                                 : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                 : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                        : -1);
  }
  return digits;
}();

}  // namespace detail

// ScanHex for a text of exactly two hexadecimal digits, what every cleaned line of the transmit
// buffer holds: read inline from a table, without the branches a buffer of random bytes would
// defeat. Any other text goes to ScanHex.
inline std::optional<std::uint32_t> ScanHexPair(std::string_view text) {
  if (text.size() == 2) {
    const int high = detail::kHexDigits[static_cast<unsigned char>(text[0])];
    const int low = detail::kHexDigits[static_cast<unsigned char>(text[1])];
    if ((high | low) >= 0) {
      return static_cast<std::uint32_t>(high << 4 | low);
    }
  }
  return ScanHex(text);
}

// "%02X" and "%04X": upper-case hexadecimal with at least 2 or 4 digits (more when needed).
std::string FormatHex2(std::uint32_t value);
std::string FormatHex4(std::uint32_t value);

namespace detail {

// Every byte's two texts, each as its length and then its characters.
struct ByteTexts {
  std::array<std::array<char, 4>, 256> hex{};
  std::array<std::array<char, 4>, 256> decimal{};
};

constexpr ByteTexts MakeByteTexts() {
  constexpr char kDigits[] = "0123456789ABCDEF";
  ByteTexts texts;
  for (unsigned b = 0; b < 256; ++b) {
    texts.hex[b] = {2, kDigits[b >> 4], kDigits[b & 0x0Fu], 0};
    auto& decimal = texts.decimal[b];
    if (b >= 100) {
      decimal = {3, static_cast<char>('0' + b / 100), static_cast<char>('0' + b / 10 % 10),
                 static_cast<char>('0' + b % 10)};
    } else if (b >= 10) {
      decimal = {2, static_cast<char>('0' + b / 10), static_cast<char>('0' + b % 10), 0};
    } else {
      decimal = {1, static_cast<char>('0' + b), 0, 0};
    }
  }
  return texts;
}

inline constexpr ByteTexts kByteTexts = MakeByteTexts();

}  // namespace detail

// A byte's "%02X" text and its decimal one, as FormatHex2 and std::to_string give them, read from
// a table made at compile time and inline: the hidden lists take a line a byte, thousands a frame.
inline std::string_view ByteHex(std::uint8_t byte) {
  const auto& text = detail::kByteTexts.hex[byte];
  return {text.data() + 1, static_cast<std::size_t>(text[0])};
}
inline std::string_view ByteDecimal(std::uint8_t byte) {
  const auto& text = detail::kByteTexts.decimal[byte];
  return {text.data() + 1, static_cast<std::size_t>(text[0])};
}

// The integer conversion used for baud rates, time-outs, lengths and the decimal lists.
// Accepts leading blanks, then either an optional + or - with decimal digits in the 32-bit signed
// range, or a hexadecimal number introduced by $, x, X, 0x or 0X that fits in 32 bits (FFFFFFFF
// reads as -1). Nothing may follow. Returns no value for any other text, the empty one included.
std::optional<std::int32_t> TryStrToInt(std::string_view text);

// As TryStrToInt, but throws ConversionError "'<text>' is not a valid integer value".
std::int32_t StrToInt(std::string_view text);

}  // namespace text
