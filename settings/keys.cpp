// The substring search of the settings keys over one line.
#include "settings/keys.h"

namespace settings {

namespace {

// `key` found in `line`, with the rest of the line after its first occurrence.
bool Find(std::string_view line, std::string_view key, std::string& value) {
  const std::size_t at = line.find(key);
  if (at == std::string_view::npos) {
    return false;
  }
  value = std::string(line.substr(at + key.size()));
  return true;
}

}  // namespace

std::vector<Match> MatchKeys(std::string_view line) {
  std::vector<Match> matches;
  for (const Setting& setting : kSettings) {
    for (const std::string_view key : {setting.key, setting.clearKey}) {
      std::string value;
      if (!key.empty() && Find(line, key, value)) {
        matches.push_back({key, std::move(value)});
      }
    }
  }
  return matches;
}

void WalkLine(std::string_view line,
              const std::function<void(std::size_t row, bool set, const std::string& value)>& found,
              const std::function<void(std::size_t row)>& missing) {
  for (std::size_t row = 0; row < kSettings.size(); ++row) {
    const Setting& setting = kSettings[row];
    bool any = false;
    std::string value;
    if (Find(line, setting.key, value)) {
      any = true;
      found(row, true, value);
    }
    if (!setting.clearKey.empty() && Find(line, setting.clearKey, value)) {
      any = true;
      found(row, false, value);
    }
    if (!any) {
      missing(row);
    }
  }
}

}  // namespace settings
