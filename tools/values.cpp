// The hidden `values` command: the sets of values options take, one a line, for the shell's
// completion, so that it offers what the program takes and keeps no copy of its own.
#include <iostream>
#include <memory>
#include <string>

#include "port/line_texts.h"
#include "tools/commands.h"
#include "tools/faults.h"

namespace cli {

void AddValues(CLI::App& app) {
  auto what = std::make_shared<std::string>();
  // No group: left out of the help, which lists what a user types.
  auto* cmd = app.add_subcommand("values", "")->group("");
  cmd->add_option("set", *what, "faults, parities, stop-bits or rates")->required();
  cmd->callback([what] {
    std::string lines;
    if (*what == "faults") {
      for (const auto& kind : kFaultKinds) {
        lines += std::string(kind.name) + "\n";
      }
    } else if (*what == "parities") {
      for (const auto& parity : port::kParityTexts) {
        lines += std::string(parity.text) + "\n";
      }
    } else if (*what == "stop-bits") {
      // As --stop-bits takes them: 1.5 only exists with fewer data bits than the program sends.
      for (const auto& stopBits : port::kStopBitsTexts) {
        if (stopBits.code != port::kOneAndHalfStopBits) {
          lines += std::string(stopBits.text) + "\n";
        }
      }
    } else if (*what == "rates") {
      for (const auto rate : port::kBaudRateTexts) {
        lines += std::string(rate) + "\n";
      }
    } else {
      throw UsageError("values: '" + *what + "' is not faults, parities, stop-bits or rates");
    }
    std::cout << lines;
  });
}

}  // namespace cli
