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
  // The server first and kept: every program after it starts without starting one again. It
  // returns once it is ready, so the boot cannot race it into starting a second one; a boot that
  // fails all the same (seen once on a loaded machine, in 26 ms) is tried once more.
  for (int attempt = 0;; ++attempt) {
    RunQuietly(path_, {"wineserver", "-p"}, true);
    if (RunQuietly(path_, {"wine", "wineboot", "--init"}, true) == 0 &&
        fs::exists(fs::path(path_) / "dosdevices")) {
      break;
    }
    if (attempt == 1) {
      throw std::runtime_error("wine could not make a prefix in " + path_);
    }
    RunQuietly(path_, {"wineserver", "-k"}, true);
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

namespace {

// Wine's command line for `program`, with the shared prefix made ready and named for it.
std::vector<std::string> UnderWine(const std::string& program,
                                   const std::vector<std::string>& args) {
  setenv("WINEPREFIX", WinePrefix::Shared().Path().c_str(), 1);
  setenv("WINEDEBUG", "-all", 1);
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

}  // namespace

WineProcess::WineProcess(const std::string& program, const std::vector<std::string>& args)
    : ChildProcess("wine", UnderWine(program, args), {.pipeInput = true}) {}

}  // namespace fixtures
