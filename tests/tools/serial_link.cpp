// The test's end of a port, through the port layer.
#include "tests/tools/serial_link.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <thread>

namespace fixtures {

// The handle is closed before each throw because a constructor that throws never reaches the
// destructor. The port's current settings are read first and only the baud rate and framing are
// overwritten, so every other field keeps the value the port layer reported.
SerialLink::SerialLink(const std::string& path, std::int32_t baud) {
  port::DeviceControl control;
  port::Result opened = api_.Open(path, handle_);
  if (opened) {
    opened = api_.GetSettings(handle_, control);
  }
  // Here `opened` holds the result of Open or, if Open succeeded, the result of GetSettings, so
  // this one check covers both steps.
  if (!opened) {
    Close();
    throw std::runtime_error("cannot open " + path + ": " + opened.reason);
  }
  control.BaudRate = baud;
  control.ByteSize = 8;
  control.Parity = port::kNoParity;
  control.StopBits = port::kOneStopBit;
  if (const auto set = api_.SetSettings(handle_, control); !set) {
    Close();
    throw std::runtime_error("cannot set up " + path + ": " + set.reason);
  }
}

SerialLink::~SerialLink() {
  Close();
}

// The byte count in `put` is never inspected; only the call result's conversion to bool is
// returned.
bool SerialLink::Write(std::span<const std::uint8_t> bytes) {
  std::size_t put = 0;
  return static_cast<bool>(api_.Write(handle_, bytes, put));
}

// This polls the queued count instead of blocking in Read, so the deadline is checked between
// passes. It stops when `count` bytes have come, the deadline passes, or a status or read call
// fails, and returns whatever arrived.
std::vector<std::uint8_t> SerialLink::Read(std::size_t count, std::chrono::milliseconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  std::vector<std::uint8_t> got;
  std::uint8_t buffer[4096];
  while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::uint32_t errors = 0;
    std::uint32_t queued = 0;
    if (!api_.GetStatus(handle_, errors, queued)) {
      break;
    }
    // With nothing queued it sleeps 1 ms rather than spinning, so deadline checks stay cheap.
    if (queued == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    // The read is capped so it never asks for more than is queued, fits the buffer, or is still
    // needed. With count 10, 7 already got and 5 queued, want is min(5, 4096, 3) = 3.
    const auto want = std::min<std::size_t>({queued, sizeof buffer, count - got.size()});
    std::size_t n = 0;
    if (!api_.Read(handle_, std::span(buffer, want), n)) {
      break;
    }
    got.insert(got.end(), buffer, buffer + n);
  }
  return got;
}

// Resetting the handle makes a later Close, such as the destructor's after an explicit Close, pass
// kInvalidHandle to the port layer.
void SerialLink::Close() {
  api_.Close(handle_);
  handle_ = port::kInvalidHandle;
}

// O_NONBLOCK makes read and write return EAGAIN instead of blocking, which lets the loops below
// watch their deadlines. O_NOCTTY keeps the line from becoming the process's controlling terminal.
RawLine::RawLine(const std::string& path)
    : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
  termios raw{};
  if (fd_ < 0 || tcgetattr(fd_, &raw) != 0) {
    throw std::runtime_error("cannot open " + path);
  }
  // Raw mode turns off line editing, echo and character translation, so the bytes pass unchanged.
  cfmakeraw(&raw);
  if (tcsetattr(fd_, TCSANOW, &raw) != 0) {
    throw std::runtime_error("cannot set up " + path);
  }
}

RawLine::~RawLine() {
  ::close(fd_);
}

// A partial write moves the span forward and the loop writes the rest. On EAGAIN, EINTR or a
// zero-byte write it waits up to 10 ms for room to write. Any other error returns false at once.
bool RawLine::Write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (!bytes.empty() && std::chrono::steady_clock::now() < deadline) {
    const ssize_t put = ::write(fd_, bytes.data(), bytes.size());
    if (put > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(put));
    } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
      return false;
    } else {
      pollfd writable{.fd = fd_, .events = POLLOUT, .revents = 0};
      ::poll(&writable, 1, 10);
    }
  }
  return bytes.empty();
}

// Reading carries on until the deadline, even after data has come, so the call normally takes the
// whole of `within`. A hard error ends it early with what was collected.
std::vector<std::uint8_t> RawLine::Read(std::chrono::milliseconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  std::vector<std::uint8_t> got;
  std::uint8_t buffer[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      got.insert(got.end(), buffer, buffer + n);
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      break;
    } else {
      pollfd readable{.fd = fd_, .events = POLLIN, .revents = 0};
      ::poll(&readable, 1, 10);
    }
  }
  return got;
}

}  // namespace fixtures
