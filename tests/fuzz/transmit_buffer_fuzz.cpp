// Fuzz target for the transmit buffer's rules: any text as the buffer, tidied line by line and
// cleaned as before a transmission, and any text as an identifier field. Checks the rules' own
// promises (link/transmit_buffer.h) rather than a copy of them.
//
// Input: the whole input is the buffer's text and, from its start, the identifier field's text;
// its first two bytes, high first, are also an identifier that must go round.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "link/parameters.h"
#include "link/transmit_buffer.h"
#include "tests/fuzz/fuzz_input.h"
#include "text/characters.h"
#include "text/convert.h"
#include "text/line_list.h"

namespace {

void Require(bool holds, const char* what) {
  fuzz::Require(holds, "transmit buffer", what);
}

bool IsUpperHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}
bool IsBlankOrTab(std::string_view c) {
  return c == " " || c == "\t";
}

// A cleaned line: exactly two characters, neither a blank nor a tab, no lower-case hex letter.
bool IsCleanLine(const std::string& line) {
  const auto characters = text::Characters(line);
  return characters.size() == 2 &&
         std::none_of(characters.begin(), characters.end(), [](std::string_view c) {
           return IsBlankOrTab(c) || (c.size() == 1 && c[0] >= 'a' && c[0] <= 'f');
         });
}

void CheckTidying(const text::LineList& typed) {
  text::LineList tidied = typed;
  protocol::NormaliseBuffer(tidied);
  Require(tidied.Count() == typed.Count(), "tidying changed the number of lines");
  for (int i = 0; i < tidied.Count(); ++i) {
    const std::string& line = tidied.Get(i);
    // Every character, however many bytes it has, is one position: one digit or one blank.
    // Only the first two characters count, so only they are counted: a whole pasted line of
    // thousands, counted for each input, cost more than the tidying it checks.
    Require(line.size() == text::CharacterCount(text::CharacterPrefix(typed.Get(i), 2)),
            "a tidied line not cut to two characters");
    Require(std::all_of(line.begin(), line.end(),
                        [](char c) { return IsUpperHexDigit(c) || c == ' '; }),
            "a tidied line with other than upper-case hexadecimal digits and blanks");
    std::string again = line;
    protocol::NormaliseLine(again);
    Require(again == line, "tidying a tidied line changed it");
  }

  // What a transmission sends from a tidied buffer: every line two digits, each a byte.
  text::LineList cleaned = tidied;
  protocol::CleanBuffer(cleaned);
  for (int i = 0; i < cleaned.Count(); ++i) {
    const std::string& line = cleaned.Get(i);
    Require(line.size() == 2 && IsUpperHexDigit(line[0]) && IsUpperHexDigit(line[1]),
            "a tidied and cleaned line that is not two hexadecimal digits");
    const auto byte = protocol::LineByte(line);
    Require(byte && text::FormatHex2(*byte) == line, "a cleaned line that is not its byte");
  }
}

void CheckCleaning(const text::LineList& typed) {
  text::LineList cleaned = typed;
  protocol::CleanBuffer(cleaned);
  Require(cleaned.Count() <= typed.Count(), "cleaning added lines");
  int kept = 0;
  for (int i = 0; i < typed.Count(); ++i) {
    const auto characters = text::Characters(text::CharacterPrefix(typed.Get(i), 2));
    // Only an empty line and one with a blank or tab in second place are dropped.
    kept += !characters.empty() && !(characters.size() > 1 && IsBlankOrTab(characters[1])) ? 1 : 0;
  }
  Require(cleaned.Count() == kept, "cleaning dropped a line it should keep, or kept one");
  for (int i = 0; i < cleaned.Count(); ++i) {
    Require(IsCleanLine(cleaned.Get(i)), "a cleaned line that is not clean");
  }
  text::LineList twice = cleaned;
  protocol::CleanBuffer(twice);
  Require(twice == cleaned, "cleaning a cleaned buffer changed it");
}

void CheckIdentifier(std::string_view field, std::uint16_t id) {
  Require(protocol::IdentifierFromParts(text::FormatHex4(id)) == id,
          "an identifier does not go round its four digits");
  Require(protocol::ParseIdentifier(text::FormatHex4(id)) == id,
          "an identifier does not go round the field");
  const std::string padded = protocol::PadIdentifier(field);
  Require(text::CharacterCount(padded) >= 4 && padded.ends_with(field) &&
              (text::CharacterCount(field) >= 4 || text::CharacterCount(padded) == 4),
          "padding lost the field's text, or padded it to other than four characters");
  const auto fromParts = protocol::IdentifierFromParts(padded);
  // Four hexadecimal digits read the same whichever way: as two bytes, or as one number.
  const std::string_view head = std::string_view(padded).substr(0, 4);
  if (std::all_of(head.begin(), head.end(),
                  [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; })) {
    std::uint16_t whole = 0;
    std::from_chars(head.data(), head.data() + head.size(), whole, 16);
    Require(fromParts == whole, "four digits read as two bytes differ from the number");
  }
  if (fromParts) {
    const std::string_view first = text::CharacterPrefix(padded, 2);
    Require(protocol::LineByte(first) &&
                protocol::LineByte(text::CharacterPrefix(padded.substr(first.size()), 2)),
            "an identifier from a part with no number");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  text::LineList typed;
  typed.SetText(input);
  CheckTidying(typed);
  CheckCleaning(typed);

  fuzz::Input in(data, size);
  const std::uint16_t id = in.Word();
  // The field holds at most four characters.
  CheckIdentifier(text::CharacterPrefix(input, 4), id);
  return 0;
}
