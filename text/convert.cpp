// The shared conversions, written out by hand so that each rule is exactly the program's.
#include "text/convert.h"

namespace text {

namespace {

// Indexes through unsigned char, so bytes from 0x80 up read table entries 128 to 255, which are
// -1, rather than a negative index.
int HexDigit(char c) {
  return detail::kHexDigits[static_cast<unsigned char>(c)];
}

// These are the six characters isspace takes in the C locale, so ScanHex reads "\n 1f" as 0x1F.
bool IsScanSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// As "%0*X" makes it, digit by digit from a table: the receive road formats a byte a line.
std::string FormatHex(std::uint32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // The buffer is filled from its end, and eight places hold every 32-bit value. For 0x1A with 4
  // digits, the loop writes A and 1 and leaves at at 6, and the padding adds two zeros to give
  // "001A". For 0x12345 with 2 digits, all five digits are kept.
  char buffer[8];
  int at = sizeof buffer;
  // A do loop, so zero still writes one digit before any padding.
  do {
    buffer[--at] = kDigits[value & 0x0Fu];
    value >>= 4;
  } while (value != 0);
  while (at > static_cast<int>(sizeof buffer) - digits) {
    buffer[--at] = '0';
  }
  return std::string(buffer + at, sizeof buffer - static_cast<std::size_t>(at));
}

}  // namespace

std::optional<std::uint32_t> ScanHex(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsScanSpace(text[i])) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // "0x" followed by no digit still reads the 0 as the number.
  if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
      HexDigit(text[i + 2]) >= 0) {
    i += 2;
  }
  std::uint32_t value = 0;
  bool anyDigit = false;
  for (; i < text.size(); ++i) {
    const int d = HexDigit(text[i]);
    if (d < 0) {
      break;
    }
    // Digits past the eighth shift the oldest ones out and keep the low 32 bits, so "123456789"
    // reads as 0x23456789.
    value = (value << 4) | static_cast<std::uint32_t>(d);
    anyDigit = true;
  }
  if (!anyDigit) {
    return std::nullopt;
  }
  return negative ? (0u - value) : value;
}

std::string FormatHex2(std::uint32_t value) {
  return FormatHex(value, 2);
}
std::string FormatHex4(std::uint32_t value) {
  return FormatHex(value, 4);
}

std::optional<std::int32_t> TryStrToInt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') {
    ++i;
  }
  const std::string_view rest = text.substr(i);
  std::size_t prefix = 0;
  // A sign is read only in the decimal branch, so "-$10" fails on the $. The one-character
  // prefixes cannot hide "0x", which begins with 0.
  if (rest.starts_with('$') || rest.starts_with('x') || rest.starts_with('X')) {
    prefix = 1;
  } else if (rest.starts_with("0x") || rest.starts_with("0X")) {
    prefix = 2;
  }
  if (prefix > 0) {
    const std::string_view digits = rest.substr(prefix);
    if (digits.empty()) {
      return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : digits) {
      const int d = HexDigit(c);
      if (d < 0) {
        return std::nullopt;
      }
      // Checked after every digit, the 64-bit value can never wrap. The cast below then turns
      // "FFFFFFFF" into -1.
      value = value * 16 + static_cast<std::uint64_t>(d);
      if (value > 0xFFFFFFFFu) {
        return std::nullopt;
      }
    }
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  }

  std::size_t j = 0;
  bool negative = false;
  if (j < rest.size() && (rest[j] == '+' || rest[j] == '-')) {
    negative = rest[j] == '-';
    ++j;
  }
  if (j == rest.size()) {
    return std::nullopt;
  }
  // The limit is one larger for a minus sign, so that -2147483648 is accepted. The value stays in
  // 64 bits until it is negated.
  const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
  std::int64_t value = 0;
  for (; j < rest.size(); ++j) {
    const char c = rest[j];
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = value * 10 + (c - '0');
    if (value > limit) {
      return std::nullopt;
    }
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

std::int32_t StrToInt(std::string_view text) {
  if (auto value = TryStrToInt(text)) {
    return *value;
  }
  throw ConversionError("'" + std::string(text) + "' is not a valid integer value");
}

}  // namespace text
