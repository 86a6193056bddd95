// tolvaner-cli device where there are no pseudo-terminals (Windows): the command is there, so
// help and scripts read alike on every system, but it says why it cannot run.
#include "tools/commands.h"

namespace cli {

void AddDevice(CLI::App& app) {
  auto* cmd = app.add_subcommand(
      "device", "Linux only: be a Tolvaner device at the far end of a new pseudo-terminal");
  // Whatever options a script passes, the answer is the one below, not a parse error.
  cmd->allow_extras();
  cmd->footer(
      "The virtual device needs a pseudo-terminal, which Windows does not have. On Windows, use\n"
      "a pair of virtual COM ports joined by a null-modem driver and a second program, or run\n"
      "the device on Linux.");
  cmd->callback([] {
    throw RunError(kPortFailure,
                   "device needs a pseudo-terminal, which Windows does not have: run it on Linux, "
                   "or join two virtual COM ports with a null-modem driver");
  });
}

}  // namespace cli
