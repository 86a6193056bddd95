// A program started as a separate process, its output read by the test as it comes, with every
// wait bounded.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace fixtures {

class ChildProcess {
 public:
  struct Options {
    bool pipeInput = false;  // else standard input is /dev/null
  };

  // Starts `program` (a path, or a name found on PATH) with `args`, the stop signals as a fresh
  // process has them. Throws std::system_error when it cannot be started.
  ChildProcess(const std::string& program, const std::vector<std::string>& args, Options options);
  // Kills the process if it still runs.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Writes a line to the process's standard input (started with pipeInput).
  void WriteLine(const std::string& line);
  // The next line of standard output without its line end (LF or CR LF); no value if none came
  // in time or the output ended.
  std::optional<std::string> ReadLine(std::chrono::milliseconds within);
  // Closes the test's end of the standard-output pipe.
  void CloseOutput();
  void Signal(int signal) const;
  pid_t Pid() const { return pid_; }
  // The exit status once the process has ended (-1 if a signal ended it); no value if it still
  // runs after `within`.
  std::optional<int> Wait(std::chrono::milliseconds within);
  // Standard output not yet read and all of standard error, after Wait.
  std::string RestOfOutput();
  std::string Errors();

 private:
  void Pump(std::chrono::milliseconds within, bool untilLine);

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string outBuffer_;
  std::string errBuffer_;
  std::optional<int> status_;
};

}  // namespace fixtures
