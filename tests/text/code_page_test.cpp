// Windows-1251 and UTF-8: real bytes from both, every byte of the code page there and back.
#include "text/code_page.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CodePage, EveryByteReadsAsItsCharacterAndIsWrittenBackUnchanged) {
  std::string all;
  for (int b = 0; b < 256; ++b) {
    all += static_cast<char>(b);
  }
  const std::string utf8 = text::Utf8FromCp1251(all);
  EXPECT_TRUE(text::IsUtf8(utf8));
  EXPECT_EQ(text::Cp1251FromUtf8(utf8), all);
  // Spot checks against the code page's published table.
  EXPECT_EQ(text::Utf8FromCp1251("\xE0\xE1\xE2\xE3"), "\xD0\xB0\xD0\xB1\xD0\xB2\xD0\xB3");  // абвг
  EXPECT_EQ(text::Utf8FromCp1251("\xA8\xB8\xB9\x88"),
            "\xD0\x81\xD1\x91\xE2\x84\x96\xE2\x82\xAC");  // Ё ё № €
}

TEST(CodePage, StoredTextIsToldApartByWhetherItIsUtf8) {
  struct Row {
    const char* shows;
    std::string stored;
    std::string read;
  };
  const Row rows[] = {
      {"ASCII is read as it is", "TXFROMID=0001", "TXFROMID=0001"},
      {"Cyrillic in 1251", "TXFROMID=\xE0\xE1\xE2\xE3",
       "TXFROMID=\xD0\xB0\xD0\xB1\xD0\xB2\xD0\xB3"},
      {"upper-case Cyrillic in 1251", "\xC0\xC1\xC2\xC3", "\xD0\x90\xD0\x91\xD0\x92\xD0\x93"},
      {"Cyrillic in UTF-8 stays", "\xD0\xB0\xD0\xB1", "\xD0\xB0\xD0\xB1"},
      {"a caption in 1251", "\xCF\xEE\xF0\xF2", "\xD0\x9F\xD0\xBE\xD1\x80\xD1\x82"},  // Порт
  };
  for (const auto& row : rows) {
    EXPECT_EQ(text::Utf8FromStored(row.stored), row.read) << row.shows;
  }
}

TEST(CodePage, ATextWithACharacterTheCodePageLacksHasNoBytesThere) {
  EXPECT_EQ(text::Cp1251FromUtf8("\xE4\xB8\xAD"), std::nullopt);  // 中
  EXPECT_EQ(text::Cp1251FromUtf8("\xE0"), std::nullopt);          // not UTF-8 at all
  EXPECT_EQ(text::Cp1251FromUtf8("A\xD0\x90"), "A\xC0");
}

}  // namespace
