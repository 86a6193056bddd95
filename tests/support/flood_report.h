// Reading the virtual device's flood report, so a test can tell frames the device dropped on a
// full line from frames the receiving side lost.
#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace fixtures {

// The last "flood: …" line in the device's standard error; empty if there is none.
std::string LastFloodReport(const std::string& errors);

// The frame numbers a report line names as dropped ("…: 00000040-00000042, 00000050").
std::set<std::uint32_t> FloodDrops(const std::string& report);

}  // namespace fixtures
