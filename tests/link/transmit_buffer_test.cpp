// Tidying and cleaning the transmit buffer, as one table of typed lines and what is sent.
#include "link/transmit_buffer.h"

#include <gtest/gtest.h>

namespace {

using namespace protocol;

std::string Normalised(std::string line) {
  NormaliseLine(line);
  return line;
}

// Cleans a one-line buffer; "<deleted>" when the line goes.
std::string Cleaned(const std::string& line) {
  text::LineList buffer;
  buffer.Add(line);
  CleanBuffer(buffer);
  return buffer.Count() == 0 ? "<deleted>" : buffer.Get(0);
}

TEST(TransmitBuffer, LinesAreTidiedAndCleanedIntoBytes) {
  struct Row {
    std::string typed;
    std::string afterLeaving;  // when the buffer loses the focus
    std::string sent;          // after the cleaning of a transmission
  };
  const Row rows[] = {
      {" 5", " 5", "05"},
      {"5", "5", "05"},
      {"5 ", "5 ", "<deleted>"},
      {"a", "A", "0A"},
      {"abc", "AB", "AB"},
      {"", "", "<deleted>"},
      {" ", " ", "00"},
      {"\t", " ", "00"},
      {"  ", "  ", "<deleted>"},
      {"g5", " 5", "05"},
      {"5x", "5 ", "<deleted>"},
      {"ff", "FF", "FF"},
      // A letter outside the digits is one position, one blank, whatever its bytes: UTF-8 ...
      {"Ф5", " 5", "05"},
      {"жA", " A", "0A"},
      {"Ж", " ", "00"},
      {"Я", " ", "00"},
      {"5Ж", "5 ", "<deleted>"},
      {"ЖЖЖ", "  ", "<deleted>"},
      {"aЖb", "A ", "<deleted>"},
      // ... or Windows-1251, a byte a letter (Ф5, жA, Ж).
      {"\xD4\x35", " 5", "05"},
      {"\xE6\x41", " A", "0A"},
      {"\xC6", " ", "00"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(Normalised(row.typed), row.afterLeaving)
        << "typed " << testing::PrintToString(row.typed);
    EXPECT_EQ(Cleaned(row.afterLeaving), row.sent) << "typed " << testing::PrintToString(row.typed);
  }
  // Cleaning alone, without leaving the buffer first: positions are characters there too, so
  // a letter is kept whole (and refused later as no number), never cut in half.
  EXPECT_EQ(Cleaned("\t5"), "05");
  EXPECT_EQ(Cleaned("5\t"), "<deleted>");
  EXPECT_EQ(Cleaned("abc"), "AB");
  EXPECT_EQ(Cleaned("Ф5x"), "Ф5");
  EXPECT_EQ(Cleaned("Ж"), "0Ж");
  EXPECT_EQ(Cleaned("Ж\t"), "<deleted>");
  EXPECT_EQ(Cleaned("\tЖ"), "0Ж");
}

TEST(TransmitBuffer, CleaningKeepsTheOrderAndDeletesOnlyEmptiedLines) {
  text::LineList buffer;
  buffer.SetText("01\n\n5 \n 2\nab\n");
  CleanBuffer(buffer);
  EXPECT_EQ(buffer.Text(), "01\n02\nAB\n");
}

TEST(TransmitBuffer, IdentifierPartsAreReadSeparately) {
  EXPECT_EQ(IdentifierFromParts("0002"), 0x0002);
  EXPECT_EQ(IdentifierFromParts("1G23"), 0x0123);
  EXPECT_EQ(IdentifierFromParts("12345"), 0x1234);
  EXPECT_EQ(IdentifierFromParts("ZZ12"), std::nullopt);
  EXPECT_EQ(IdentifierFromParts("12ZZ"), std::nullopt);
  // The parts are characters 1-2 and 3-4, not bytes.
  EXPECT_EQ(IdentifierFromParts("1Ж23"), 0x0123);
  EXPECT_EQ(IdentifierFromParts("ЖЖ12"), std::nullopt);
  EXPECT_EQ(IdentifierFromParts("12ЖЖ"), std::nullopt);
  EXPECT_EQ(LineByte("FF"), 0xFF);
  EXPECT_EQ(LineByte("ZZ"), std::nullopt);
}

}  // namespace
