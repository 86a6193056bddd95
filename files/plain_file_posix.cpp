// The two files' system calls on POSIX: non-blocking opens, plain files only, fsync before a
// rename, and appends taken back when cut short.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/plain_file.h"
#include "files/temp_name.h"

namespace files {

namespace {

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

}  // namespace

std::optional<std::string> ReadPlainFile(const std::filesystem::path& path) {
  // Not blocking, and only a plain file: a named pipe of that name would otherwise hold the
  // caller until some writer came.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;
  }
  struct stat file {};
  if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string contents;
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
  return contents;
}

bool MayWriteThrough(const std::filesystem::path& path) {
  // O_NOFOLLOW is not used: the user's own link is followed, as the kernel allows.
  int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0 && errno == ENOENT) {
    struct stat name {};
    if (::lstat(path.c_str(), &name) != 0) {
      return true;  // nothing of that name: no link to follow
    }
    if (!S_ISLNK(name.st_mode)) {
      return false;
    }
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
  }
  if (fd < 0) {
    return false;
  }
  struct stat file {};
  const bool plain = ::fstat(fd, &file) == 0 && S_ISREG(file.st_mode);
  ::close(fd);
  return plain;
}

// The new lines go over the old ones before the file is cut to their length, so a full disk
// mostly finds the old file's blocks to write into.
bool RewriteContents(const std::filesystem::path& path, std::string_view contents) {
  // Not blocking: a named pipe would otherwise wait for a reader.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    return false;
  }
  struct stat file {};
  bool ok = ::fstat(fd, &file) == 0 && S_ISREG(file.st_mode);
  ok = ok && WriteAll(fd, contents) && ::ftruncate(fd, static_cast<off_t>(contents.size())) == 0 &&
       ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

bool ReplaceContents(const std::filesystem::path& path, std::string_view contents) {
  struct stat old {};
  const bool hadOld = ::stat(path.c_str(), &old) == 0;
  // Only a plain file is ever ours to replace: a pipe, a device or a directory of that name is
  // left as it is.
  if (hadOld && !S_ISREG(old.st_mode)) {
    return false;
  }
  // A rename ignores the old file's permissions; refusing keeps a file the user made read-only,
  // as rewriting it in place would have.
  if (hadOld && ::access(path.c_str(), W_OK) != 0) {
    return false;
  }
  for (int attempt = 0; attempt < detail::kTempAttempts; ++attempt) {
    const std::filesystem::path temp = detail::TempPath(path, static_cast<unsigned>(::getpid()));
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) {
        continue;
      }
      return RewriteContents(path, contents);
    }
    bool ok = !hadOld || ::fchmod(fd, old.st_mode & 07777) == 0;
    // Flushed before the rename, so a crash leaves the old file or the whole new one.
    ok = ok && WriteAll(fd, contents) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
      ::unlink(temp.c_str());
    }
    return ok;
  }
  return false;
}

AppendFile::~AppendFile() {
  (void)Close();
}

bool AppendFile::Open(const std::filesystem::path& path) {
  (void)Close();
  // O_APPEND puts each write at the end of the file as a whole, whoever else appends.
  // O_NONBLOCK because the name may be a named pipe, whose open would wait for a reader; the
  // file is only ever a plain one, and anything else is a file that cannot be written. A device
  // is not taken as a controlling terminal either.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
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
  handle_ = fd;
  return true;
}

// O_APPEND put the start of the append at the end of the file as it then was, which is the
// offset the first write left behind, less what it wrote: a short append is cut back to there.
bool AppendFile::Append(std::string_view bytes) {
  if (!IsOpen()) {
    return false;
  }
  const int fd = static_cast<int>(handle_);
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

bool AppendFile::Close() {
  if (!IsOpen()) {
    return true;
  }
  const int fd = static_cast<int>(handle_);
  handle_ = kClosed;
  return ::close(fd) == 0;
}

}  // namespace files
