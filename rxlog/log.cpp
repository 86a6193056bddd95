// The received-data log: lines gathered in memory during a poll, appended with one write at close.
#include "rxlog/log.h"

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

namespace rxlog {

namespace {

#ifndef _WIN32
// Appends the bytes whole or not at all. A short write (a full disk, a file-size limit) would
// leave the start of a line in the file, and the next poll's lines would then complete it into a
// line nobody received ("5" and then "00" read as "500"); so the file is cut back to where this
// append began. O_APPEND put that start at the end of the file as it then was, which is the
// offset the first write left behind, less what it wrote.
bool AppendWhole(int fd, std::string_view bytes) {
  off_t start = -1;
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    if (rest.size() == bytes.size() && static_cast<std::size_t>(n) < rest.size()) {
      const off_t end = ::lseek(fd, 0, SEEK_CUR);
      start = end < n ? -1 : end - static_cast<off_t>(n);
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  if (rest.empty()) {
    return true;
  }
  if (start >= 0) {
    // If taking the part line back fails too, nothing more can be done; the caller is told the
    // append failed. (A (void) cast does not silence glibc's fortified declaration.)
    [[maybe_unused]] const int truncated = ::ftruncate(fd, start);
  }
  return false;
}
#endif

}  // namespace

std::string ByteLine(std::string_view hex2) {
  std::string line(hex2);
  if (line.size() < 2) {
    line.insert(0, 2 - line.size(), ' ');
  }
  return line;
}

Log::~Log() {
  if (IsOpen()) {
    (void)Close();
  }
}

#ifdef _WIN32

bool Log::Open(const std::filesystem::path& dir) {
  if (IsOpen()) {
    (void)Close();
  }
  // Append-only access makes each write land at the end of the file as a whole, as O_APPEND
  // does; sharing everything lets other copies and other programs use the file meanwhile.
  HANDLE file = ::CreateFileW((dir / kFileName).c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  handle_ = file;
  return true;
}

bool Log::IsOpen() const {
  return handle_ != nullptr;
}

bool Log::Close() {
  if (!IsOpen()) {
    return true;
  }
  HANDLE file = static_cast<HANDLE>(handle_);
  handle_ = nullptr;
  std::string_view bytes = pending_;
  bool ok = true;
  while (ok && !bytes.empty()) {
    DWORD written = 0;
    ok =
        ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != 0 &&
        written > 0;
    bytes.remove_prefix(written);
  }
  pending_.clear();
  return ::CloseHandle(file) != 0 && ok;
}

#else

bool Log::Open(const std::filesystem::path& dir) {
  if (IsOpen()) {
    (void)Close();
  }
  // O_APPEND puts each write at the end of the file as a whole, whoever else appends.
  // O_NONBLOCK because the name may be a named pipe, whose open would wait for a reader with the
  // window's thread; the log is only ever a regular file, and anything else is a log that cannot
  // be written. A device is not taken as a controlling terminal either.
  const int fd = ::open((dir / kFileName).c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) {
    return false;
  }
  struct stat status {};
  const int flags = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || flags < 0 ||
      ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

bool Log::IsOpen() const {
  return fd_ >= 0;
}

bool Log::Close() {
  if (!IsOpen()) {
    return true;
  }
  const int fd = fd_;
  fd_ = -1;
  // One write for the whole poll; only a short write goes on in a second one.
  const bool ok = AppendWhole(fd, pending_);
  pending_.clear();
  return ::close(fd) == 0 && ok;
}

#endif

void Log::WriteSeparator() {
  AddLine("--");
}

void Log::WriteByteLine(std::string_view hex2) {
  AddLine(ByteLine(hex2));
}

void Log::AddLine(std::string_view line) {
  if (!IsOpen()) {
    return;
  }
  pending_ += line;
  pending_ += kLineEnd;
}

}  // namespace rxlog
