// The serial port on POSIX (Linux): an exclusive, non-blocking terminal with time-bounded writes
// and a reader thread of its own that drains the device into a deep queue.
#include "port/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include "port/common.h"
#include "port/input_queue.h"
#include "port/termios2_linux.h"

namespace port {
namespace {

using Clock = std::chrono::steady_clock;

// A handle that cannot be an fd is refused rather than truncated into some other open fd.
int Fd(Handle handle) {
  return handle >= 0 && handle <= INT_MAX ? static_cast<int>(handle) : -1;
}

// How long a call that finds the device gone waits for the reader to see it too. The reader
// wakes at the hang-up at once; this covers only its being scheduled late on a busy machine.
constexpr std::chrono::milliseconds kReaderSettles{1000};

bool Alive(int fd) {
  int queued = 0;
  return ioctl(fd, FIONREAD, &queued) == 0;
}

// One open port: its queue and the reader that fills it. The reader starts with the open and
// ends with the close; the program's calls never wait for it.
class OpenPort {
 public:
  explicit OpenPort(int fd) : fd_(fd), wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (wake_ >= 0) {
      reader_ = std::thread([this] { Drain(); });
    } else {
      queue_.MarkGone();  // no way to stop a reader: better no port than a stuck close
    }
  }
  ~OpenPort() {
    if (reader_.joinable()) {
      const std::uint64_t one = 1;
      (void)!::write(wake_, &one, sizeof one);
      reader_.join();
    }
    if (wake_ >= 0) {
      ::close(wake_);
    }
  }
  OpenPort(const OpenPort&) = delete;
  OpenPort& operator=(const OpenPort&) = delete;

  InputQueue& Queue() { return queue_; }
  Timeouts timeouts;

 private:
  // Waits for input and reads all there is in large reads, until the device goes or the port
  // is closed. A hang-up, an error or an end of file that the device confirms is an unplug.
  void Drain() {
    // Named, so a profiler or top tells the reader's share from the window's.
    ::prctl(PR_SET_NAME, "port reader", 0UL, 0UL, 0UL);
    // While bytes keep coming, the reader lets them gather this long between its wakes: a device
    // writing in small pieces would otherwise wake it for every piece, each wake costing the same
    // few system calls whatever it brings. A byte after a quiet line is read at once; one that
    // follows others within this time waits at most this long, far less than one 55 ms poll.
    // A pseudo-terminal holds 20 KiB meanwhile: 8 ms of twice a 12 Mbaud adapter's rate.
    constexpr int kGatherMs = 2;
    std::vector<std::uint8_t> chunk(64 * 1024);
    for (;;) {
      pollfd fds[2] = {{.fd = fd_, .events = POLLIN, .revents = 0},
                       {.fd = wake_, .events = POLLIN, .revents = 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) {
          continue;
        }
        queue_.MarkGone();
        return;
      }
      if (fds[1].revents != 0) {
        return;
      }
      bool took = false;
      for (;;) {
        const ssize_t got = ::read(fd_, chunk.data(), chunk.size());
        if (got > 0) {
          queue_.Append(std::span(chunk.data(), static_cast<std::size_t>(got)));
          took = true;
          continue;
        }
        if (got < 0 && errno == EINTR) {
          continue;
        }
        if ((got < 0 && errno == EAGAIN) || (got == 0 && Alive(fd_))) {
          break;
        }
        queue_.MarkGone();
        return;
      }
      if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        queue_.MarkGone();
        return;
      }
      // Waiting on the close alone, so a close still ends the reader at once.
      pollfd closing{.fd = wake_, .events = POLLIN, .revents = 0};
      if (took && ::poll(&closing, 1, kGatherMs) > 0) {
        return;
      }
    }
  }

  int fd_;
  int wake_;
  InputQueue queue_{kInputQueueCapacity};
  std::thread reader_;
};

// The failure errno describes now, for the call that just failed.
Result LastError() {
  return common::SystemFailure(static_cast<std::uint32_t>(errno));
}

class PosixSerial final : public SerialApi {
 public:
  Result Open(std::string_view name, Handle& handle) override {
    handle = kInvalidHandle;
    const auto path = DevicePath(name);
    if (!path) {
      return common::Failure(Fault::kBadName);
    }
    const int fd = ::open(path->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      return LastError();
    }
    // The lock keeps out a second open by root, which TIOCEXCL does not. It comes first because
    // TIOCEXCL belongs to the terminal, not to this fd: a refused second open must not go on to
    // touch the holder's flag.
    Result hold;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      // "Would block" here means another open holds the port: say it in the words a second
      // open by another user hears from TIOCEXCL, so both read alike.
      hold = errno == EWOULDBLOCK ? common::SystemFailure(EBUSY) : LastError();
    } else if (ioctl(fd, TIOCEXCL) != 0) {
      // Any file takes the lock, but only a terminal takes TIOCEXCL.
      hold = errno == ENOTTY ? common::Failure(Fault::kNotAPort) : LastError();
    }
    if (!hold) {
      ::close(fd);
      return hold;
    }
    auto opened = std::make_shared<OpenPort>(fd);
    std::lock_guard lock(mutex_);
    ports_[fd] = std::move(opened);
    handle = fd;
    return {};
  }

  Result SetQueueSizes(Handle handle, std::uint32_t, std::uint32_t) override {
    return isatty(Fd(handle)) == 1 ? Result{} : LastError();
  }

  Result GetSettings(Handle handle, DeviceControl& control) override {
    return tty::Read(Fd(handle), control);
  }

  Result SetSettings(Handle handle, const DeviceControl& control) override {
    return tty::Write(Fd(handle), control);
  }

  Result GetTimeouts(Handle handle, Timeouts& timeouts) override {
    const int fd = Fd(handle);
    std::lock_guard lock(mutex_);
    const auto kept = ports_.find(fd);
    if (kept == ports_.end()) {
      return common::SystemFailure(EBADF);
    }
    if (isatty(fd) != 1) {
      return LastError();
    }
    timeouts = kept->second->timeouts;
    return {};
  }

  Result SetTimeouts(Handle handle, const Timeouts& timeouts) override {
    const int fd = Fd(handle);
    std::lock_guard lock(mutex_);
    const auto kept = ports_.find(fd);
    if (kept == ports_.end()) {
      return common::SystemFailure(EBADF);
    }
    if (isatty(fd) != 1) {
      return LastError();
    }
    kept->second->timeouts = timeouts;
    return {};
  }

  Result RequestLine(Handle handle, int request) override {
    unsigned long operation = 0;
    int bits = 0;
    switch (request) {
      case kSetRts:
        std::tie(operation, bits) = std::pair(TIOCMBIS, TIOCM_RTS);
        break;
      case kClearRts:
        std::tie(operation, bits) = std::pair(TIOCMBIC, TIOCM_RTS);
        break;
      case kSetDtr:
        std::tie(operation, bits) = std::pair(TIOCMBIS, TIOCM_DTR);
        break;
      case kClearDtr:
        std::tie(operation, bits) = std::pair(TIOCMBIC, TIOCM_DTR);
        break;
      default:
        return common::Failure(Fault::kUnsupported);
    }
    return ioctl(Fd(handle), operation, &bits) == 0 ? Result{} : LastError();
  }

  Result GetStatus(Handle handle, std::uint32_t& errors, std::uint32_t& queuedInput) override {
    const auto port = Find(handle);
    if (!port) {
      return common::SystemFailure(EBADF);
    }
    InputQueue& queue = port->Queue();
    // Once the far end is gone the terminal is hung up and every ioctl on it fails with EIO, and
    // the reader may not have seen it yet: it may still hold the last bytes it read.
    int unread = 0;
    if (!queue.Gone() && ioctl(Fd(handle), FIONREAD, &unread) != 0) {
      const Result failed = LastError();
      if (!queue.AwaitGone(kReaderSettles) && queue.Size() == 0) {
        return failed;
      }
    }
    const InputQueue::Status status = queue.TakeStatus();
    if (status.drainedAndGone) {
      return common::Failure(Fault::kGone);
    }
    errors = status.overflowed ? kInputOverflow : 0;
    queuedInput = status.waiting;
    return {};
  }

  Result Read(Handle handle, std::span<std::uint8_t> buffer, std::size_t& got) override {
    got = 0;
    const auto port = Find(handle);
    if (!port) {
      return common::SystemFailure(EBADF);
    }
    InputQueue& queue = port->Queue();
    std::size_t taken = queue.Take(buffer);
    if (taken == 0 && !queue.Gone() && !Alive(Fd(handle))) {
      // Gone, but the reader may still be queuing the last bytes it read.
      (void)queue.AwaitGone(kReaderSettles);
      taken = queue.Take(buffer);
    }
    // Nothing queued from a device that is gone is a failure, not an empty read.
    if (taken == 0 && (queue.Gone() || !Alive(Fd(handle)))) {
      return common::Failure(Fault::kGone);
    }
    got = taken;
    return {};
  }

  Result Write(Handle handle, std::span<const std::uint8_t> bytes, std::size_t& put) override {
    put = 0;
    const int fd = Fd(handle);
    if (fd < 0) {
      return common::SystemFailure(EBADF);
    }
    if (bytes.empty()) {
      return Alive(fd) ? Result{} : LastError();
    }
    const auto byteTime = tty::ReadByteTime(fd);
    const auto deadline = Clock::now() + common::WriteBound(bytes.size(), byteTime.bitsPerSecond,
                                                            byteTime.bitsPerByte);
    while (put < bytes.size()) {
      const ssize_t written = ::write(fd, bytes.data() + put, bytes.size() - put);
      if (written > 0) {
        put += static_cast<std::size_t>(written);
        continue;
      }
      if (written < 0 && errno == EINTR) {
        continue;
      }
      if (written < 0 && errno != EAGAIN) {
        return LastError();
      }
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) {
        return common::Failure(Fault::kTimedOut);
      }
      pollfd writable{.fd = fd, .events = POLLOUT, .revents = 0};
      const auto waitMs = static_cast<int>(std::min<std::int64_t>(left.count(), INT_MAX));
      if (::poll(&writable, 1, waitMs) < 0 && errno != EINTR) {
        return LastError();
      }
    }
    return {};
  }

  void Close(Handle handle) override {
    const int fd = Fd(handle);
    if (fd < 0) {
      return;
    }
    std::shared_ptr<OpenPort> port;
    {
      std::lock_guard lock(mutex_);
      if (const auto kept = ports_.find(fd); kept != ports_.end()) {
        port = std::move(kept->second);
        ports_.erase(kept);
      }
    }
    // The reader ends before the fd does, so it never reads some later open's fd of that number.
    port.reset();
    // TIOCEXCL is the terminal's and would outlive this fd, keeping everyone else out.
    (void)ioctl(fd, TIOCNXCL);
    ::close(fd);
  }

 private:
  std::shared_ptr<OpenPort> Find(Handle handle) {
    std::lock_guard lock(mutex_);
    const auto kept = ports_.find(Fd(handle));
    return kept == ports_.end() ? nullptr : kept->second;
  }

  std::mutex mutex_;
  // Per open port; shared, so a call on one thread can finish with it while another closes it.
  std::map<int, std::shared_ptr<OpenPort>> ports_;
};

}  // namespace

namespace common {

Result SystemFailure(std::uint32_t code) {
  if (code == 0) {
    return {};
  }
  const int error = static_cast<int>(code);
  Fault fault = Fault::kSystem;
  switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      fault = Fault::kNoDevice;
      break;
    case EACCES:
    case EPERM:
    case EROFS:
      fault = Fault::kPermission;
      break;
    case EBUSY:
      fault = Fault::kBusy;
      break;
    case EBADF:
      fault = Fault::kBadHandle;
      break;
    // A terminal without modem lines (a pty) answers their requests with ENOTTY.
    case ENOTTY:
    case EINVAL:
    case EOPNOTSUPP:
      fault = Fault::kUnsupported;
      break;
    // What a hung-up terminal answers: its far end closed or its adapter pulled out.
    case EIO:
    case EPIPE:
      fault = Fault::kGone;
      break;
    case ETIMEDOUT:
      fault = Fault::kTimedOut;
      break;
    default:
      break;
  }
  return {fault, std::generic_category().message(error)};
}

}  // namespace common

SerialApi& common::LocalSerial() {
  static PosixSerial serial;
  return serial;
}

std::optional<std::string> DevicePath(std::string_view name) {
  if (!common::UsableName(name)) {
    return std::nullopt;
  }
  std::string path(name);
  if (const auto number = common::BareComNumber(name)) {
    // A device of that name in the working folder (say a link COM5 -> /dev/ttyUSB0, the way
    // DOS names are given to adapters) is what the user means; a stray file or folder that
    // happens to be called COM2 is not, and must not hide the serial device.
    std::error_code error;
    if (std::filesystem::is_character_file(std::filesystem::status(path, error))) {
      return path;
    }
    return "/dev/ttyS" + std::to_string(*number - 1);
  }
  return path;
}

std::vector<std::string> UsbSerialDevices(std::string_view directory) {
  struct Found {
    std::string_view kind;
    std::uint64_t number;
    std::string path;
  };
  std::vector<Found> found;
  std::error_code error;
  const std::filesystem::path folder(directory);
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    for (const std::string_view kind : {"ttyACM", "ttyUSB"}) {
      if (!name.starts_with(kind) || name.size() == kind.size()) {
        continue;
      }
      const char* first = name.data() + kind.size();
      const char* last = name.data() + name.size();
      std::uint64_t number = 0;
      const auto [stop, failed] = std::from_chars(first, last, number);
      if (failed == std::errc{} && stop == last) {
        found.push_back({kind, number, (folder / name).string()});
      }
    }
  }
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return std::tie(a.kind, a.number) < std::tie(b.kind, b.number);
  });
  std::vector<std::string> paths;
  for (auto& device : found) {
    paths.push_back(std::move(device.path));
  }
  return paths;
}

}  // namespace port
