// The Windows-1251 code page the program's texts were stored in before, and telling it apart
// from the UTF-8 the controls hold.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace text {

// Whether `bytes` is well-formed UTF-8 throughout (ASCII is).
bool IsUtf8(std::string_view bytes);

// The UTF-8 of a text in Windows-1251. Every byte has a character: the one byte the code page
// leaves unassigned (0x98) becomes U+0098, so a text read this way is written back unchanged.
std::string Utf8FromCp1251(std::string_view bytes);

// The Windows-1251 bytes of a UTF-8 text, or no value when a character has none there (or the
// text is not UTF-8): the caller decides how such a text is kept rather than lose a character.
std::optional<std::string> Cp1251FromUtf8(std::string_view text);

// A stored line as the controls hold it: kept as it is when it is UTF-8, read as Windows-1251
// otherwise. Cyrillic in Windows-1251 is almost never well-formed UTF-8 (a letter from
// а to я is a lead byte, and the next letter is no continuation byte), so a file written by
// either build is read right.
std::string Utf8FromStored(std::string_view bytes);

}  // namespace text
