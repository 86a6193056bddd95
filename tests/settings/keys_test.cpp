// Finding the settings keys in a line: the key table, and lines where keys meet or nearly do.
#include "settings/keys.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace settings {
void PrintTo(const Match& match, std::ostream* out) {
  *out << KeyText(match.key) << "|" << match.value;
}
}  // namespace settings

namespace {

using settings::Key;
using settings::Match;
using settings::MatchKeys;

TEST(SettingsKeys, EachKeyTextMatchesItsKeyAlone) {
  struct Row {
    Key key;
    std::string_view text;
  };
  // The file's vocabulary: a key read under another name, or a key whose text also matched a
  // second key, would misapply a saved line.
  const Row rows[] = {
      {Key::Port, "PORT="},
      {Key::Baud, "BAUD="},
      {Key::Parity, "PARITY="},
      {Key::StopBits, "STOPBITS="},
      {Key::DtrOn, "DTR=ON"},
      {Key::DtrOff, "DTR=OFF"},
      {Key::RtsOn, "RTS=ON"},
      {Key::RtsOff, "RTS=OFF"},
      {Key::RxClearYes, "RXCLEAR=YES"},
      {Key::RxClearNo, "RXCLEAR=NO"},
      {Key::RxBadYes, "RXBAD=YES"},
      {Key::RxBadNo, "RXBAD=NO"},
      {Key::RxToFileYes, "RXTOFILE=YES"},
      {Key::RxToFileNo, "RXTOFILE=NO"},
      {Key::AboutYes, "ABOUT=YES"},
      {Key::AboutNo, "ABOUT=NO"},
      {Key::NetId, "NETID="},
      {Key::TxFromId, "TXFROMID="},
      {Key::TxToId, "TXTOID="},
      {Key::PreambleLength, "PREAMBLEN="},
      {Key::PreambleCode, "PREAMBCODE="},
      {Key::Timeout, "TIMEOUT="},
  };
  ASSERT_EQ(std::size(rows), static_cast<std::size_t>(settings::kKeyCount));
  for (const auto& row : rows) {
    EXPECT_EQ(settings::KeyText(row.key), row.text);
    const std::vector<Match> expected = {{row.key, "v"}};
    EXPECT_EQ(MatchKeys(std::string(row.text) + "v"), expected) << row.text;
  }
}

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
       {{Key::Port, "COM1"}},
       "a key found only at the line start"},
      {"a lower-case key is no key", "port=COM1", {}, "a case-blind search"},
      {"a mixed-case key is no key", "Baud=9600", {}, "a case-blind search"},
      {"a value keeps its blanks", "PORT= COM3 ", {{Key::Port, " COM3 "}}, "a value trimmed"},
      {"a trailing blank stays in the value",
       "TIMEOUT=1000 ",
       {{Key::Timeout, "1000 "}},
       "a trailing blank dropped before the conversion"},
      {"an empty value is a match", "NETID=", {{Key::NetId, ""}}, "an empty value skipped"},
      {"a key that occurs twice matches at its first occurrence",
       "PORT=COM1 PORT=COM2",
       {{Key::Port, "COM1 PORT=COM2"}},
       "a later occurrence used"},
      {"a key inside another key's value matches too",
       "PORT=BAUD=9600",
       {{Key::Port, "BAUD=9600"}, {Key::Baud, "9600"}},
       "a search that stops after the first key"},
      {"matches come in key order",
       "TIMEOUT=1000 PORT=COM2",
       {{Key::Port, "COM2"}, {Key::Timeout, "1000 PORT=COM2"}},
       "matches in line order"},
      // Keys that share letters where they meet: both match.
      {"keys that share an N both match",
       "DTR=ONETID=12",
       {{Key::DtrOn, "ETID=12"}, {Key::NetId, "12"}},
       "a shared N lost"},
      {"keys that share an N both match",
       "RTS=ONETID=12",
       {{Key::RtsOn, "ETID=12"}, {Key::NetId, "12"}},
       "a shared N lost"},
      {"keys that share an S both match",
       "RXCLEAR=YESTOPBITS=2",
       {{Key::StopBits, "2"}, {Key::RxClearYes, "TOPBITS=2"}},
       "a shared S lost"},
      {"keys that share an S both match",
       "ABOUT=YESTOPBITS=2",
       {{Key::StopBits, "2"}, {Key::AboutYes, "TOPBITS=2"}},
       "a shared S lost"},
      // Keys that look alike but do not contain one another.
      {"DTR=OFF is the clear key alone", "DTR=OFF", {{Key::DtrOff, ""}}, "DTR=O taken for DTR=ON"},
      {"TXFROMID= is its key alone",
       "TXFROMID=0001",
       {{Key::TxFromId, "0001"}},
       "ID= taken for NETID= or TXTOID="},
      {"TXTOID= is its key alone",
       "TXTOID=0002",
       {{Key::TxToId, "0002"}},
       "TOID= taken for TXFROMID="},
      {"PREAMBLEN= is its key alone",
       "PREAMBLEN=3",
       {{Key::PreambleLength, "3"}},
       "PREAMB taken for the other preamble key"},
      {"PREAMBCODE= is its key alone",
       "PREAMBCODE=B24D",
       {{Key::PreambleCode, "B24D"}},
       "PREAMB taken for the other preamble key"},
      {"ABOUT=NO is its key alone", "ABOUT=NO", {{Key::AboutNo, ""}}, "OUT= taken for TIMEOUT="},
      {"a flag key matches only whole", "RXBAD=Y", {}, "the start of a flag key taken for it"},
      {"an empty line has no key", "", {}, "a key found in nothing"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(MatchKeys(row.line), row.matches)
        << row.shows << " (guards against " << row.guards << "): " << row.line;
  }
}

}  // namespace
