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

// Splits file contents into the lines the loader handles, in UTF-8. Each line of the file is read
// as UTF-8 when it is well-formed UTF-8 and as Windows-1251 otherwise, so files written by either
// build, or the ones users made on Windows before, read right. A piece ends after a line feed or
// after kMaxPiece characters (not bytes), whichever comes first; a CR LF pair counts as one line
// feed (so a CR LF file reads the same on every platform) and a lone CR is an ordinary character.
// Each piece is cut at its first NUL and loses its trailing LF and CR characters. The empty text
// after a final line feed is not a line; an empty line is.
std::vector<std::string> SplitLines(std::string_view contents);

// Reads the settings file in `dir` (empty: the current directory) and splits it as SplitLines
// does. No value when the file cannot be opened or is not a plain file (a missing file, a
// directory or a named pipe of that name): the caller then keeps its defaults. Never waits for a
// writer. A read error ends the lines where it occurred.
[[nodiscard]] std::optional<std::vector<std::string>> ReadLines(const std::filesystem::path& dir);

// The lines a save writes, one a setting in file order, without line ends: "PORT=<port>" ...
// "TIMEOUT=<ms>".
std::vector<std::string> FormatLines(const Values& values);

// Replaces the settings file in `dir` (empty: the current directory) with FormatLines, each line
// in kSavedEncoding and ending in kLineEnd. A symbolic link is followed and its target replaced,
// so the link stays, where the system itself would follow it for writing (files::MayWriteThrough):
// a link it refuses fails the save. The lines go to a new file beside the target that is flushed to
// disk and then renamed over it, so the old file stays whole unless the save succeeds; where no new
// file can be made there (a directory the user may not write), or where the file has other names
// (hard links) that must all see the new text, the file is rewritten in place instead. Returns
// false when the file could not be replaced: the old file is read-only or not a plain file, the
// disk is full, or neither way could write it. A failed save removes its new file.
[[nodiscard]] bool Save(const std::filesystem::path& dir, const Values& values);

}  // namespace settings
