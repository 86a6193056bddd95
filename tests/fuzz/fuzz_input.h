// Reading a fuzz input as a sequence of choices: a byte, a number, a run of bytes. Past the end
// every read gives zeros or nothing, so any input is a whole program of choices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

namespace fuzz {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : rest_(data, size) {}

  bool Empty() const { return rest_.empty(); }

  std::uint8_t Byte() {
    if (rest_.empty()) {
      return 0;
    }
    const std::uint8_t b = rest_.front();
    rest_ = rest_.subspan(1);
    return b;
  }

  std::uint16_t Word() {
    const std::uint16_t high = Byte();
    return static_cast<std::uint16_t>(high << 8 | Byte());
  }

  std::uint32_t Long() {
    const std::uint32_t high = Word();
    return high << 16 | Word();
  }

  // The next `count` bytes, or as many as are left.
  std::span<const std::uint8_t> Bytes(std::size_t count) {
    const auto taken = rest_.first(count < rest_.size() ? count : rest_.size());
    rest_ = rest_.subspan(taken.size());
    return taken;
  }

 private:
  std::span<const std::uint8_t> rest_;
};

// A broken invariant: says which and aborts, so libFuzzer keeps the input and the replay fails.
inline void Require(bool holds, const char* target, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "%s: %s\n", target, what);
    std::fflush(stderr);
    std::abort();
  }
}

}  // namespace fuzz
