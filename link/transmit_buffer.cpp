// Tidying and cleaning the transmit buffer.
#include "link/transmit_buffer.h"

#include <cctype>
#include <vector>

#include "text/characters.h"
#include "text/convert.h"

namespace protocol {

namespace {

bool IsHexLetter(std::string_view c) {
  return c.size() == 1 && ((c[0] >= 'a' && c[0] <= 'f') || (c[0] >= 'A' && c[0] <= 'F'));
}
bool IsDigit(std::string_view c) {
  return c.size() == 1 && c[0] >= '0' && c[0] <= '9';
}
bool IsBlankOrTab(std::string_view c) {
  return c == " " || c == "\t";
}
std::string Upper(std::string_view c) {
  return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(c[0]))));
}

}  // namespace

void NormaliseLine(std::string& line) {
  // A position is a character, whatever its length in bytes: a Cyrillic letter is one position,
  // and one blank once tidied.
  const auto characters = text::Characters(line);
  std::string tidied;
  for (std::size_t k = 0; k < characters.size() && k < 2; ++k) {
    const std::string_view c = characters[k];
    tidied += IsHexLetter(c) ? Upper(c) : IsDigit(c) ? std::string(c) : std::string(" ");
  }
  line = std::move(tidied);
}

void NormaliseBuffer(text::LineList& buffer) {
  for (int i = 0; i < buffer.Count(); ++i) {
    std::string line = buffer.Get(i);
    NormaliseLine(line);
    buffer.Set(i, std::move(line));
  }
}

namespace {

// One line as a transmission cleans it; empty when it is to be deleted.
std::string CleanLine(std::string_view line) {
  std::vector<std::string> kept;
  for (const std::string_view c : text::Characters(line)) {
    if (kept.size() == 2) {
      break;  // a longer line is cut to two characters
    }
    kept.emplace_back(c);
  }
  if (!kept.empty() && IsBlankOrTab(kept[0])) {
    kept[0] = "0";
  }
  if (kept.size() > 1 && IsBlankOrTab(kept[1])) {
    return {};
  }
  std::string cleaned;
  if (kept.size() == 1) {
    cleaned = "0";
  }
  for (const std::string& c : kept) {
    cleaned += IsHexLetter(c) ? Upper(c) : c;
  }
  return cleaned;
}

}  // namespace

void CleanBuffer(text::LineList& buffer) {
  // Each line is cleaned on its own, so walking forward gives what walking back does; the kept
  // lines go to a new list, because deleting the empty ones in place costs the square of the
  // length on a pasted buffer with a blank line after each byte.
  text::LineList cleaned;
  for (int i = 0; i < buffer.Count(); ++i) {
    std::string line = CleanLine(buffer.Get(i));
    if (!line.empty()) {
      cleaned.Add(std::move(line));
    }
  }
  buffer = std::move(cleaned);
}

std::optional<std::uint8_t> LineByte(std::string_view line) {
  if (auto value = text::ScanHex(line)) {
    return static_cast<std::uint8_t>(*value & 0xFF);
  }
  return std::nullopt;
}

std::optional<std::uint16_t> IdentifierFromParts(std::string_view padded) {
  const std::string_view first = text::CharacterPrefix(padded, 2);
  const auto high = LineByte(first);
  const auto low = LineByte(text::CharacterPrefix(padded.substr(first.size()), 2));
  if (!high || !low) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(*high << 8 | *low);
}

}  // namespace protocol
