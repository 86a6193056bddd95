// The tool of this build tree, started as a child process.
#include "tests/support/cli_process.h"

namespace fixtures {

CliProcess::CliProcess(const std::vector<std::string>& args)
    : ChildProcess(TOLVANER_CLI, args, {}) {}

std::string CliProcess::Program() {
  return TOLVANER_CLI;
}

}  // namespace fixtures
