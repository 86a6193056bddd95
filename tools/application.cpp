// Registering the commands and turning what they throw into one line and an exit status.
#include "tools/application.h"

#include <cstdio>
#include <iostream>

#include "text/characters.h"
#include "tools/commands.h"
#include "tools/version.h"

namespace cli {

// The order of these calls is the order in which the help lists the commands and CommandNames
// joins them.
void AddCommands(CLI::App& app) {
  AddEncode(app);
  AddDecode(app);
  AddSend(app);
  AddListen(app);
  AddDevice(app);
  AddPorts(app);
  AddValues(app);
}

std::string VersionLine() {
  return std::string("tolvaner-cli ") + TOLVANER_VERSION + " (" + TOLVANER_REVISION + ")";
}

// Only commands with both a name and a group are kept. Names are joined with ", " and with " or "
// before the last, so three read "a, b or c" and one reads alone.
std::string CommandNames(const CLI::App& app) {
  // The commands a user types: the hidden one is the completion's.
  const auto commands = app.get_subcommands(
      [](const CLI::App* c) { return !c->get_name().empty() && !c->get_group().empty(); });
  std::string names;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    names += i == 0 ? "" : (i + 1 == commands.size() ? " or " : ", ");
    names += commands[i]->get_name();
  }
  return names;
}

void CheckCommand(const CLI::App& app, std::span<const char* const> args) {
  // The program's own options take no value, so the first argument that is no option is the
  // command.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // Help and version end the check before any command is looked for, so "-h" alone passes and
    // CLI11 prints the help.
    if (arg == "-h" || arg == "--help" || arg == "-V" || arg == "--version") {
      return;
    }
    if (!arg.starts_with('-')) {
      const auto named =
          app.get_subcommands([&arg](const CLI::App* c) { return c->get_name() == arg; });
      if (named.empty()) {
        throw UsageError("unknown command '" + std::string(arg) + "': " + CommandNames(app) +
                         " (see --help)");
      }
      return;
    }
  }
  // Reached when nothing follows the program's name, or when only options do.
  throw UsageError("a command is required: " + CommandNames(app) + " (see --help)");
}

std::string Printable(std::string_view text) {
  std::string shown;
  for (const std::string_view character : text::Characters(text)) {
    const auto lead = static_cast<unsigned char>(character[0]);
    // C0 controls and DEL; a byte that begins no character; C1 controls (U+0080..U+009F).
    const bool control = lead < 0x20 || lead == 0x7F || (character.size() == 1 && lead >= 0x80) ||
                         (lead == 0xC2 && static_cast<unsigned char>(character[1]) < 0xA0);
    if (!control) {
      shown += character;
      continue;
    }
    // A control character is written byte by byte, so ESC shows as \x1b and U+0085 as \xc2\x85.
    for (const char c : character) {
      // Five bytes: the backslash, x, two digits and the terminator.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
      shown += escaped;
    }
  }
  return shown;
}

int Run(int argc, char** argv) {
  CLI::App app{"Tolvaner link tools: build, read, send and receive Tolvaner frames.",
               "tolvaner-cli"};
  // Exactly one command per run. CheckCommand runs before parse, so a missing or unknown command
  // gets a message that names every command.
  app.require_subcommand(1);
  app.set_version_flag("-V,--version", VersionLine(), "print the version and the source revision");
  AddCommands(app);
  try {
    CheckCommand(app, std::span<const char* const>(argv, static_cast<std::size_t>(argc)));
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "tolvaner-cli: " << Printable(e.what()) << "\n";
    return kUsageError;
  } catch (const UsageError& e) {
    std::cerr << "tolvaner-cli: " << Printable(e.what()) << "\n";
    return kUsageError;
  } catch (const RunError& e) {
    std::cerr << "tolvaner-cli: " << Printable(e.what()) << "\n";
    return e.Status();
  }
  return 0;
}

}  // namespace cli
