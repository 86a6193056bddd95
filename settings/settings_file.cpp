// Reading the settings file the way a 250-byte line reader sees it, and replacing it atomically
// where it really is.
#include "settings/settings_file.h"

#include <atomic>
#include <cstdio>
#include <system_error>

#include "text/characters.h"
#include "text/code_page.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace settings {

namespace {

namespace fs = std::filesystem;

std::string Contents(const Values& values) {
  std::string contents;
  for (const std::string& line : FormatLines(values)) {
    contents += StoredLine(line, kSavedEncoding);
    contents += kLineEnd;
  }
  return contents;
}

unsigned ProcessId() {
#ifdef _WIN32
  return static_cast<unsigned>(::GetCurrentProcessId());
#else
  return static_cast<unsigned>(::getpid());
#endif
}

// Two copies of the program may save into one directory at the same moment, and two programs may
// run in one process in tests: the process id and a counter keep their new files apart.
fs::path TempPath(const fs::path& target) {
  static std::atomic<unsigned> counter{0};
  fs::path temp = target;
  temp += "." + std::to_string(ProcessId()) + "." + std::to_string(counter++) + ".tmp";
  return temp;
}

// Tries a few names in case a crashed save left a file with the one we picked.
constexpr int kTempAttempts = 16;

// Symbolic links are followed this far before the save gives up on a loop.
constexpr int kMaxLinkHops = 40;

// Where the file really is. Users link one settings file per device into a working directory;
// replacing the link itself would cut it loose from the file it names, so the save goes to the
// link's target (which need not exist yet, as an open would create it).
fs::path Resolved(fs::path path) {
  for (int hops = 0; hops < kMaxLinkHops; ++hops) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(path, error))) {
      return path;
    }
    const fs::path next = fs::read_symlink(path, error);
    if (error) {
      return path;
    }
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return path;
}

#ifdef _WIN32

bool WriteAll(HANDLE file, std::string_view contents) {
  while (!contents.empty()) {
    DWORD written = 0;
    if (::WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written,
                    nullptr) == 0 ||
        written == 0) {
      return false;
    }
    contents.remove_prefix(written);
  }
  return true;
}

// The plain rewrite, for a directory where no new file can be made: a crash or a full disk
// part-way can leave the file short, which the atomic way avoids everywhere else.
bool RewriteInPlace(const fs::path& target, std::string_view contents) {
  HANDLE file = ::CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  bool ok = WriteAll(file, contents) && ::SetEndOfFile(file) != 0 && ::FlushFileBuffers(file) != 0;
  return ::CloseHandle(file) != 0 && ok;
}

bool WriteThenRename(const fs::path& target, std::string_view contents) {
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    const fs::path temp = TempPath(target);
    HANDLE file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (::GetLastError() == ERROR_FILE_EXISTS) {
        continue;
      }
      return RewriteInPlace(target, contents);
    }
    bool ok = WriteAll(file, contents) && ::FlushFileBuffers(file) != 0;
    ok = ::CloseHandle(file) != 0 && ok;
    // Replacing a read-only file fails here, which keeps a file the user protected.
    ok = ok && ::MoveFileExW(temp.c_str(), target.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!ok) {
      ::DeleteFileW(temp.c_str());
    }
    return ok;
  }
  return false;
}

#else

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The plain rewrite, for a directory where no new file can be made (the user may write the file
// but not its directory): a crash or a full disk part-way can leave the file short, which the
// atomic way avoids everywhere else. The new lines go over the old ones before the file is cut
// to their length, so a full disk mostly finds the old file's blocks to write into.
bool RewriteInPlace(const fs::path& target, std::string_view contents) {
  // Not blocking: a named pipe would otherwise wait for a reader.
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    return false;
  }
  struct stat file {};
  bool ok = ::fstat(fd, &file) == 0 && S_ISREG(file.st_mode);
  ok = ok && WriteAll(fd, contents) && ::ftruncate(fd, static_cast<off_t>(contents.size())) == 0 &&
       ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

bool WriteThenRename(const fs::path& target, std::string_view contents) {
  struct stat old {};
  const bool hadOld = ::stat(target.c_str(), &old) == 0;
  // Only a plain file is ever ours to replace: a pipe, a device or a directory of that name is
  // left as it is.
  if (hadOld && !S_ISREG(old.st_mode)) {
    return false;
  }
  // A rename ignores the old file's permissions; refusing keeps a file the user made read-only,
  // as rewriting it in place would have.
  if (hadOld && ::access(target.c_str(), W_OK) != 0) {
    return false;
  }
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    const fs::path temp = TempPath(target);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) {
        continue;
      }
      return RewriteInPlace(target, contents);
    }
    // The replacement keeps the old file's permissions.
    bool ok = !hadOld || ::fchmod(fd, old.st_mode & 07777) == 0;
    // Flushed before the rename, so a crash leaves the old file or the whole new one.
    ok = ok && WriteAll(fd, contents) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
      ::unlink(temp.c_str());
    }
    return ok;
  }
  return false;
}

#endif

}  // namespace

std::string StoredLine(std::string_view line, Encoding encoding) {
  if (encoding == Encoding::Cp1251) {
    // Only a line the loader would read back as it stands is written in the code page.
    if (auto bytes = text::Cp1251FromUtf8(line); bytes && text::Utf8FromStored(*bytes) == line) {
      return *std::move(bytes);
    }
  }
  return std::string(line);
}

std::vector<std::string> SplitLines(std::string_view contents) {
  std::vector<std::string> lines;
  while (!contents.empty()) {
    // One line of the file with its line feed, told apart on its own: a file that a user added
    // a line to in another editor still reads right.
    const std::size_t feed = contents.find('\n');
    const std::size_t length = feed == std::string_view::npos ? contents.size() : feed + 1;
    std::string line = text::Utf8FromStored(contents.substr(0, length));
    contents.remove_prefix(length);
    if (line.ends_with("\r\n")) {
      line.erase(line.size() - 2, 1);  // the CR of CR LF takes no room in a piece
    }
    const std::vector<std::string_view> characters = text::Characters(line);
    for (std::size_t at = 0; at < characters.size(); at += kMaxPiece) {
      std::string piece;
      for (std::size_t i = at; i < characters.size() && i < at + kMaxPiece; ++i) {
        piece += characters[i];
      }
      // The loader treats a piece as a C string.
      if (const std::size_t nul = piece.find('\0'); nul != std::string::npos) {
        piece.resize(nul);
      }
      while (!piece.empty() && (piece.back() == '\n' || piece.back() == '\r')) {
        piece.pop_back();
      }
      lines.push_back(std::move(piece));
    }
  }
  return lines;
}

std::optional<std::vector<std::string>> ReadLines(const std::filesystem::path& dir) {
  std::string contents;
#ifdef _WIN32
  // A C stream, because a file stream reports some read errors (a directory's) by throwing.
  std::error_code error;
  if (!fs::is_regular_file(dir / kFileName, error)) {
    return std::nullopt;
  }
  std::FILE* file = ::_wfopen((dir / kFileName).c_str(), L"rb");
  if (file == nullptr) {
    return std::nullopt;
  }
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    contents.append(buffer, n);
  }
  std::fclose(file);
#else
  // Not blocking, and only a plain file: a named pipe of that name would otherwise hold the
  // start until some writer came, with no window shown.
  const int fd = ::open((dir / kFileName).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;
  }
  struct stat file {};
  if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    contents.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
#endif
  return SplitLines(contents);
}

std::vector<std::string> FormatLines(const Values& values) {
  std::vector<std::string> lines;
  for (const Field& field : kFields) {
    if (field.text != nullptr) {
      lines.push_back(std::string(KeyText(field.key)) + values.*field.text);
    } else if (field.flag != nullptr) {
      lines.emplace_back(KeyText(values.*field.flag ? field.key : ClearKey(field.key)));
    } else {
      lines.push_back(std::string(KeyText(field.key)) + std::to_string(values.*field.number));
    }
  }
  return lines;
}

bool Save(const std::filesystem::path& dir, const Values& values) {
  const fs::path target = Resolved(dir / kFileName);
  // A file with more than one name is rewritten where it is: a replacement would be a new file
  // under this name alone, and the other names would keep the old text.
  std::error_code error;
  if (fs::is_regular_file(target, error) && fs::hard_link_count(target, error) > 1 && !error) {
    return RewriteInPlace(target, Contents(values));
  }
  return WriteThenRename(target, Contents(values));
}

}  // namespace settings
