// The whole of tolvaner-cli short of its entry point: every command registered, the first
// argument checked against them, and each failure turned into one line and an exit status.
#pragma once

#include <CLI/CLI.hpp>
#include <span>
#include <string>

namespace cli {

// Registers every command on `app`, in the order the help lists them.
void AddCommands(CLI::App& app);

// "tolvaner-cli 0.1.0 (v0.1-12-gabcdef0)": the project's version and the source revision it was
// built from ("unknown" when it was not built from a git checkout).
std::string VersionLine();

// "encode, decode, send, listen, device or ports": the commands registered on `app`, in order.
std::string CommandNames(const CLI::App& app);

// Throws UsageError when `args` (the program's name first) hold no command, with the same words
// whether there are no arguments or only options (help and version need none), or when the first
// argument that is no option names none of those registered on `app`.
void CheckCommand(const CLI::App& app, std::span<const char* const> args);

// `text` with every control character, and every byte that begins no UTF-8 character, written
// as \xHH: a message that echoes an argument then cannot move the cursor, recolour or clear the
// terminal, or break its one line. Letters in UTF-8, Cyrillic included, stay as they are.
std::string Printable(std::string_view text);

// Runs the command the arguments ask for and returns the exit status; a failure is one line on
// standard error.
int Run(int argc, char** argv);

}  // namespace cli
