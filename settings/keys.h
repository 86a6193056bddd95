// The settings file's vocabulary: one row per setting, holding its key, how its line is written
// and read, and where Values keeps it; and how the loader finds the keys in a line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace settings {

// What a save writes: the controls' texts exactly as they stand, the option boxes, and the frame
// time-out. Nothing is validated; the window fills every member from its controls.
struct Values {
  std::string port;            // ComboBox1
  std::string baud;            // ComboBox2
  std::string parity;          // ComboBox3
  std::string stopBits;        // ComboBox4
  bool dtr = false;            // CheckBox1
  bool rts = false;            // CheckBox2
  bool rxClear = false;        // CheckBox6
  bool rxBad = false;          // CheckBox5
  bool rxToFile = false;       // CheckBox3
  bool about = false;          // AboutEnabled
  std::string netId;           // Edit2
  std::string txFromId;        // Edit3
  std::string txToId;          // Edit4
  std::string preambleLength;  // Edit5
  std::string preambleCode;    // Edit14
  std::int32_t timeout = 0;    // Timer2's interval in milliseconds

  bool operator==(const Values&) const = default;
};

// One setting: exactly one member is set, and it says how the line is written and read. A text
// or a number is its key followed by the value ("PORT=COM2", "TIMEOUT=1000", in decimal); a flag
// is its set key or its clear key alone ("DTR=ON", "DTR=OFF").
struct Setting {
  std::string_view key;                    // searched for in a line; a flag's set key
  std::string_view clearKey;               // a flag's clear key; empty for the others
  std::string Values::*text = nullptr;     // the text as it stands
  bool Values::*flag = nullptr;            // set or clear
  std::int32_t Values::*number = nullptr;  // the integer value of the text
};

// In file order, which is also the order the loader tests the keys in and applies them.
inline constexpr auto kSettings = std::to_array<Setting>({
    {.key = "PORT=", .text = &Values::port},
    {.key = "BAUD=", .text = &Values::baud},
    {.key = "PARITY=", .text = &Values::parity},
    {.key = "STOPBITS=", .text = &Values::stopBits},
    {.key = "DTR=ON", .clearKey = "DTR=OFF", .flag = &Values::dtr},
    {.key = "RTS=ON", .clearKey = "RTS=OFF", .flag = &Values::rts},
    {.key = "RXCLEAR=YES", .clearKey = "RXCLEAR=NO", .flag = &Values::rxClear},
    {.key = "RXBAD=YES", .clearKey = "RXBAD=NO", .flag = &Values::rxBad},
    {.key = "RXTOFILE=YES", .clearKey = "RXTOFILE=NO", .flag = &Values::rxToFile},
    {.key = "ABOUT=YES", .clearKey = "ABOUT=NO", .flag = &Values::about},
    {.key = "NETID=", .text = &Values::netId},
    {.key = "TXFROMID=", .text = &Values::txFromId},
    {.key = "TXTOID=", .text = &Values::txToId},
    {.key = "PREAMBLEN=", .text = &Values::preambleLength},
    {.key = "PREAMBCODE=", .text = &Values::preambleCode},
    {.key = "TIMEOUT=", .number = &Values::timeout},
});

namespace detail {

constexpr std::string_view NameOf(std::string_view key) {
  return key.substr(0, key.find('='));
}

// A row with no member or two, a flag without its clear key (or with another setting's), a text
// key that does not end where its value starts, or a key written twice fails here.
constexpr bool EverySettingIsWellFormed() {
  for (std::size_t i = 0; i < kSettings.size(); ++i) {
    const Setting& s = kSettings[i];
    const int members =
        (s.text != nullptr ? 1 : 0) + (s.flag != nullptr ? 1 : 0) + (s.number != nullptr ? 1 : 0);
    if (members != 1 || s.key.empty()) {
      return false;
    }
    if (s.flag != nullptr ? s.clearKey.empty() || NameOf(s.key) != NameOf(s.clearKey)
                          : !s.clearKey.empty() || !s.key.ends_with('=')) {
      return false;
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (NameOf(kSettings[j].key) == NameOf(s.key)) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace detail

static_assert(detail::EverySettingIsWellFormed(),
              "each setting needs one member, a flag its clear key, and a name of its own");

// One key found in a line: the key's text ("PORT=", "DTR=OFF") and the rest of the line after its
// first occurrence.
struct Match {
  std::string_view key;
  std::string value;

  bool operator==(const Match&) const = default;
};

// Every key found in one line, in file order, a flag's set key before its clear key. Each key is a
// plain case-sensitive search anywhere in the line, so leading text does not hide a key and one
// line may match several keys. A key that occurs twice matches once, at its first occurrence.
// Never fails; no key gives no matches.
std::vector<Match> MatchKeys(std::string_view line);

// The loader's walk over one line, setting by setting in file order: `found` once for each of the
// setting's keys the line holds (a flag's set key first, so a line with both sets and then
// clears it), with the setting's row in kSettings, whether the key is its set key (a text's or a
// number's only key) and the value; `missing` once for a setting the line does not hold. A
// failure thrown by either ends the walk there, so what is applied is what came before it.
void WalkLine(std::string_view line,
              const std::function<void(std::size_t row, bool set, const std::string& value)>& found,
              const std::function<void(std::size_t row)>& missing);

}  // namespace settings
