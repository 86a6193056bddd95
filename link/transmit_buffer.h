// The transmit buffer's rules: how typed lines are tidied, cleaned into bytes, and how an
// identifier field's text becomes the two bytes that go on the wire.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/convert.h"
#include "text/line_list.h"

namespace protocol {

// Every rule here counts characters as text::Characters cuts them, never bytes: a Cyrillic letter
// in UTF-8 is one position, as is a byte of a single-byte code page.

// Tidies one typed line when the buffer loses the focus: at most two characters are kept,
// hexadecimal digits upper-cased and every other character turned into one blank.
void NormaliseLine(std::string& line);
void NormaliseBuffer(text::LineList& buffer);

// Cleans the buffer before a transmission, line by line: a leading
// blank or tab becomes 0, a blank or tab in second place empties the line, hexadecimal letters
// are upper-cased, a longer line is cut to two characters and a single character x becomes 0x.
// Lines left empty are deleted.
void CleanBuffer(text::LineList& buffer);

// One line of the packet list as a byte, read as hexadecimal and cut to 8 bits; no value when
// the line holds no hexadecimal number. Inline: a transmission reads every line of the buffer.
inline std::optional<std::uint8_t> LineByte(std::string_view line) {
  if (auto value = text::ScanHexPair(line)) {
    return static_cast<std::uint8_t>(*value & 0xFF);
  }
  return std::nullopt;
}

// An identifier as sent: characters 1-2 and 3-4 of its padded text, each read as one byte. No
// value when either part holds no hexadecimal number.
std::optional<std::uint16_t> IdentifierFromParts(std::string_view padded);

}  // namespace protocol
