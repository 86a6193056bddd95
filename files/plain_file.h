// The system calls of the program's two small files, the settings file and the log: one header,
// one source per platform. Plain files only, and never a wait for another program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace files {

// The contents of the plain file at `path`; no value when it cannot be opened or is not a plain
// file (a missing file, a directory, a named pipe, a device). Never waits for a writer. A read
// error ends the contents where it occurred.
[[nodiscard]] std::optional<std::string> ReadPlainFile(const std::filesystem::path& path);

// Whether the system lets this program open `path` for writing, following a symbolic link as
// its own open does, so that its protections apply: on Linux, fs.protected_symlinks refuses
// another user's link in a sticky world-writable folder (the system's temporary one). A link to
// a missing file is asked with its target created, as a save would create it; a missing name
// that is no link needs no asking. False too for a name that is not a plain file. Never waits.
// A caller that resolves a link itself asks this first, so it goes nowhere the system would not.
[[nodiscard]] bool MayWriteThrough(const std::filesystem::path& path);

// Replaces the file at `path` (no link: the caller resolves links) with `contents`: a new file
// beside it, flushed to disk, is renamed over it, so the old file stays whole unless this
// succeeds; the replacement keeps the old file's permissions. Where no new file can be made there
// (a directory the user may not write), the file is rewritten in place instead. Returns false,
// leaving the old file and no new one, when the old file is read-only or not a plain file, the
// disk is full, or neither way could write it.
[[nodiscard]] bool ReplaceContents(const std::filesystem::path& path, std::string_view contents);

// Rewrites the plain file at `path` (creating it if absent) in place with `contents`, flushed to
// disk. Keeps the file's identity (its other names, its owner); a crash or a full disk part-way
// can leave it short, which ReplaceContents avoids. False when it could not be written whole.
[[nodiscard]] bool RewriteContents(const std::filesystem::path& path, std::string_view contents);

// A plain file opened for appending, which other copies of the program may append to at the
// same time: each Append lands at the end of the file as a whole.
class AppendFile {
 public:
  AppendFile() = default;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  ~AppendFile();

  // Opens (creating it if absent) the file at `path`. False when it cannot be opened, or when
  // the name is not a plain file (a named pipe, a device, a directory): it never waits for a
  // reader. A file already open is closed first.
  [[nodiscard]] bool Open(const std::filesystem::path& path);
  bool IsOpen() const { return handle_ != kClosed; }
  // Appends `bytes`; false when they did not all go in, or the file is not open. On POSIX an
  // append cut short (a full disk, a size limit) is taken back out of the file, so no part line
  // is left for the next append to complete into a line nobody wrote: there the append's start
  // is known for certain, while a shared file on Windows gives no such point.
  [[nodiscard]] bool Append(std::string_view bytes);
  // Closes the file; whether it closed cleanly. True when it was not open.
  [[nodiscard]] bool Close();

 private:
  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t handle_ = kClosed;  // a descriptor, or a handle on Windows
};

}  // namespace files
