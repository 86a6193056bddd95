// Reading the virtual device's flood report, so a test can tell frames the device dropped on a
// full line from frames the receiving side lost.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace fixtures {

// The last "flood: …" line in the device's standard error; empty if there is none.
std::string LastFloodReport(const std::string& errors);

// The frame numbers a report line names as dropped ("…: 00000040-00000042, 00000050").
std::set<std::uint32_t> FloodDrops(const std::string& report);

// The numbers that frames of counters, logged as the window logs them (a separator line, then
// one "XX" line a byte), carried: four lines a number, high byte first. A frame logged in part
// yields no number and sets `partial`.
std::vector<std::uint32_t> LoggedCounters(std::string_view log, bool& partial);

// Where `counters` first departs from 0, 1, 2, … once the numbers in `dropped` are left out:
// "frame 14 carried 69", or empty when it never does.
std::string FirstGap(const std::vector<std::uint32_t>& counters,
                     const std::set<std::uint32_t>& dropped = {});

}  // namespace fixtures
