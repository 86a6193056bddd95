// What a failing row of a table test says: the behaviour the row shows and the fault it guards
// against, from the row's `shows` and `guards` columns.
#pragma once

#include <string>

namespace fixtures {

template <class Row>
std::string RowTrace(const Row& row) {
  return std::string(row.shows) + " (guards against " + std::string(row.guards) + ")";
}

}  // namespace fixtures
