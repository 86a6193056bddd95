// Walking UTF-8 a character at a time.
#include "text/characters.h"

namespace text {

namespace {

// The length of the well-formed UTF-8 sequence at the start of `text`, or 1 for a byte that
// begins none (a stray continuation byte, an overlong form, a surrogate, a cut sequence).
std::size_t SequenceLength(std::string_view text) {
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80;  // the second byte's range, narrowed where the lead demands
  unsigned char high = 0xBF;
  if (lead < 0x80) {
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
    high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 1;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) {
    return 1;
  }
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) {
      return 1;
    }
  }
  return length;
}

}  // namespace

std::string_view CharacterPrefix(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < count && at < text.size(); ++n) {
    at += SequenceLength(text.substr(at));
  }
  return text.substr(0, at);
}

std::size_t CharacterCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); at += SequenceLength(text.substr(at))) {
    ++count;
  }
  return count;
}

std::vector<std::string_view> Characters(std::string_view text) {
  std::vector<std::string_view> characters;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = SequenceLength(text.substr(at));
    characters.push_back(text.substr(at, length));
    at += length;
  }
  return characters;
}

std::string UpperCase(std::string_view text) {
  std::string upper;
  upper.reserve(text.size());
  for (const std::string_view character : Characters(text)) {
    const auto byte = [&character](std::size_t i) {
      return static_cast<unsigned char>(character[i]);
    };
    if (character.size() == 1 && byte(0) >= 'a' && byte(0) <= 'z') {
      upper += static_cast<char>(byte(0) - 'a' + 'A');
      continue;
    }
    if (character.size() != 2) {
      upper += character;
      continue;
    }
    // Two-byte sequences hold U+0080..U+07FF; the Cyrillic block's lower-case letters map onto
    // its upper-case ones by a fixed distance, ґ onto Ґ by one.
    const unsigned code = ((byte(0) & 0x1Fu) << 6) | (byte(1) & 0x3Fu);
    unsigned mapped = code;
    if (code >= 0x430 && code <= 0x44F) {
      mapped = code - 0x20;  // а..я
    } else if (code >= 0x450 && code <= 0x45F) {
      mapped = code - 0x50;  // ѐ..џ, ё and the letters of the other Cyrillic alphabets
    } else if (code == 0x491) {
      mapped = 0x490;  // ґ
    }
    upper += static_cast<char>(0xC0 | (mapped >> 6));
    upper += static_cast<char>(0x80 | (mapped & 0x3F));
  }
  return upper;
}

}  // namespace text
