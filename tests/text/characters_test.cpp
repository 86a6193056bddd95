// Cutting texts by characters: no sequence is ever split, whatever the bytes.
#include "text/characters.h"
#include "tests/support/row_trace.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// CharacterPrefix counts a complete UTF-8 sequence as one character and any other byte as one by
// itself, so it never splits a valid sequence yet never loses a stray byte.
TEST(CharacterPrefix, CutsAfterWholeCharactersOnly) {
  // `shows` and `guards` are the two texts that RowTrace joins into a failure message.
  struct Row {
    const char* shows;
    std::string text;
    std::size_t count;
    std::string prefix;
    const char* guards;  // the fault a different prefix would be
  };
  // In the cut-sequence row, A and B count one each. E2 then starts a three-byte sequence, but
  // only 82 follows, so E2 counts alone and a count of 3 ends there. ED A0 80 is likewise not
  // taken whole, so the surrogate row's first character is ED.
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
    // FirstCharacter must agree with CharacterPrefix(…, 1) on every row, including the stray-byte
    // and zero-count ones.
    EXPECT_EQ(text::CharacterPrefix(row.text, row.count), row.prefix) << fixtures::RowTrace(row);
    // The first character, read inline for ASCII, is the one-character prefix of every row.
    EXPECT_EQ(text::FirstCharacter(row.text), text::CharacterPrefix(row.text, 1))
        << fixtures::RowTrace(row);
  }
  // The empty text is in no row; its first character is empty.
  EXPECT_EQ(text::FirstCharacter(""), "");
}

// Only ASCII letters and the lower-case Cyrillic letters of the code page change. Other letters,
// signs and bytes that are not UTF-8 pass through unchanged, while ASCII next to them is still
// raised.
TEST(UpperCase, EveryLetterOfTheCyrillicCodePageAndNothingElse) {
  struct Row {
    const char* shows;
    std::string text;
    std::string upper;
  };
  const Row rows[] = {
      {"ASCII letters", "ab12cdZ", "AB12CDZ"},
      {"а to я, the ends of the range included", "\xD0\xB0\xD0\xBF\xD1\x80\xD1\x8F",
       "\xD0\x90\xD0\x9F\xD0\xA0\xD0\xAF"},
      {"ё", "\xD1\x91", "\xD0\x81"},
      {"the other letters the code page holds: і ї є ў ґ",
       "\xD1\x96\xD1\x97\xD1\x94\xD1\x9E\xD2\x91", "\xD0\x86\xD0\x87\xD0\x84\xD0\x8E\xD2\x90"},
      {"upper case, digits and signs stay",
       "\xD0\xAF"
       "1-\xE2\x84\x96",
       "\xD0\xAF"
       "1-\xE2\x84\x96"},
      {"letters outside the code page stay (Latin ä, Greek α)", "\xC3\xA4\xCE\xB1",
       "\xC3\xA4\xCE\xB1"},
      {"bytes that are not UTF-8 stay, the ASCII beside them rises",
       "\xE0\xE1"
       "a",
       "\xE0\xE1"
       "A"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(text::UpperCase(row.text), row.upper) << row.shows;
  }
}

// The same text is split and counted by the prefix rule: a two-byte, a one-byte and a three-byte
// sequence each make one piece, and the trailing lone D0 makes a fourth.
TEST(Characters, CutsAsThePrefixCounts) {
  const std::string mixed =
      "\xD0\xA4"
      "5\xE2\x82\xAC\xD0";
  const auto characters = text::Characters(mixed);
  ASSERT_EQ(characters.size(), 4U);
  EXPECT_EQ(characters[0], "\xD0\xA4");
  EXPECT_EQ(characters[1], "5");
  EXPECT_EQ(characters[2], "\xE2\x82\xAC");
  EXPECT_EQ(characters[3], "\xD0");
  EXPECT_EQ(text::CharacterCount(mixed), 4U);
}

}  // namespace
