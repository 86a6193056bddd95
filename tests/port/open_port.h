// An open port for the port tests, configured as the program does and closed at the end, and
// reading from it as the program's receive poll does.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "port/serial_port.h"

namespace porttest {

inline port::SerialApi& Serial() {
  return port::SystemSerial();
}

class OpenPort {
 public:
  explicit OpenPort(const std::string& path) : opened_(Serial().Open(path, handle_)) {}
  ~OpenPort() { Serial().Close(handle_); }
  OpenPort(const OpenPort&) = delete;
  OpenPort& operator=(const OpenPort&) = delete;

  port::Handle handle() const { return handle_; }
  bool ok() const { return static_cast<bool>(opened_); }
  // Why the open failed.
  const port::Result& opened() const { return opened_; }

  // The program's configuration steps: read the settings, change the four fields, write back.
  port::Result Configure(std::int32_t rate, std::uint8_t parity = port::kNoParity,
                         std::uint8_t stopBits = port::kOneStopBit) {
    port::DeviceControl control;
    if (auto read = Serial().GetSettings(handle_, control); !read) {
      return read;
    }
    control.BaudRate = rate;
    control.ByteSize = 8;
    control.Parity = parity;
    control.StopBits = stopBits;
    return Serial().SetSettings(handle_, control);
  }

 private:
  port::Handle handle_ = port::kInvalidHandle;
  port::Result opened_;
};

// Reads the way the receive poll does until `count` bytes came or the generous wait ended: ask
// for the queued count, read at most that much and never more than 256 at a time.
inline std::vector<std::uint8_t> ReceiveAll(port::Handle handle, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::vector<std::uint8_t> got;
  while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::uint32_t errors = 0;
    std::uint32_t queued = 0;
    if (!Serial().GetStatus(handle, errors, queued)) {
      ADD_FAILURE() << "status failed";
      break;
    }
    if (queued == 0) {
      // A moment for the port's reader to queue what arrives.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    std::array<std::uint8_t, 256> chunk{};
    const auto wanted = std::min<std::size_t>({queued, chunk.size(), count - got.size()});
    std::size_t n = 0;
    const auto read = Serial().Read(handle, std::span(chunk.data(), wanted), n);
    EXPECT_EQ(n, wanted) << "a read of no more than the queued count fell short";
    if (!read || n == 0) {
      break;
    }
    got.insert(got.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
  }
  return got;
}

}  // namespace porttest
