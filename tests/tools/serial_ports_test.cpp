// The order `ports` lists ports in, on every platform: numbers as a person counts them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/row_trace.h"
#include "tools/serial_ports.h"

namespace {

TEST(SerialPortOrder, NumbersCountAsNumbers) {
  struct Row {
    const char* before;
    const char* after;
    const char* guards;  // the fault the other order would be
  };
  const Row rows[] = {
      {"COM2", "COM10", "names compared character by character: COM10 before COM2"},
      {"COM9", "COM10", "a longer number taken for a smaller one"},
      {"COM10", "COM11", "numbers of one length compared wrongly"},
      {"COM99", "COM100", "three digits before two"},
      {"/dev/ttyUSB2", "/dev/ttyUSB10", "Linux's adapters out of number order"},
      {"/dev/ttyACM0", "/dev/ttyS0", "the text before the number ignored"},
      {"/dev/ttyS9", "/dev/ttyUSB0", "the number compared before the text that differs"},
      {"COM1", "COM1A", "a name and a longer one that begins with it"},
      {"COM2X", "COM10", "the text after a smaller number outweighing the number"},
      {"COM007", "COM8", "leading zeros making a number larger"},
      {"com2", "COM10", "lower-case names after every upper-case one"},
      {"COM2", "com2", "names that differ only in case without one order"},
      {"COM18446744073709551616", "COM18446744073709551617", "a number past 64 bits wrapping"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(fixtures::RowTrace(std::string(row.before) + " before " + row.after, row.guards));
    EXPECT_TRUE(cli::NaturalLess(row.before, row.after));
    EXPECT_FALSE(cli::NaturalLess(row.after, row.before));
  }
}

TEST(SerialPortOrder, EveryNameHasOnePlace) {
  // Equal numbers written apart (COM1, COM01) still fall in one order, and a name is never
  // before itself: the sort needs a strict order to be defined at all.
  std::vector<std::string> names = {"COM01", "COM1", "COM001", "COM10", "COM2", "COM1",
                                    "",      "COM",  "com2",   "COM02", "9",    "10"};
  for (const auto& a : names) {
    EXPECT_FALSE(cli::NaturalLess(a, a)) << a;
    for (const auto& b : names) {
      EXPECT_FALSE(cli::NaturalLess(a, b) && cli::NaturalLess(b, a)) << a << " and " << b;
    }
  }
  std::sort(names.begin(), names.end(), cli::NaturalLess);
  const std::vector<std::string> expected = {"",     "9",    "10",    "COM",  "COM001", "COM01",
                                             "COM1", "COM1", "COM02", "COM2", "com2",   "COM10"};
  EXPECT_EQ(names, expected);
}

}  // namespace
