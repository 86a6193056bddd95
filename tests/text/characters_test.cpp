// Cutting texts by characters: no sequence is ever split, whatever the bytes.
#include "text/characters.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CharacterPrefix, CutsAfterWholeCharactersOnly) {
  struct Row {
    std::string text;
    std::size_t count;
    std::string prefix;
    const char* fault;
  };
  const Row rows[] = {
      {"0000B", 4, "0000", "ASCII cut anywhere but after four"},
      {"12", 4, "12", "a short text padded or cut"},
      {"1\xD0\xB0\xD0\xB1\xD0\xB2\xD0\xB3", 4, "1\xD0\xB0\xD0\xB1\xD0\xB2",
       "Cyrillic counted in bytes, half a letter left"},
      {"\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", 4,
       "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", "three-byte characters split"},
      {"\xF0\x9F\x98\x80"
       "ABCD",
       4,
       "\xF0\x9F\x98\x80"
       "ABC",
       "a four-byte character split"},
      {"\xC0\xC1\xC2\xC3\xC4", 4, "\xC0\xC1\xC2\xC3",
       "single-byte code page text not counted a byte a character"},
      {"\xD0", 4, "\xD0", "a lone lead byte at the end lost"},
      {"AB\xE2\x82", 3, "AB\xE2", "a cut sequence taken as one character"},
      {"\xED\xA0\x80", 1, "\xED", "a surrogate taken as a character"},
      {"\xD0\xB0", 0, "", "a zero count not honoured"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(text::CharacterPrefix(row.text, row.count), row.prefix) << row.fault;
  }
}

}  // namespace
