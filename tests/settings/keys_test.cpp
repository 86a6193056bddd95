// Finding the settings keys in a line: the key table, and lines where keys meet or nearly do.
#include "settings/keys.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/row_trace.h"

namespace settings {
// GoogleTest finds this PrintTo by argument-dependent lookup in namespace settings, so a failed
// comparison of Match vectors prints each entry as key|value, for example PORT=|COM1.
void PrintTo(const Match& match, std::ostream* out) {
  *out << match.key << "|" << match.value;
}
}  // namespace settings

namespace {

using settings::Match;
using settings::MatchKeys;

// Two checks: the table flattened from kSettings must equal these 22 keys in order, and each key
// followed by v must yield exactly one match, so that no key's text also contains another key's
// text.
TEST(SettingsKeys, EachKeyTextMatchesItsKeyAlone) {
  // The file's vocabulary, in file order: a key read under another name, or a key whose text
  // also matched a second key, would misapply a saved line.
  const std::vector<std::string_view> keys = {
      "PORT=",        "BAUD=",       "PARITY=",     "STOPBITS=",  "DTR=ON",    "DTR=OFF",
      "RTS=ON",       "RTS=OFF",     "RXCLEAR=YES", "RXCLEAR=NO", "RXBAD=YES", "RXBAD=NO",
      "RXTOFILE=YES", "RXTOFILE=NO", "ABOUT=YES",   "ABOUT=NO",   "NETID=",    "TXFROMID=",
      "TXTOID=",      "PREAMBLEN=",  "PREAMBCODE=", "TIMEOUT=",
  };
  // Each setting adds its key and then its clear key when it has one; the six settings with an =NO
  // or =OFF key give two entries each, so 16 settings make the 22 keys.
  std::vector<std::string_view> table;
  for (const settings::Setting& setting : settings::kSettings) {
    table.push_back(setting.key);
    if (!setting.clearKey.empty()) {
      table.push_back(setting.clearKey);
    }
  }
  EXPECT_EQ(table, keys);
  for (const std::string_view key : keys) {
    // For example BAUD=v must give only {BAUD=, v}; a second match would mean another key's text
    // occurs inside this one.
    const std::vector<Match> expected = {{key, "v"}};
    EXPECT_EQ(MatchKeys(std::string(key) + "v"), expected) << key;
  }
}

// WalkLine calls the first callback for each key found, with set true for a setting's key and
// false for its clear key, and the second for a setting with neither; the test keeps missing
// reports only for rows below 6, PORT= through RTS=ON.
TEST(SettingsKeys, TheWalkVisitsEverySettingOnceInFileOrder) {
  std::vector<std::string> visits;
  settings::WalkLine(
      "XDTR=OFF DTR=ON PORT=COM1",
      [&](std::size_t row, bool set, const std::string& value) {
        // kSettings[row].key names the row even for a clear, which is why the DTR=OFF visit reads
        // as DTR=ON clear.
        visits.push_back(std::string(settings::kSettings[row].key) + (set ? " set " : " clear ") +
                         value);
      },
      [&](std::size_t row) {
        if (row < 6) {
          visits.push_back(std::string(settings::kSettings[row].key) + " missing");
        }
      });
  // A line with both of a flag's keys sets and then clears it, whatever their order in the line.
  const std::vector<std::string> expected = {
      "PORT= set COM1",    "BAUD= missing",         "PARITY= missing",
      "STOPBITS= missing", "DTR=ON set  PORT=COM1", "DTR=ON clear  DTR=ON PORT=COM1",
      "RTS=ON missing",
  };
  // Trace: DTR=OFF first occurs at offset 1, inside XDTR=OFF, so its value is the rest of the line
  // from the blank after it; DTR=ON occurs only at offset 9, with value " PORT=COM1", hence the
  // doubled blank in the expected text.
  EXPECT_EQ(visits, expected);
}

// Each row gives a line and the matches MatchKeys must return: one per key found, in kSettings
// order, each value being the rest of the line after that key's first occurrence. Keys are
// searched independently of one another, so keys that overlap in the line both match.
TEST(SettingsKeys, FindsEveryKeyAnywhereInTableOrder) {
  struct Row {
    const char* shows;
    std::string_view line;
    std::vector<Match> matches;
    const char* guards;  // the fault a different result would be
  };
  const Row rows[] = {
      {"a key after leading text",
       "XPORT=COM1",
       {{"PORT=", "COM1"}},
       "a key found only at the line start"},
      {"a lower-case key is no key", "port=COM1", {}, "a case-blind search"},
      {"a mixed-case key is no key", "Baud=9600", {}, "a case-blind search"},
      {"a value keeps its blanks", "PORT= COM3 ", {{"PORT=", " COM3 "}}, "a value trimmed"},
      {"a trailing blank stays in the value",
       "TIMEOUT=1000 ",
       {{"TIMEOUT=", "1000 "}},
       "a trailing blank dropped before the conversion"},
      {"an empty value is a match", "NETID=", {{"NETID=", ""}}, "an empty value skipped"},
      {"a key that occurs twice matches at its first occurrence",
       "PORT=COM1 PORT=COM2",
       {{"PORT=", "COM1 PORT=COM2"}},
       "a later occurrence used"},
      {"a key inside another key's value matches too",
       "PORT=BAUD=9600",
       {{"PORT=", "BAUD=9600"}, {"BAUD=", "9600"}},
       "a search that stops after the first key"},
      {"matches come in key order",
       "TIMEOUT=1000 PORT=COM2",
       {{"PORT=", "COM2"}, {"TIMEOUT=", "1000 PORT=COM2"}},
       "matches in line order"},
      // Keys that share letters where they meet: both match.
      {"keys that share an N both match",
       "DTR=ONETID=12",
       {{"DTR=ON", "ETID=12"}, {"NETID=", "12"}},
       "a shared N lost"},
      {"keys that share an N both match",
       "RTS=ONETID=12",
       {{"RTS=ON", "ETID=12"}, {"NETID=", "12"}},
       "a shared N lost"},
      {"keys that share an S both match",
       "RXCLEAR=YESTOPBITS=2",
       {{"STOPBITS=", "2"}, {"RXCLEAR=YES", "TOPBITS=2"}},
       "a shared S lost"},
      {"keys that share an S both match",
       "ABOUT=YESTOPBITS=2",
       {{"STOPBITS=", "2"}, {"ABOUT=YES", "TOPBITS=2"}},
       "a shared S lost"},
      // Keys that look alike but do not contain one another.
      {"DTR=OFF is the clear key alone", "DTR=OFF", {{"DTR=OFF", ""}}, "DTR=O taken for DTR=ON"},
      {"TXFROMID= is its key alone",
       "TXFROMID=0001",
       {{"TXFROMID=", "0001"}},
       "ID= taken for NETID= or TXTOID="},
      {"TXTOID= is its key alone",
       "TXTOID=0002",
       {{"TXTOID=", "0002"}},
       "TOID= taken for TXFROMID="},
      {"PREAMBLEN= is its key alone",
       "PREAMBLEN=3",
       {{"PREAMBLEN=", "3"}},
       "PREAMB taken for the other preamble key"},
      {"PREAMBCODE= is its key alone",
       "PREAMBCODE=B24D",
       {{"PREAMBCODE=", "B24D"}},
       "PREAMB taken for the other preamble key"},
      {"ABOUT=NO is its key alone", "ABOUT=NO", {{"ABOUT=NO", ""}}, "OUT= taken for TIMEOUT="},
      {"a flag key matches only whole", "RXBAD=Y", {}, "the start of a flag key taken for it"},
      {"an empty line has no key", "", {}, "a key found in nothing"},
  };
  for (const auto& row : rows) {
    // The row trace and the line go into the failure message because several rows share the same
    // shows text.
    EXPECT_EQ(MatchKeys(row.line), row.matches) << fixtures::RowTrace(row) << ": " << row.line;
  }
}

}  // namespace
