// Windows-1251 to and from UTF-8, by the code page's own table.
#include "text/code_page.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "text/characters.h"

namespace text {

namespace {

// The characters of 0x80..0xBF; 0xC0..0xFF are А..я in order (U+0410..U+044F). 0x98, which
// the code page leaves unassigned, keeps its own number so that every byte has a character.
constexpr std::array<std::uint16_t, 64> kUpperHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
    0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
    0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
    0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
    0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

unsigned CodeOf(unsigned char byte) {
  if (byte < 0x80) {
    return byte;
  }
  if (byte >= 0xC0) {
    return 0x410 + (byte - 0xC0u);
  }
  return kUpperHalf[byte - 0x80u];
}

void AppendUtf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The code point of one well-formed UTF-8 character.
unsigned CodePoint(std::string_view character) {
  const auto byte = [&character](std::size_t i) {
    return static_cast<unsigned char>(character[i]);
  };
  switch (character.size()) {
    case 1:
      return byte(0);
    case 2:
      return ((byte(0) & 0x1Fu) << 6) | (byte(1) & 0x3Fu);
    case 3:
      return ((byte(0) & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
    default:
      return ((byte(0) & 0x07u) << 18) | ((byte(1) & 0x3Fu) << 12) | ((byte(2) & 0x3Fu) << 6) |
             (byte(3) & 0x3Fu);
  }
}

}  // namespace

bool IsUtf8(std::string_view bytes) {
  // A character at a time, with no list of them: the settings loader asks this of every line.
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = CharacterPrefix(bytes.substr(at), 1).size();
    if (length == 1 && static_cast<unsigned char>(bytes[at]) >= 0x80) {
      return false;
    }
    at += length;
  }
  return true;
}

std::string Utf8FromCp1251(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char byte : bytes) {
    AppendUtf8(text, CodeOf(static_cast<unsigned char>(byte)));
  }
  return text;
}

std::optional<std::string> Cp1251FromUtf8(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (const std::string_view character : Characters(text)) {
    if (character.size() == 1 && static_cast<unsigned char>(character[0]) >= 0x80) {
      return std::nullopt;  // not UTF-8
    }
    const unsigned code = CodePoint(character);
    if (code < 0x80) {
      bytes += static_cast<char>(code);
    } else if (code >= 0x410 && code <= 0x44F) {
      bytes += static_cast<char>(0xC0 + (code - 0x410));
    } else {
      const auto at = std::find(kUpperHalf.begin(), kUpperHalf.end(), code);
      if (at == kUpperHalf.end()) {
        return std::nullopt;
      }
      bytes += static_cast<char>(0x80 + (at - kUpperHalf.begin()));
    }
  }
  return bytes;
}

std::string Utf8FromStored(std::string_view bytes) {
  return IsUtf8(bytes) ? std::string(bytes) : Utf8FromCp1251(bytes);
}

}  // namespace text
