// Windows programs of the cross build run under Wine from a Linux test, in a Wine prefix of the
// test process's own, with COM ports mapped onto devices the test holds the far end of.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace fixtures {

// The process's one Wine prefix under the temporary folder, never ~/.wine. Made at the first
// use (tens of seconds on a cold machine) with a wineserver kept alive for its life, so later
// programs start at once; the server ends and the prefix goes when the process ends. A prefix
// named by TOLVANER_TEST_WINEPREFIX is used instead, and left as it is. Throws
// std::runtime_error when Wine cannot make one.
class WinePrefix {
 public:
  static WinePrefix& Shared();
  const std::string& Path() const { return path_; }
  // Makes COM<number> open `device` (a pseudo-terminal's slave, say) for programs started later.
  void MapPort(int number, const std::string& device) const;
  ~WinePrefix();

 private:
  WinePrefix();
  std::string path_;
  bool owned_ = true;
};

// A Windows program under Wine with its standard streams piped to the test. Every wait is
// bounded; the program is killed if it still runs when the object goes.
class WineProcess {
 public:
  WineProcess(const std::string& program, const std::vector<std::string>& args);
  ~WineProcess();
  WineProcess(const WineProcess&) = delete;
  WineProcess& operator=(const WineProcess&) = delete;

  void WriteLine(const std::string& line);
  // The next line of standard output without its line end (CR LF or LF); no value if none came
  // in time or the output ended.
  std::optional<std::string> ReadLine(std::chrono::milliseconds within);
  // The exit status once the program has ended (-1 if a signal ended it); no value if it still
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
