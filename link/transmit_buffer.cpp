// Tidying and cleaning the transmit buffer.
#include "link/transmit_buffer.h"

#include <cctype>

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
  return c.size() == 1 && (c[0] == ' ' || c[0] == '\t');
}
std::string Upper(std::string_view c) {
  return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(c[0]))));
}

}  // namespace

void NormaliseLine(std::string& line) {
  // A position is a character, whatever its length in bytes: a Cyrillic letter is one position,
  // and one blank once tidied. Only the first two are kept, so only they are cut out of the line.
  const auto characters = text::Characters(text::CharacterPrefix(line, 2));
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

bool IsPlainBlankOrTab(char c) {
  return c == ' ' || c == '\t';
}
// A one-byte character upper-cased when it is a hexadecimal letter, without a branch: the bytes
// of a buffer are as often letters as digits, which no branch predictor guesses.
char UpperHex(char c) {
  return static_cast<char>(c - (static_cast<unsigned char>(c - 'a') < 6 ? 'a' - 'A' : 0));
}

// Cleans one line in place as a transmission does; false when it is to be deleted. Only the
// first two characters count, so only they are decoded, however long the line, and the cleaned
// line (at most a 0 and two characters of four bytes) fits the string's own storage: cleaning
// allocates nothing.
bool CleanLine(std::string& line) {
  // The usual line, two plain ASCII characters, neither a blank nor a tab: only its letters can
  // change.
  if (line.size() == 2 && static_cast<unsigned char>(line[0]) < 0x80 &&
      static_cast<unsigned char>(line[1]) < 0x80 && !IsPlainBlankOrTab(line[0]) &&
      !IsPlainBlankOrTab(line[1])) {
    line[0] = UpperHex(line[0]);
    line[1] = UpperHex(line[1]);
    return true;
  }
  const std::string_view first = text::FirstCharacter(line);
  if (first.empty()) {
    return false;
  }
  const std::string_view second = text::FirstCharacter(std::string_view(line).substr(first.size()));
  if (IsBlankOrTab(second)) {
    return false;
  }
  char cleaned[9];
  std::size_t length = 0;
  const auto put = [&cleaned, &length](std::string_view c) {
    if (c.size() == 1) {
      cleaned[length++] = UpperHex(c[0]);
    } else {
      c.copy(cleaned + length, c.size());
      length += c.size();
    }
  };
  if (second.empty()) {
    cleaned[length++] = '0';  // a single character x becomes 0x
  }
  put(IsBlankOrTab(first) ? "0" : first);
  put(second);
  line.assign(cleaned, length);
  return true;
}

}  // namespace

void CleanBuffer(text::LineList& buffer) {
  // Each line is cleaned on its own, so walking forward gives what walking back does; the kept
  // lines close up in one pass, because deleting the empty ones one by one costs the square of
  // the length on a pasted buffer with a blank line after each byte.
  buffer.EditAll([](std::string& line) { return CleanLine(line); });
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
