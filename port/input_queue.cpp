// The port's input queue.
#include "port/input_queue.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace port {

namespace {

// Below this the consumed front is left in place: moving a few bytes down at every read would
// cost more than the memory it frees.
constexpr std::size_t kCompactAt = 64 * 1024;
// An empty queue keeps this much memory for the next burst.
constexpr std::size_t kKeptWhenEmpty = 1024 * 1024;

}  // namespace

InputQueue::InputQueue(std::size_t capacity) : capacity_(capacity) {}

void InputQueue::Append(std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  const std::size_t queued = bytes_.size() - head_;
  const std::size_t room = capacity_ > queued ? capacity_ - queued : 0;
  const std::size_t taken = std::min(room, bytes.size());
  const std::size_t dropped = bytes.size() - taken;
  appended_ += taken;
  if (dropped > 0) {
    if (!gaps_.empty() && gaps_.back().at == appended_) {
      gaps_.back().dropped += dropped;
    } else {
      gaps_.push_back({.at = appended_, .dropped = dropped});
    }
  }
  if (taken == 0) {
    return;
  }
  if (head_ >= kCompactAt && head_ >= queued) {
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(taken));
}

void InputQueue::MarkGone() {
  {
    std::lock_guard lock(mutex_);
    gone_ = true;
  }
  goneChanged_.notify_all();
}

std::size_t InputQueue::Size() const {
  std::lock_guard lock(mutex_);
  return bytes_.size() - head_;
}

bool InputQueue::Gone() const {
  std::lock_guard lock(mutex_);
  return gone_;
}

bool InputQueue::AwaitGone(std::chrono::milliseconds within) {
  std::unique_lock lock(mutex_);
  return goneChanged_.wait_for(lock, within, [this] { return gone_; });
}

std::size_t InputQueue::Take(std::span<std::uint8_t> out) {
  std::lock_guard lock(mutex_);
  std::size_t n = std::min(out.size(), bytes_.size() - head_);
  if (!gaps_.empty()) {
    n = std::min<std::size_t>(n, gaps_.front().at - taken_);
  }
  if (n > 0) {
    std::memcpy(out.data(), bytes_.data() + head_, n);
    head_ += n;
    taken_ += n;
  }
  if (head_ == bytes_.size()) {
    // Empty: start again at the front, keeping the memory for the next burst unless a long
    // backlog made it large.
    bytes_.clear();
    head_ = 0;
    if (bytes_.capacity() > kKeptWhenEmpty) {
      bytes_.shrink_to_fit();
    }
  }
  return n;
}

std::uint64_t InputQueue::TakeOverflow() {
  std::lock_guard lock(mutex_);
  return TakeOverflowLocked();
}

InputQueue::Status InputQueue::TakeStatus() {
  std::lock_guard lock(mutex_);
  const std::size_t waiting = bytes_.size() - head_;
  if (gone_ && waiting == 0) {
    return {.drainedAndGone = true};
  }
  return {.overflowed = TakeOverflowLocked() > 0,
          .waiting = static_cast<std::uint32_t>(
              std::min<std::size_t>(waiting, std::numeric_limits<std::uint32_t>::max()))};
}

std::uint64_t InputQueue::TakeOverflowLocked() {
  std::uint64_t dropped = 0;
  while (!gaps_.empty() && gaps_.front().at <= taken_) {
    dropped += gaps_.front().dropped;
    gaps_.pop_front();
  }
  return dropped;
}

}  // namespace port
