// What a failing row of a table test says: the behaviour the row shows and the fault it guards
// against, from the row's `shows` and `guards` columns or from any two texts.
#pragma once

#include <string>
#include <string_view>

namespace fixtures {

inline std::string RowTrace(std::string_view what, std::string_view guards) {
  return std::string(what) + " (guards against " + std::string(guards) + ")";
}

template <class Row>
std::string RowTrace(const Row& row) {
  return RowTrace(row.shows, row.guards);
}

}  // namespace fixtures
