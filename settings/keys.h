// The keys the settings loader recognises in a line of the settings file, and how they are found.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace settings {

// In the order the loader tests them; the window applies matches in this order too.
enum class Key {
  Port,
  Baud,
  Parity,
  StopBits,
  DtrOn,
  DtrOff,
  RtsOn,
  RtsOff,
  RxClearYes,
  RxClearNo,
  RxBadYes,
  RxBadNo,
  RxToFileYes,
  RxToFileNo,
  AboutYes,
  AboutNo,
  NetId,
  TxFromId,
  TxToId,
  PreambleLength,
  PreambleCode,
  Timeout,
};

inline constexpr int kKeyCount = static_cast<int>(Key::Timeout) + 1;

struct KeyEntry {
  Key key;
  std::string_view text;  // searched for in a line, for example "PORT=" or "DTR=ON"
};

// The file's vocabulary, one row per key. A flag's set key comes right before its clear key, which
// is how the writer and the window pair them.
inline constexpr std::array<KeyEntry, kKeyCount> kKeys = {{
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
}};

namespace detail {

// A row out of place would hand a key another key's text; a missing row shows as a default one
// (the first key with no text) and fails here too.
constexpr bool KeysInEnumOrder() {
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    if (kKeys[i].key != static_cast<Key>(i) || kKeys[i].text.empty()) {
      return false;
    }
  }
  return true;
}

}  // namespace detail

static_assert(detail::KeysInEnumOrder(), "kKeys must list every Key once, in enum order");

// The text searched for a key, for example "PORT=" or "DTR=ON".
constexpr std::string_view KeyText(Key key) {
  return kKeys[static_cast<std::size_t>(key)].text;
}

struct Match {
  Key key;
  std::string value;  // the rest of the line after the key's first occurrence

  bool operator==(const Match&) const = default;
};

// Every key found in one line, in key order. Each key is a plain case-sensitive search anywhere
// in the line, so leading text does not hide a key and one line may match several keys. A key
// that occurs twice matches once, at its first occurrence. Never fails; no key gives no matches.
std::vector<Match> MatchKeys(std::string_view line);

}  // namespace settings
