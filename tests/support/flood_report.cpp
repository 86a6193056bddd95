// Parsing the virtual device's flood report.
#include "tests/support/flood_report.h"

#include <cstdio>
#include <sstream>

namespace fixtures {

std::string LastFloodReport(const std::string& errors) {
  const auto at = errors.rfind("flood: ");
  return at == std::string::npos ? "" : errors.substr(at, errors.find('\n', at) - at);
}

std::set<std::uint32_t> FloodDrops(const std::string& report) {
  std::set<std::uint32_t> numbers;
  const auto colon = report.find(": ", report.find("dropped"));
  if (colon == std::string::npos) {
    return numbers;
  }
  std::istringstream runs(report.substr(colon + 2));
  std::string run;
  while (std::getline(runs, run, ',')) {
    unsigned first = 0;
    unsigned last = 0;
    const int n = std::sscanf(run.c_str(), " %8x-%8x", &first, &last);
    if (n < 1) {
      continue;
    }
    for (std::uint32_t i = first; i <= (n == 2 ? last : first); ++i) {
      numbers.insert(i);
    }
  }
  return numbers;
}

}  // namespace fixtures
