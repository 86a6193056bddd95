// Registering the commands and turning what they throw into one line and an exit status.
#include "tools/application.h"

#include <iostream>

#include "tools/commands.h"

namespace cli {

void AddCommands(CLI::App& app) {
  AddEncode(app);
  AddDecode(app);
  AddSend(app);
  AddListen(app);
  AddDevice(app);
}

std::string CommandNames(const CLI::App& app) {
  const auto commands =
      app.get_subcommands([](const CLI::App* c) { return !c->get_name().empty(); });
  std::string names;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    names += i == 0 ? "" : (i + 1 == commands.size() ? " or " : ", ");
    names += commands[i]->get_name();
  }
  return names;
}

void CheckCommand(const CLI::App& app, std::span<const char* const> args) {
  if (args.size() < 2) {
    throw UsageError("a command is required: " + CommandNames(app) + " (see --help)");
  }
  const std::string first = args[1];
  const auto named =
      app.get_subcommands([&first](const CLI::App* c) { return c->get_name() == first; });
  if (!first.starts_with('-') && named.empty()) {
    throw UsageError("unknown command '" + first + "': " + CommandNames(app) + " (see --help)");
  }
}

int Run(int argc, char** argv) {
  CLI::App app{"Tolvaner link tools: build, read, send and receive Tolvaner frames.",
               "tolvaner-cli"};
  app.require_subcommand(1);
  AddCommands(app);
  try {
    CheckCommand(app, std::span<const char* const>(argv, static_cast<std::size_t>(argc)));
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "tolvaner-cli: " << e.what() << "\n";
    return kUsageError;
  } catch (const UsageError& e) {
    std::cerr << "tolvaner-cli: " << e.what() << "\n";
    return kUsageError;
  } catch (const RunError& e) {
    std::cerr << "tolvaner-cli: " << e.what() << "\n";
    return e.Status();
  }
  return 0;
}

}  // namespace cli
