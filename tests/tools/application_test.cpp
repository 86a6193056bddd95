// The command line's own rules, without running a process: which first arguments it refuses and
// how it says so.
#include "tools/application.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "tools/commands.h"

namespace {

// The message CheckCommand throws, or no value when it lets the arguments through.
std::optional<std::string> Refusal(const CLI::App& app, std::vector<const char*> args) {
  args.insert(args.begin(), "tolvaner-cli");
  try {
    cli::CheckCommand(app, args);
    return std::nullopt;
  } catch (const cli::UsageError& e) {
    return e.what();
  }
}

TEST(Application, TheFirstArgumentIsCheckedAgainstTheRegisteredCommands) {
  CLI::App app;
  cli::AddCommands(app);
  const std::string known = "encode, decode, send, listen, device or ports (see --help)";
  struct Row {
    std::vector<const char*> args;
    std::optional<std::string> refusal;
  };
  const Row rows[] = {
      {{}, "a command is required: " + known},
      {{"frobnicate"}, "unknown command 'frobnicate': " + known},
      {{"Decode", "x"}, "unknown command 'Decode': " + known},
      {{"decode", "x"}, std::nullopt},
      {{"device"}, std::nullopt},
      // Help and version need no command; other options do not stand for one, and the words
      // are the same as with no arguments at all.
      {{"--help"}, std::nullopt},
      {{"-V"}, std::nullopt},
      {{"--version"}, std::nullopt},
      {{"--bogus"}, "a command is required: " + known},
      {{"--json", "-x"}, "a command is required: " + known},
      {{"--bogus", "decode"}, std::nullopt},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(Refusal(app, row.args), row.refusal) << (row.args.empty() ? "" : row.args[0]);
  }
}

TEST(Application, ACommandRegisteredLaterIsNamedAndTaken) {
  CLI::App app;
  cli::AddCommands(app);
  app.add_subcommand("probe", "a command of a later day");
  EXPECT_EQ(cli::CommandNames(app), "encode, decode, send, listen, device, ports or probe");
  EXPECT_EQ(Refusal(app, {"probe"}), std::nullopt);
  EXPECT_EQ(Refusal(app, {"x"}),
            "unknown command 'x': encode, decode, send, listen, device, ports or probe "
            "(see --help)");
}

}  // namespace
