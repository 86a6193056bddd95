// Counting characters, not bytes, in the UTF-8 texts the controls hold.
#pragma once

#include <cstddef>
#include <string_view>

namespace text {

// The longest beginning of `text` that holds at most `count` characters. A character is one
// well-formed UTF-8 sequence, or a single byte that begins none (so a text in a single-byte code
// page counts a byte a character); a sequence is never cut in two.
std::string_view CharacterPrefix(std::string_view text, std::size_t count);

}  // namespace text
