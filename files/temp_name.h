// The name of a save's new file, beside the file it will replace.
#pragma once

#include <filesystem>

namespace files::detail {

// Two copies of the program may save into one directory at the same moment, and two programs
// may run in one process in tests: `processId` and a counter keep their new files apart.
std::filesystem::path TempPath(const std::filesystem::path& target, unsigned processId);

// A crashed save may have left a file with the name picked: a few names are tried.
inline constexpr int kTempAttempts = 16;

}  // namespace files::detail
