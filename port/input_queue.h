// The port's own input queue: what its reader has taken from the device and the program has not
// yet read, so that nothing depends on when the program looks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <vector>

namespace port {

// Filled by the port's reader thread, emptied by the program's reads on its own thread; every
// member may be called from either.
class InputQueue {
 public:
  explicit InputQueue(std::size_t capacity);

  // Appends what fits under the capacity; the rest is dropped, newest bytes first, as a UART's
  // full buffer drops them, and counted.
  void Append(std::span<const std::uint8_t> bytes);
  // The device is gone: what is queued can still be read, nothing more will come.
  void MarkGone();

  std::size_t Size() const;
  bool Gone() const;
  // Waits up to `within` for MarkGone; true once it came. For a caller that saw the device go
  // before the reader did, so the reader can queue the last bytes it took first.
  bool AwaitGone(std::chrono::milliseconds within);
  // Moves up to out.size() queued bytes, oldest first, into `out`; returns how many. Stops at a
  // place where bytes were dropped until TakeOverflow has told of it, so a reader learns of each
  // loss exactly where it falls in the stream: the frame it cut can then be dropped.
  std::size_t Take(std::span<std::uint8_t> out);
  // Bytes dropped on a full queue at the places the reads have reached since the last call, so
  // each overflow is reported once and only when the next byte taken follows it.
  std::uint64_t TakeOverflow();

  // The queue's part of a port's status call, taken at once.
  struct Status {
    // The device is gone and everything it sent before has been read: only now does the port
    // read as gone, as a driver's queue would deliver what came first.
    bool drainedAndGone = false;
    bool overflowed = false;    // TakeOverflow had something to tell
    std::uint32_t waiting = 0;  // bytes to read, at most what 32 bits hold
  };
  Status TakeStatus();

 private:
  std::uint64_t TakeOverflowLocked();

  mutable std::mutex mutex_;
  std::condition_variable goneChanged_;
  std::size_t capacity_;
  std::vector<std::uint8_t> bytes_;  // queued bytes start at head_
  std::size_t head_ = 0;
  bool gone_ = false;
  // Where bytes were dropped, as counts of bytes ever queued, and how many.
  struct Gap {
    std::uint64_t at = 0;
    std::uint64_t dropped = 0;
  };
  std::deque<Gap> gaps_;
  std::uint64_t appended_ = 0;  // bytes ever queued
  std::uint64_t taken_ = 0;     // bytes ever taken
};

}  // namespace port
