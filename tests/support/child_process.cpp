// Starting a program with pipes on its output, and reading them with deadlines.
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

extern char** environ;

namespace fixtures {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Rounds up, so 0.3 ms left gives 1 rather than 0; 0 comes only after the deadline, and poll takes
// it as a call that returns at once.
int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           Options options) {
  int in[2] = {-1, -1};
  int out[2];
  int err[2];
  // All ends are close-on-exec; the dup2 actions give the child copies on 0, 1 and 2 without that
  // flag, so only those survive the exec.
  if ((options.pipeInput && ::pipe2(in, O_CLOEXEC) != 0) || ::pipe2(out, O_CLOEXEC) != 0 ||
      ::pipe2(err, O_CLOEXEC) != 0) {
    Fail("pipe");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.pipeInput) {
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // The stop signals as a fresh process has them, whatever the test runner ignores.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    sigaddset(&defaults, s);
  }
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  // raw points into the strings of argv, so argv must outlive the posix_spawnp call.
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (auto& a : argv) {
    raw.push_back(a.data());
  }
  raw.push_back(nullptr);
  const int spawned =
      posix_spawnp(&pid_, program.c_str(), &actions, &attributes, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent drops the child's ends; if it kept a writer, the output pipes would never report
  // end of file.
  if (options.pipeInput) {
    ::close(in[0]);
    in_ = in[1];
  }
  ::close(out[1]);
  ::close(err[1]);
  out_ = out[0];
  err_ = err[0];
  if (spawned != 0) {
    status_ = -1;  // nothing to wait for or kill
    errno = spawned;
    Fail(("cannot start " + program).c_str());
  }
}

ChildProcess::~ChildProcess() {
  // status_ has a value once Wait has reaped the child, so only an unreaped child is killed and
  // reaped here, retrying waitpid when a signal interrupts it.
  if (!status_) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  CloseOutput();
  for (int fd : {in_, err_}) {
    if (fd >= 0) {
      ::close(fd);
    }
  }
}

void ChildProcess::WriteLine(const std::string& line) {
  const std::string text = line + "\n";
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = ::write(in_, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) {
      continue;
    }
    // A zero write counts as failure too, so the loop cannot spin without progress.
    if (put <= 0) {
      Fail("write to the program");
    }
    done += static_cast<std::size_t>(put);
  }
}

void ChildProcess::Pump(std::chrono::milliseconds within, bool untilLine) {
  const auto deadline = Clock::now() + within;
  // Runs until a full line is buffered (with untilLine), both pipes have ended, or poll times out
  // or fails; the deadline is fixed on entry, so within bounds the whole call.
  while (!(untilLine && outBuffer_.find('\n') != std::string::npos) && (out_ >= 0 || err_ >= 0)) {
    // An ended pipe is -1, which poll ignores, reporting no events for it.
    pollfd fds[2] = {{.fd = out_, .events = POLLIN, .revents = 0},
                     {.fd = err_, .events = POLLIN, .revents = 0}};
    if (::poll(fds, 2, MillisecondsLeft(deadline)) <= 0) {
      return;
    }
    int* const ends[2] = {&out_, &err_};
    std::string* const buffers[2] = {&outBuffer_, &errBuffer_};
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) {
        continue;
      }
      char chunk[4096];
      const ssize_t n = ::read(*ends[i], chunk, sizeof chunk);
      if (n > 0) {
        buffers[i]->append(chunk, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(*ends[i]);  // end of file: the child closed it or ended
        *ends[i] = -1;
      }
    }
  }
}

std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds within) {
  Pump(within, true);
  // A partial line stays buffered: from "ab\r\ncd" the call returns "ab" and keeps "cd".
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

void ChildProcess::CloseOutput() {
  if (out_ >= 0) {
    ::close(out_);
    out_ = -1;
  }
}

void ChildProcess::Signal(int signal) const {
  ::kill(pid_, signal);
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds within) {
  const auto deadline = Clock::now() + within;
  while (!status_) {
    int raw = 0;
    // WNOHANG gives 0 while the child runs; each round then pumps for up to 5 ms, and even a zero
    // within makes one check.
    const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
      break;
    }
    if (MillisecondsLeft(deadline) == 0) {
      break;
    }
    // Reading meanwhile keeps a chatty child from blocking on a full pipe.
    Pump(std::chrono::milliseconds(5), false);
  }
  return status_;
}

std::string ChildProcess::RestOfOutput() {
  // Allows 100 ms for output still in the pipes; the buffer is handed over and emptied, while
  // Errors returns a copy and keeps errBuffer_.
  Pump(std::chrono::milliseconds(100), false);
  return std::exchange(outBuffer_, {});
}

std::string ChildProcess::Errors() {
  Pump(std::chrono::milliseconds(100), false);
  return errBuffer_;
}

}  // namespace fixtures
