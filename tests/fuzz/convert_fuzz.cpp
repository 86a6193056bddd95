// Fuzz target for the text conversions: the hexadecimal scan and the integer conversion against
// references written another way (the standard library's std::from_chars on the digits each rule
// picks out), and the round trips of the fixed-width formatting. Any text must convert without a
// crash, to what the reference says.
//
// Input: the whole input is the text converted; its first four bytes, high first, are also the
// number whose formatting goes round.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tests/fuzz/fuzz_input.h"
#include "text/convert.h"

namespace {

void Require(bool holds, const char* what) {
  fuzz::Require(holds, "text conversions", what);
}

bool IsHexDigit(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// The digits "%x" reads: after white space, a sign and a 0x that has a digit behind it. Only the
// last eight count in 32 bits.
std::optional<std::uint32_t> ReferenceScanHex(std::string_view text) {
  const auto start = std::find_if_not(text.begin(), text.end(), [](char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
  });
  std::string_view rest = text.substr(static_cast<std::size_t>(start - text.begin()));
  const bool negative = rest.starts_with('-');
  if (rest.starts_with('-') || rest.starts_with('+')) {
    rest.remove_prefix(1);
  }
  if ((rest.starts_with("0x") || rest.starts_with("0X")) && rest.size() > 2 &&
      IsHexDigit(rest[2])) {
    rest.remove_prefix(2);
  }
  const auto digits = static_cast<std::size_t>(
      std::find_if_not(rest.begin(), rest.end(), IsHexDigit) - rest.begin());
  if (digits == 0) {
    return std::nullopt;
  }
  const std::string_view low =
      rest.substr(digits > 8 ? digits - 8 : 0, std::min<std::size_t>(digits, 8));
  std::uint32_t value = 0;
  std::from_chars(low.data(), low.data() + low.size(), value, 16);
  return negative ? ~value + 1 : value;
}

// The integer conversion's two forms: prefixed hexadecimal that fits 32 bits, or signed decimal
// in the 32-bit range, after leading blanks, with nothing after.
std::optional<std::int32_t> ReferenceStrToInt(std::string_view text) {
  text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
  for (const std::string_view prefix : {"0x", "0X", "$", "x", "X"}) {
    if (text.starts_with(prefix)) {
      const std::string_view digits = text.substr(prefix.size());
      std::uint32_t value = 0;
      const auto [end, error] =
          std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
      if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) {
        return std::nullopt;
      }
      return static_cast<std::int32_t>(value);
    }
  }
  // from_chars takes a minus but no plus.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) {
      return std::nullopt;
    }
  }
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// "%0*X": upper-case digits, at least `width` of them, nothing else, reading back as the value.
void CheckFormatted(const std::string& text, std::size_t width, std::uint32_t value) {
  Require(text.size() >= width, "formatted too short");
  Require(text.size() == width || text[0] != '0', "formatted with a needless zero");
  Require(std::all_of(text.begin(), text.end(),
                      [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }),
          "formatted with other than upper-case hexadecimal digits");
  Require(text::ScanHex(text) == value, "formatted text does not scan back");
  Require(text::TryStrToInt("$" + text) == static_cast<std::int32_t>(value),
          "formatted text does not convert back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  Require(text::ScanHex(text) == ReferenceScanHex(text), "the hexadecimal scan");

  const auto converted = text::TryStrToInt(text);
  Require(converted == ReferenceStrToInt(text), "the integer conversion");
  try {
    const std::int32_t value = text::StrToInt(text);
    Require(converted == value, "StrToInt and TryStrToInt disagree");
  } catch (const text::ConversionError& e) {
    Require(!converted, "StrToInt failed where TryStrToInt did not");
    // what() is a C string: a text with a NUL in it shows up to the NUL.
    const std::string message = "'" + std::string(text) + "' is not a valid integer value";
    Require(e.what() == message.substr(0, message.find('\0')), "the conversion failure's message");
  }

  fuzz::Input in(data, size);
  const std::uint32_t value = in.Long();
  CheckFormatted(text::FormatHex2(value), 2, value);
  CheckFormatted(text::FormatHex4(value), 4, value);
  const auto asInt = static_cast<std::int32_t>(value);
  Require(text::TryStrToInt(std::to_string(asInt)) == asInt, "decimal does not convert back");
  return 0;
}
