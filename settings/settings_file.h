// The settings file "tolvaner.par": its lines as the loader reads them, and the save.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/keys.h"
#include "text/line_end.h"

namespace settings {

inline constexpr std::string_view kFileName = "tolvaner.par";

// The platform's text-mode line end, which the saved file uses.
inline constexpr std::string_view kLineEnd = text::kPlatformLineEnd;

// What a saved line is written in. The Windows build keeps the Windows-1251 code page that the
// settings files users already have are written in; elsewhere the file is UTF-8, as every other
// text file there. Either build reads both (see SplitLines).
enum class Encoding { Utf8, Cp1251 };
#ifdef _WIN32
inline constexpr Encoding kSavedEncoding = Encoding::Cp1251;
#else
inline constexpr Encoding kSavedEncoding = Encoding::Utf8;
#endif

// The bytes of one line (UTF-8, as the controls hold it) in `encoding`. A line with a character
// Windows-1251 lacks, or whose Windows-1251 bytes would read back as other letters, is written in
// UTF-8 instead: no character is ever lost, and the loader tells the two apart.
std::string StoredLine(std::string_view line, Encoding encoding);

// The loader reads through a 250-byte buffer, so a longer line reaches it in pieces of this many
// characters, each handled as a line of its own.
inline constexpr std::size_t kMaxPiece = 249;

// What a save writes: the controls' texts exactly as they stand, the option boxes, and the frame
// time-out. Nothing is validated; the window fills every field from its controls.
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

// One line of the saved file: the key it is written under (a flag's set key) and the member of
// Values it holds. Exactly one member is set, and it says how the line is written.
struct Field {
  Key key;
  std::string Values::*text = nullptr;     // the key, then the text as it stands
  bool Values::*flag = nullptr;            // the key alone, or ClearKey(key) alone
  std::int32_t Values::*number = nullptr;  // the key, then the number in decimal
};

// A flag's clear key follows its set key in kKeys.
constexpr Key ClearKey(Key setKey) {
  return static_cast<Key>(static_cast<int>(setKey) + 1);
}

// The lines a save writes, in file order, which is also the order the loader tests the keys in.
inline constexpr std::array<Field, 16> kFields = {{
    {.key = Key::Port, .text = &Values::port},
    {.key = Key::Baud, .text = &Values::baud},
    {.key = Key::Parity, .text = &Values::parity},
    {.key = Key::StopBits, .text = &Values::stopBits},
    {.key = Key::DtrOn, .flag = &Values::dtr},
    {.key = Key::RtsOn, .flag = &Values::rts},
    {.key = Key::RxClearYes, .flag = &Values::rxClear},
    {.key = Key::RxBadYes, .flag = &Values::rxBad},
    {.key = Key::RxToFileYes, .flag = &Values::rxToFile},
    {.key = Key::AboutYes, .flag = &Values::about},
    {.key = Key::NetId, .text = &Values::netId},
    {.key = Key::TxFromId, .text = &Values::txFromId},
    {.key = Key::TxToId, .text = &Values::txToId},
    {.key = Key::PreambleLength, .text = &Values::preambleLength},
    {.key = Key::PreambleCode, .text = &Values::preambleCode},
    {.key = Key::Timeout, .number = &Values::timeout},
}};

namespace detail {

constexpr std::string_view NameOf(Key key) {
  const std::string_view text = KeyText(key);
  return text.substr(0, text.find('='));
}

// Every key is read back by exactly one field, in key order: a key the writer forgot, a flag
// paired with another setting's clear key, or a field out of place fails here.
constexpr bool FieldsCoverTheKeysInOrder() {
  int next = 0;
  for (const Field& field : kFields) {
    const int members = (field.text != nullptr ? 1 : 0) + (field.flag != nullptr ? 1 : 0) +
                        (field.number != nullptr ? 1 : 0);
    if (members != 1 || static_cast<int>(field.key) != next) {
      return false;
    }
    if (field.flag != nullptr) {
      if (next + 1 >= kKeyCount || NameOf(field.key) != NameOf(ClearKey(field.key))) {
        return false;
      }
      ++next;
    }
    ++next;
  }
  return next == kKeyCount;
}

}  // namespace detail

static_assert(detail::FieldsCoverTheKeysInOrder(),
              "kFields must write every Key once, a flag under its set and clear keys");

// The field a key reads into, as an index into kFields, and whether it sets (a text, a number, a
// flag's set key) or clears (a flag's clear key).
struct FieldOfKey {
  std::size_t index;
  bool set;
};
constexpr FieldOfKey FieldOf(Key key) {
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (kFields[i].key == key) {
      return {i, true};
    }
    if (kFields[i].flag != nullptr && ClearKey(kFields[i].key) == key) {
      return {i, false};
    }
  }
  return {kFields.size(), false};  // not reached: every key has its field
}

// Splits file contents into the lines the loader handles, in UTF-8. Each line of the file is read
// as UTF-8 when it is well-formed UTF-8 and as Windows-1251 otherwise, so files written by either
// build, or by the program this one replaces, read right. A piece ends after a line feed or after
// kMaxPiece characters (not bytes), whichever comes first; a CR LF pair counts as one line feed (so
// a CR LF file reads the same on every platform) and a lone CR is an ordinary character. Each
// piece is cut at its first NUL and loses its trailing LF and CR characters. The empty text after
// a final line feed is not a line; an empty line is.
std::vector<std::string> SplitLines(std::string_view contents);

// Reads the settings file in `dir` (empty: the current directory) and splits it as SplitLines
// does. No value when the file cannot be opened or is not a plain file (a missing file, a
// directory or a named pipe of that name): the caller then keeps its defaults. Never waits for a
// writer. A read error ends the lines where it occurred.
[[nodiscard]] std::optional<std::vector<std::string>> ReadLines(const std::filesystem::path& dir);

// The sixteen lines a save writes, in order, without line ends: "PORT=<port>" ... "TIMEOUT=<ms>".
std::vector<std::string> FormatLines(const Values& values);

// Replaces the settings file in `dir` (empty: the current directory) with FormatLines, each line
// in kSavedEncoding and ending in kLineEnd. A symbolic link is followed and its target replaced,
// so the link stays. The lines go to a new file beside the target that is flushed to disk and
// then renamed over it, so the old file stays whole unless the save succeeds; where no new file
// can be made there (a directory the user may not write), or where the file has other names
// (hard links) that must all see the new text, the file is rewritten in place instead. Returns
// false when the file could not be replaced: the old file is read-only or not a plain file, the
// disk is full, or neither way could write it. A failed save removes its new file.
[[nodiscard]] bool Save(const std::filesystem::path& dir, const Values& values);

}  // namespace settings
