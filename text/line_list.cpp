// The line list's forgiving index rules.
#include "text/line_list.h"

#include <algorithm>
#include <iterator>

namespace text {

const std::string& LineList::Empty() {
  static const std::string empty;
  return empty;
}

void LineList::Set(int i, std::string line) {
  if (i < 0 || i >= static_cast<int>(lines_.size())) {
    return;
  }
  lines_[static_cast<std::size_t>(i)] = std::move(line);
  Rewritten();
}

LineList& LineList::operator=(const LineList& other) {
  if (this != &other) {
    lines_ = other.lines_;
    Rewritten();
  }
  return *this;
}

LineList& LineList::operator=(LineList&& other) noexcept {
  if (this != &other) {
    lines_ = std::move(other.lines_);
    Rewritten();
  }
  return *this;
}

void LineList::Delete(int i) {
  if (i < 0 || i >= static_cast<int>(lines_.size())) {
    return;
  }
  lines_.erase(lines_.begin() + i);
  Rewritten();
}

void LineList::Clear() {
  lines_.clear();
  Rewritten();
}

void LineList::Replace(int first, int count, std::vector<std::string> lines) {
  const int size = static_cast<int>(lines_.size());
  if (first < 0 || first > size) {
    return;
  }
  const auto from = lines_.begin() + first;
  const auto to = from + std::clamp(count, 0, size - first);
  // Overwrite what both cover, then remove or insert only the difference.
  auto in = lines.begin();
  auto out = from;
  for (; out != to && in != lines.end(); ++out, ++in) {
    *out = std::move(*in);
  }
  if (out != to) {
    lines_.erase(out, to);
  } else {
    lines_.insert(out, std::make_move_iterator(in), std::make_move_iterator(lines.end()));
  }
  Rewritten();
}

std::string LineList::Text() const {
  std::string out;
  for (const auto& line : lines_) {
    out += line;
    out += '\n';
  }
  return out;
}

void LineList::SetText(std::string_view text) {
  lines_.clear();
  std::string current;
  // The text after the last line break is a line only when it is not empty: a final line break
  // ends the last line rather than starting an empty one.
  bool pending = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
        ++i;
      }
      lines_.push_back(std::move(current));
      current.clear();
      pending = false;
    } else {
      current += c;
      pending = true;
    }
  }
  if (pending) {
    lines_.push_back(std::move(current));
  }
  Rewritten();
}

}  // namespace text
