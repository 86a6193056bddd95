// Names for a save's new files that no other save picks at the same time.
#include "files/temp_name.h"

#include <atomic>
#include <string>

namespace files::detail {

std::filesystem::path TempPath(const std::filesystem::path& target, unsigned processId) {
  static std::atomic<unsigned> counter{0};
  std::filesystem::path temp = target;
  temp += "." + std::to_string(processId) + "." + std::to_string(counter++) + ".tmp";
  return temp;
}

}  // namespace files::detail
