// The whole of tolvaner-cli short of its entry point: every command registered, the first
// argument checked against them, and each failure turned into one line and an exit status.
#pragma once

#include <CLI/CLI.hpp>
#include <span>
#include <string>

namespace cli {

// Registers every command on `app`, in the order the help lists them.
void AddCommands(CLI::App& app);

// "encode, decode, send, listen or device": the commands registered on `app`, in order.
std::string CommandNames(const CLI::App& app);

// Throws UsageError when `args` (the program's name first) hold no command, or when the first
// argument names none of those registered on `app`. An option there is left to the parser.
void CheckCommand(const CLI::App& app, std::span<const char* const> args);

// Runs the command the arguments ask for and returns the exit status; a failure is one line on
// standard error.
int Run(int argc, char** argv);

}  // namespace cli
