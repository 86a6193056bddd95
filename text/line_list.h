// An ordered list of text lines: the program's buffers and hidden lists all hold one byte a line.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

namespace text {

// Told of every change of a list, as it happens, by a view that shows the list: lines added at the
// end cost the view only those lines, any other change the whole list.
class LineListObserver {
 public:
  // Lines from `first` to the end were just added at the end.
  virtual void LinesAdded(int first) = 0;
  // Anything else changed: lines set, removed, replaced or cleared.
  virtual void LinesRewritten() = 0;

 protected:
  ~LineListObserver() = default;
};

// The list forgives out-of-range access on purpose: the handlers walk lists by index and rely on
// a missing line reading as empty and on a write past the end being ignored.
class LineList {
 public:
  LineList() = default;
  // A copy has no observer; assigning to a list keeps its own observer, which is told of a
  // rewrite.
  LineList(const LineList& other)
      : lines_(other.lines_), version_(other.version_), rewrites_(other.rewrites_) {}
  LineList(LineList&& other) noexcept
      : lines_(std::move(other.lines_)), version_(other.version_), rewrites_(other.rewrites_) {}
  LineList& operator=(const LineList& other);
  LineList& operator=(LineList&& other) noexcept;

  // The one view told of this list's changes (null: none).
  void SetObserver(LineListObserver* observer) { observer_ = observer; }

  // Number of lines. A text that ends with a line break has as many lines as line breaks, so
  // SetText("a\nb\n") and SetText("a\nb") both count 2; an empty list counts 0.
  int Count() const { return static_cast<int>(lines_.size()); }
  // Line i, or the empty text when i is outside the list. Inline: a transmission reads every
  // line of a full buffer.
  const std::string& Get(int i) const {
    if (i < 0 || i >= Count()) {
      return Empty();
    }
    return lines_[static_cast<std::size_t>(i)];
  }
  // Replaces line i; does nothing when i is outside the list.
  void Set(int i, std::string line);
  // Appends a line at the end. Two overloads, defined here, rather than one by value: a fast
  // line appends hundreds of thousands of short lines a second, and the by-value form copies
  // each twice.
  void Add(const std::string& line) {
    lines_.push_back(line);
    Added();
  }
  void Add(std::string&& line) {
    lines_.push_back(std::move(line));
    Added();
  }
  // Appends every line of `lines` at the end, in order, as one change: the observer hears of
  // them in one LinesAdded, and Version() moves once. Appending nothing is no change. A list that
  // takes thousands of lines at once grows its storage once rather than line by line.
  template <std::ranges::input_range Lines>
  void AddAll(Lines&& lines) {
    const std::size_t first = lines_.size();
    if constexpr (std::ranges::sized_range<Lines>) {
      // Never less than doubling, so that many small appends still cost linear time.
      const std::size_t needed = first + std::ranges::size(lines);
      if (needed > lines_.capacity()) {
        lines_.reserve(std::max(needed, 2 * lines_.capacity()));
      }
    }
    try {
      for (auto&& line : lines) {
        lines_.emplace_back(std::forward<decltype(line)>(line));
      }
    } catch (...) {
      AddedFrom(first);  // the lines already in are told of, as if added one by one
      throw;
    }
    AddedFrom(first);
  }
  // Passes every line in turn to `edit`, which may change it and returns whether to keep it; the
  // lines not kept are removed and the rest keep their order. One rewrite, whatever changed, as
  // when the list is assigned. Should `edit` throw, the lines it had not reached stay as they were.
  template <typename Edit>
  void EditAll(Edit&& edit) {
    std::size_t kept = 0;
    std::size_t i = 0;
    const auto keep = [this, &kept](std::size_t at) {
      if (kept != at) {
        lines_[kept] = std::move(lines_[at]);
      }
      ++kept;
    };
    try {
      for (; i < lines_.size(); ++i) {
        if (edit(lines_[i])) {
          keep(i);
        }
      }
    } catch (...) {
      for (; i < lines_.size(); ++i) {
        keep(i);
      }
      lines_.resize(kept);
      Rewritten();
      throw;
    }
    lines_.resize(kept);
    Rewritten();
  }
  // Removes line i; does nothing when i is outside the list.
  void Delete(int i);
  void Clear();

  // Replaces `count` lines from line `first` (as many as there are) with `lines`; `first` may be
  // the count, to add at the end. Does nothing when `first` is outside that range.
  void Replace(int first, int count, std::vector<std::string> lines);

  // The whole list as text, every line followed by a line feed.
  std::string Text() const;
  // Replaces the list with the lines of a text; accepts LF, CRLF and CR line ends. The empty text
  // after a final line break is not a line.
  void SetText(std::string_view text);

  // What changed, for a view that shows the list: Version() moves at every change, Rewrites()
  // only at changes other than adding at the end. A view that saw both values earlier has only
  // the lines from its old count onwards to add while Rewrites() has not moved.
  std::uint64_t Version() const { return version_; }
  std::uint64_t Rewrites() const { return rewrites_; }

  // Equal lines; the change counts are not compared.
  bool operator==(const LineList& other) const { return lines_ == other.lines_; }

 private:
  void Added() {
    ++version_;
    if (observer_ != nullptr) {
      observer_->LinesAdded(static_cast<int>(lines_.size()) - 1);
    }
  }
  static const std::string& Empty();
  void AddedFrom(std::size_t first) {
    if (lines_.size() == first) {
      return;
    }
    ++version_;
    if (observer_ != nullptr) {
      observer_->LinesAdded(static_cast<int>(first));
    }
  }
  void Rewritten() {
    ++version_;
    ++rewrites_;
    if (observer_ != nullptr) {
      observer_->LinesRewritten();
    }
  }

  std::vector<std::string> lines_;
  // Only ever grow, also across assignments, so a view that saw one value never sees it again
  // for other lines.
  std::uint64_t version_ = 0;
  std::uint64_t rewrites_ = 0;
  LineListObserver* observer_ = nullptr;
};

}  // namespace text
