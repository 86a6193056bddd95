// Windows programs of the cross build run under Wine from a Linux test, in a Wine prefix of the
// test process's own, with COM ports mapped onto devices the test holds the far end of.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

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

// A Windows program under Wine with its standard streams piped to the test, in the shared
// prefix. Every wait is bounded; the program is killed if it still runs when the object goes.
class WineProcess : public ChildProcess {
 public:
  WineProcess(const std::string& program, const std::vector<std::string>& args);
};

}  // namespace fixtures
