// Counting, walking and upper-casing characters, not bytes, in the UTF-8 texts the controls hold.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace text {

// The longest beginning of `text` that holds at most `count` characters. A character is one
// well-formed UTF-8 sequence, or a single byte that begins none (so a text in a single-byte code
// page counts a byte a character); a sequence is never cut in two.
std::string_view CharacterPrefix(std::string_view text, std::size_t count);

// The first character of `text`, as CharacterPrefix(text, 1) gives it (empty for the empty
// text). Inline for the usual plain ASCII byte, which a transmission reads thousands of.
inline std::string_view FirstCharacter(std::string_view text) {
  if (!text.empty() && static_cast<unsigned char>(text[0]) < 0x80) {
    return text.substr(0, 1);
  }
  return CharacterPrefix(text, 1);
}

// The number of characters of `text`, counted as CharacterPrefix counts them.
std::size_t CharacterCount(std::string_view text);

// `text` cut into its characters, in order, as CharacterPrefix counts them.
std::vector<std::string_view> Characters(std::string_view text);

// `text` with every lower-case letter of the Windows-1251 alphabet in upper case: a-z, а-я, ё
// and the other Cyrillic letters that code page holds (ђ ѓ є ѕ і ї ј љ њ ћ ќ ў џ ґ). That is
// what an upper-case field of the system the program was made for does with what it is given.
// Anything else, bytes that are not UTF-8 included, stays as it is.
std::string UpperCase(std::string_view text);

}  // namespace text
