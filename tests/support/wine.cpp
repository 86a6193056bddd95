// The Wine prefix and the Windows programs run in it, for tests on the Linux side of Wine.
#include "tests/support/wine.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

extern char** environ;

namespace fixtures {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Runs a command with the prefix set and waits for it; its output is dropped (Wine's server
// dumps its objects on the way out).
int RunQuietly(const std::string& prefix, const std::vector<std::string>& args, bool wait) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const auto& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  setenv("WINEPREFIX", prefix.c_str(), 1);
  setenv("WINEDEBUG", "-all", 1);
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    throw std::system_error(failed, std::generic_category(), "cannot start " + args[0]);
  }
  if (!wait) {
    return 0;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

WinePrefix& WinePrefix::Shared() {
  static WinePrefix prefix;
  return prefix;
}

WinePrefix::WinePrefix() {
  // A run of many test processes shares one prefix made beforehand, whose server is kept alive
  // by whoever made it (scripts/test-windows.sh): each process is then spared a prefix's start.
  if (const char* given = std::getenv("TOLVANER_TEST_WINEPREFIX"); given != nullptr && *given) {
    path_ = given;
    owned_ = false;
    return;
  }
  std::string pattern = (fs::temp_directory_path() / "tolvaner-wine-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  path_ = pattern;
  // The server first and kept: every program after it starts without starting one again.
  RunQuietly(path_, {"wineserver", "-p"}, false);
  if (RunQuietly(path_, {"wine", "wineboot", "--init"}, true) != 0 ||
      !fs::exists(fs::path(path_) / "dosdevices")) {
    throw std::runtime_error("wine could not make a prefix in " + path_);
  }
}

WinePrefix::~WinePrefix() {
  if (!owned_) {
    return;
  }
  try {
    RunQuietly(path_, {"wineserver", "-k"}, true);
  } catch (...) {
    // Nothing to do about a server that cannot be asked to go at exit.
  }
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void WinePrefix::MapPort(int number, const std::string& device) const {
  const fs::path link = fs::path(path_) / "dosdevices" / ("com" + std::to_string(number));
  std::error_code ignored;
  fs::remove(link, ignored);
  fs::create_symlink(device, link);
}

WineProcess::WineProcess(const std::string& program, const std::vector<std::string>& args) {
  const std::string& prefix = WinePrefix::Shared().Path();
  int in[2];
  int out[2];
  int err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<std::string> all = {"wine", program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : all) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  setenv("WINEPREFIX", prefix.c_str(), 1);
  setenv("WINEDEBUG", "-all", 1);
  const int failed = posix_spawnp(&pid_, "wine", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
  if (failed != 0) {
    pid_ = -1;
    throw std::system_error(failed, std::generic_category(), "cannot start wine");
  }
  ::fcntl(out_, F_SETFL, O_NONBLOCK);
  ::fcntl(err_, F_SETFL, O_NONBLOCK);
}

WineProcess::~WineProcess() {
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  for (int fd : {in_, out_, err_}) {
    if (fd >= 0) {
      ::close(fd);
    }
  }
}

void WineProcess::WriteLine(const std::string& line) {
  const std::string text = line + "\n";
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = ::write(in_, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      throw std::system_error(errno, std::generic_category(), "write to the program");
    }
    done += static_cast<std::size_t>(put);
  }
}

void WineProcess::Pump(std::chrono::milliseconds within, bool untilLine) {
  const auto deadline = Clock::now() + within;
  for (;;) {
    if (untilLine && outBuffer_.find('\n') != std::string::npos) {
      return;
    }
    pollfd fds[2] = {{.fd = out_, .events = POLLIN, .revents = 0},
                     {.fd = err_, .events = POLLIN, .revents = 0}};
    const int ready = ::poll(fds, 2, MillisecondsLeft(deadline));
    if (ready <= 0) {
      return;
    }
    bool ended = true;
    char buffer[4096];
    for (auto& [fd, target] : {std::pair{out_, &outBuffer_}, std::pair{err_, &errBuffer_}}) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        target->append(buffer, static_cast<std::size_t>(n));
      }
      ended = ended && n == 0;
    }
    if (ended) {
      return;
    }
  }
}

std::optional<std::string> WineProcess::ReadLine(std::chrono::milliseconds within) {
  Pump(within, true);
  const auto end = outBuffer_.find('\n');
  if (end == std::string::npos) {
    return std::nullopt;
  }
  std::string line = outBuffer_.substr(0, end);
  outBuffer_.erase(0, end + 1);
  if (!line.empty() && line.back() == '\r') {
    line.pop_back();
  }
  return line;
}

std::optional<int> WineProcess::Wait(std::chrono::milliseconds within) {
  const auto deadline = Clock::now() + within;
  while (!status_) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    if (MillisecondsLeft(deadline) == 0) {
      return std::nullopt;
    }
    Pump(std::chrono::milliseconds(std::min(20, MillisecondsLeft(deadline))), false);
  }
  Pump(std::chrono::milliseconds(0), false);
  return status_;
}

std::string WineProcess::RestOfOutput() {
  return std::exchange(outBuffer_, {});
}

std::string WineProcess::Errors() {
  return errBuffer_;
}

}  // namespace fixtures
