// tolvaner-cli started as a separate process whose output the test reads as it comes, with
// every wait bounded.
#pragma once

#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace fixtures {

class CliProcess : public ChildProcess {
 public:
  // Starts the tool with `args`; standard input is /dev/null.
  explicit CliProcess(const std::vector<std::string>& args);
  // The tool of this build tree.
  static std::string Program();
};

}  // namespace fixtures
