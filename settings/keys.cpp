// The substring search of the settings keys over one line.
#include "settings/keys.h"

namespace settings {

std::vector<Match> MatchKeys(std::string_view line) {
  std::vector<Match> matches;
  for (const auto& [key, text] : kKeys) {
    const std::size_t at = line.find(text);
    if (at != std::string_view::npos) {
      matches.push_back({key, std::string(line.substr(at + text.size()))});
    }
  }
  return matches;
}

}  // namespace settings
