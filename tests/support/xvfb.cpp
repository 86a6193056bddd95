// Xvfb started and ended for a test.
#include "tests/support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

// Passed to posix_spawnp so that Xvfb starts with this process's environment.
extern char** environ;

namespace fixtures {

namespace fs = std::filesystem;

// Walks PATH entry by entry. For "/usr/bin:/bin" it tries /usr/bin/<program>, then /bin/<program>,
// and stops when no colon is left. An empty entry gives the bare name, looked up from the current
// directory.
bool OnPath(std::string_view program) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "";
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const fs::path candidate = fs::path(rest.substr(0, colon)) / program;
    // An executable directory of that name does not count.
    if (::access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate)) {
      return true;
    }
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  return false;
}

VirtualDisplay::VirtualDisplay() {
  // Xvfb writes the number it took to this pipe once it accepts clients, which also says when
  // it is ready.
  int number[2];
  if (::pipe(number) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe");
  }
  ::fcntl(number[0], F_SETFD, FD_CLOEXEC);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // -displayfd gets the write end's number. Xvfb inherits that descriptor because only the read
  // end was made close-on-exec.
  std::vector<std::string> args = {"Xvfb",      "-displayfd", std::to_string(number[1]),
                                   "-screen",   "0",          "1024x768x24",
                                   "-nolisten", "tcp"};
  std::vector<char*> argv;
  for (auto& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  const int failed = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(number[1]);
  if (failed != 0) {
    ::close(number[0]);
    pid_ = -1;
    throw std::system_error(failed, std::generic_category(), "cannot start Xvfb");
  }
  // The parent closed its write end right after the spawn, so if Xvfb exits without writing, read
  // returns 0 and the wait ends at once instead of running out the minute.
  std::string digits;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  // The number may come in several reads; the newline marks it complete.
  while (digits.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd fd{.fd = number[0], .events = POLLIN, .revents = 0};
    if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
      break;
    }
    char buffer[16];
    const ssize_t n = ::read(number[0], buffer, sizeof buffer);
    if (n <= 0) {
      break;
    }
    digits.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(number[0]);
  // End kills and reaps the Xvfb already started, since a throwing constructor leaves no
  // destructor to do it.
  if (digits.find('\n') == std::string::npos) {
    End();
    throw std::runtime_error("Xvfb did not come up");
  }
  // If Xvfb writes "99\n", the name is ":99".
  name_ = ":" + digits.substr(0, digits.find('\n'));
}

VirtualDisplay::~VirtualDisplay() {
  End();
}

// Waits for the process after SIGTERM so no zombie is left; resetting pid_ makes a second call do
// nothing.
void VirtualDisplay::End() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
}

}  // namespace fixtures
