// Cutting texts by characters: no sequence is ever split, whatever the bytes.
#include "text/characters.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CharacterPrefix, CutsAfterWholeCharactersOnly) {
  struct Row {
    const char* shows;
    std::string text;
    std::size_t count;
    std::string prefix;
    const char* guards;  // the fault a different prefix would be
  };
  const Row rows[] = {
      {"ASCII is cut after four characters", "0000B", 4, "0000",
       "ASCII cut anywhere but after four"},
      {"a shorter text stays whole", "12", 4, "12", "a short text padded or cut"},
      {"a two-byte letter counts as one", "1\xD0\xB0\xD0\xB1\xD0\xB2\xD0\xB3", 4,
       "1\xD0\xB0\xD0\xB1\xD0\xB2", "Cyrillic counted in bytes, half a letter left"},
      {"a three-byte character counts as one",
       "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", 4,
       "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", "three-byte characters split"},
      {"a four-byte character counts as one",
       "\xF0\x9F\x98\x80"
       "ABCD",
       4,
       "\xF0\x9F\x98\x80"
       "ABC",
       "a four-byte character split"},
      {"bytes that are not UTF-8 count one each", "\xC0\xC1\xC2\xC3\xC4", 4, "\xC0\xC1\xC2\xC3",
       "single-byte code page text not counted a byte a character"},
      {"a lone lead byte at the end is kept", "\xD0", 4, "\xD0",
       "a lone lead byte at the end lost"},
      {"each byte of a cut sequence counts as one", "AB\xE2\x82", 3, "AB\xE2",
       "a cut sequence taken as one character"},
      {"each byte of an encoded surrogate counts as one", "\xED\xA0\x80", 1, "\xED",
       "a surrogate taken as a character"},
      {"a zero count gives nothing", "\xD0\xB0", 0, "", "a zero count not honoured"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(text::CharacterPrefix(row.text, row.count), row.prefix)
        << row.shows << " (guards against " << row.guards << ")";
  }
}

}  // namespace
