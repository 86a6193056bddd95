// The shared file fixtures: temporary directories, whole-file access and checks in a child.
#include "tests/support/files.h"

#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

namespace fixtures {

namespace fs = std::filesystem;

// Children, descriptors and users are POSIX's: on Windows only the directory and file helpers
// are built.
#ifndef _WIN32
namespace {

// Retries on EINTR; any other error or a zero write ends it silently, leaving the rest unwritten.
void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Reads to end of file; an error other than EINTR also ends it, returning what came so far.
std::string ReadAll(int fd) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return bytes;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

testing::AssertionResult DropRoot() {
  // A process that is not root keeps its ids; for root, setgid has to precede setuid, since after
  // setuid the process may no longer change its group.
  if (::geteuid() != 0) {
    return testing::AssertionSuccess();
  }
  // Groups first: root's supplementary groups would still grant access after setuid.
  if (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivilegedId) != 0 ||
      ::setuid(kUnprivilegedId) != 0) {
    return testing::AssertionFailure() << "cannot drop root: " << std::strerror(errno);
  }
  return testing::AssertionSuccess();
}

// Failures recorded so far by the running test, so that a child can tell whether the checks it
// made with EXPECT_* failed (the framework prints them as they happen).
int FailedParts() {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  if (test == nullptr) {
    return 0;
  }
  int failed = 0;
  // The count includes parts failed in the parent before fork, which is why RunBody compares with
  // a count taken in the child just before the body runs.
  for (int i = 0; i < test->result()->total_part_count(); ++i) {
    failed += test->result()->GetTestPartResult(i).failed() ? 1 : 0;
  }
  return failed;
}

testing::AssertionResult RunBody(const ChildBody& body, ChildOptions options) {
  if (options.dropRoot) {
    if (auto dropped = DropRoot(); !dropped) {
      return dropped;
    }
  }
  if (options.maxFileSize) {
    // Without this the limit kills the child instead of failing the write.
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {*options.maxFileSize, *options.maxFileSize};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      return testing::AssertionFailure() << "cannot limit file sizes: " << std::strerror(errno);
    }
  }
  const int failedBefore = FailedParts();
  try {
    testing::AssertionResult verdict = body();
    // A body that returns success after an EXPECT_* failed still yields a failure.
    if (verdict && FailedParts() > failedBefore) {
      return testing::AssertionFailure() << "a check in the child failed (see above)";
    }
    return verdict;
  } catch (const std::exception& e) {
    return testing::AssertionFailure() << "the child threw: " << e.what();
  } catch (...) {
    return testing::AssertionFailure() << "the child threw";
  }
}

}  // namespace
#endif

#ifdef _WIN32
TempDir::TempDir() {
  std::random_device seed;
  // create_directory returns false for a name that exists, so a clash moves on to the next of 100
  // random draws.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto candidate = fs::temp_directory_path() / ("tolvaner-test-" + std::to_string(seed()));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary directory");
}
#else
TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "tolvaner-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  path_ = pattern;
}
#endif

TempDir::~TempDir() {
  std::error_code ec;
  // The old current directory comes back first, so the process is not left inside the tree being
  // removed.
  if (previous_) {
    fs::current_path(*previous_, ec);
  }
  // A test may have made folders read-only; give them back to their owner before removing.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  // Directories reached through links are skipped, so only folders inside the tree change; errors
  // go to ec, and the first one ends the walk.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  fs::remove_all(path_, ec);
}

void TempDir::Enter() {
  // Only the first call saves the directory, so repeated calls still restore the one from before
  // the first; current_path throws when path_ cannot be entered.
  if (!previous_) {
    previous_ = fs::current_path();
  }
  fs::current_path(path_);
}

#ifndef _WIN32
int OpenDescriptors(const fs::path& path) {
  std::error_code ec;
  // Each /proc/self/fd entry links to the open file's resolved path, so path is resolved the same
  // way before comparing; entries that cannot be read are not counted.
  const fs::path target = fs::weakly_canonical(path, ec);
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    if (fs::read_symlink(entry.path(), ec) == target && !ec) {
      ++count;
    }
  }
  return count;
}
#endif

std::optional<std::string> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) {
    return std::nullopt;
  }
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // End of file is the normal stop, so only bad() counts as a read error; an empty file gives an
  // empty string.
  if (in.bad()) {
    return std::nullopt;
  }
  return bytes;
}

void WriteFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    ADD_FAILURE() << "cannot write " << path;
  }
}

#ifndef _WIN32
Child::Child(const ChildBody& body, ChildOptions options) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    return;
  }
  // Output still buffered would otherwise be printed twice, once by each process.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  // In the child the body runs, its message goes down the pipe, and _exit ends it without the
  // parent's atexit handlers or destructors; exit code 0 or 1 carries the verdict.
  if (pid == 0) {
    ::close(fds[0]);
    const testing::AssertionResult verdict = RunBody(body, options);
    WriteAll(fds[1], verdict.message());
    std::fflush(nullptr);
    ::_exit(verdict ? 0 : 1);
  }
  ::close(fds[1]);
  // On pipe or fork failure pid_ stays -1, so Wait reports that no child is running.
  if (pid < 0) {
    ::close(fds[0]);
    return;
  }
  pid_ = pid;
  verdictFd_ = fds[0];
}

Child::~Child() {
  if (pid_ >= 0) {
    (void)Wait();
  }
}

testing::AssertionResult Child::Wait() {
  if (pid_ < 0) {
    return testing::AssertionFailure() << "no child is running";
  }
  // The message is read before waitpid, so a child with a long message is not left blocked on a
  // full pipe while the parent waits for it.
  const std::string message = ReadAll(verdictFd_);
  ::close(verdictFd_);
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(pid_, &status, 0);
  } while (waited < 0 && errno == EINTR);
  pid_ = -1;
  if (waited < 0) {
    return testing::AssertionFailure() << "waitpid: " << std::strerror(errno);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    return testing::AssertionSuccess();
  }
  // Exit code 1 carries the body's own failure verdict; any other code, or a signal, means the
  // child ended without reporting one.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 1) {
    return testing::AssertionFailure() << message;
  }
  if (WIFSIGNALED(status)) {
    return testing::AssertionFailure() << "the child was killed by signal " << WTERMSIG(status);
  }
  return testing::AssertionFailure() << "the child exited with status " << WEXITSTATUS(status);
}

testing::AssertionResult RunInChild(const ChildBody& body, ChildOptions options) {
  return Child(body, options).Wait();
}

testing::AssertionResult RunUnprivileged(const ChildBody& body) {
  return RunInChild(body, {.dropRoot = true});
}

std::optional<std::string> NoProtectedLinks() {
  if (::geteuid() != 0) {
    return "another user's link needs root to make";
  }
  std::ifstream setting("/proc/sys/fs/protected_symlinks");
  int value = 0;
  if (!(setting >> value) || value == 0) {
    return "fs.protected_symlinks is off: the system follows every link";
  }
  return std::nullopt;
}

testing::AssertionResult LinkInStickyFolder(const std::filesystem::path& folder,
                                            std::string_view name,
                                            const std::filesystem::path& target, bool othersLink) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::create_directory(folder, error);
  // The unprivileged user must reach the folder through its parent.
  fs::permissions(folder.parent_path(), fs::perms::others_exec, fs::perm_options::add, error);
  // Mode becomes 1777, replacing the old bits: anyone may create entries, but only their owner,
  // the folder's owner or root may remove or rename them.
  fs::permissions(folder, fs::perms::all | fs::perms::sticky_bit, error);
  if (error) {
    return testing::AssertionFailure() << folder << ": " << error.message();
  }
  const fs::path link = folder / name;
  const auto make = [&]() -> testing::AssertionResult {
    std::error_code linkError;
    fs::create_symlink(target, link, linkError);
    if (linkError) {
      return testing::AssertionFailure() << link << ": " << linkError.message();
    }
    return testing::AssertionSuccess();
  };
  // With othersLink the lambda runs through RunUnprivileged, so when this process is root the link
  // belongs to kUnprivilegedId.
  return othersLink ? RunUnprivileged(make) : make();
}
#endif

// For example "a\nb" with "\r\n" gives "a\r\nb"; other characters are copied unchanged.
std::string WithLineEnds(std::string_view lf, std::string_view lineEnd) {
  std::string out;
  for (char c : lf) {
    if (c == '\n') {
      out += lineEnd;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace fixtures
