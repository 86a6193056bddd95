// Parsing the virtual device's flood report.
#include "tests/support/flood_report.h"

#include <cstdio>
#include <sstream>

namespace fixtures {

std::string LastFloodReport(const std::string& errors) {
  const auto at = errors.rfind("flood: ");
  // The last report wins; it runs to its line feed, or to the end of errors when none follows, and
  // is empty when no report is found.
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
    // Each comma-separated run is one hex number or an inclusive range: " a-c" adds 10, 11 and 12;
    // a run not starting with hex is skipped.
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

std::vector<std::uint32_t> LoggedCounters(std::string_view log, bool& partial) {
  std::vector<std::uint32_t> counters;
  std::istringstream lines{std::string(log)};
  std::string line;
  std::getline(lines, line);  // the separator
  std::uint32_t counter = 0;
  int bytes = 0;
  while (std::getline(lines, line)) {
    unsigned byte = 0x100;
    std::sscanf(line.c_str(), "%2x", &byte);
    // Lines after the first hold one byte in hex, most significant first; four make a counter, so
    // 00, 00, 01, 02 give 258.
    counter = (counter << 8) | byte;
    if (++bytes % 4 == 0) {
      counters.push_back(counter);
    }
  }
  partial = bytes % 4 != 0;
  return counters;
}

std::string FirstGap(const std::vector<std::uint32_t>& counters,
                     const std::set<std::uint32_t>& dropped) {
  // Expected numbers count up from 0, skipping dropped ones: counters 0, 2 with 1 dropped leave no
  // gap and give "".
  std::uint32_t next = 0;
  for (const std::uint32_t counter : counters) {
    while (dropped.contains(next)) {
      ++next;
    }
    if (counter != next) {
      return "frame " + std::to_string(next) + " carried " + std::to_string(counter);
    }
    ++next;
  }
  return "";
}

}  // namespace fixtures
