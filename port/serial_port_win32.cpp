// The serial port on Win32: an overlapped device handle, a reader thread of its own that drains
// the device into a deep queue, and writes bounded in time.
#include "port/serial_port.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "port/common.h"
#include "port/input_queue.h"

namespace port {
namespace {

static_assert(sizeof(DCB) <= sizeof(PlatformSettings::bytes));

// A read with nothing to take waits this long before it ends empty, so a reader on a device that
// went away without failing its reads still finds out. Bytes end the wait at once.
constexpr DWORD kReadWaitMs = 1000;
// While bytes keep coming, the reader lets them gather this long between its reads: each read
// costs the same few system calls whatever it brings (under Wine a trip to its server each), and
// a line feeding small writes would otherwise wake the reader for every one. The driver's queue
// holds far more than arrives meanwhile at any rate the window offers.
constexpr DWORD kGatherMs = 5;
// How long a call that finds the device gone waits for the reader to see it too: the reader
// notices at its next read, which ends within kReadWaitMs.
constexpr std::chrono::milliseconds kReaderSettles{2 * kReadWaitMs};
// The reader's largest read: the driver's queue rarely holds more.
constexpr std::size_t kReaderChunk = 64 * 1024;
// How long past its own bound a write may take before it is cancelled: the driver's write
// time-out ends it first, this only keeps a driver that ignores time-outs from holding the caller.
constexpr DWORD kWriteGraceMs = 2000;

HANDLE Native(Handle handle) {
  return reinterpret_cast<HANDLE>(handle);
}

double BitsPerByte(const DCB& dcb) {
  const double stop = dcb.StopBits == ONESTOPBIT ? 1.0 : dcb.StopBits == ONE5STOPBITS ? 1.5 : 2.0;
  return 1.0 + dcb.ByteSize + (dcb.Parity != NOPARITY ? 1.0 : 0.0) + stop;
}

// The failure GetLastError() describes now, for the call that just failed.
Result LastError() {
  return common::SystemFailure(GetLastError());
}

Result Check(BOOL done) {
  return done != 0 ? Result{} : LastError();
}

// The device's own time-outs, which the port owns. A read waits until it has its count or
// kReadWaitMs have passed with nothing more, so the reader asks for one byte to sleep until input
// comes, then for as many as the driver says it holds, which it returns at once. A write gives up
// after `writeMs`, so a peer holding off flow control cannot hold it.
//
// Why one byte and then the rest, rather than a read that returns at the first byte with all
// the driver holds (ReadIntervalTimeout and ReadTotalTimeoutMultiplier MAXDWORD): Wine 8 never
// completes an overlapped read with those time-outs, ends a synchronous one only when its
// constant has passed whatever came meanwhile, and aborts an overlapped WaitCommEvent within
// milliseconds while nothing is queued. A one-byte read it completes as the byte comes, on an
// overlapped handle too, which keeps the program's own calls on the port free of the reader's
// wait.
COMMTIMEOUTS DeviceTimeouts(DWORD writeMs) {
  return {.ReadIntervalTimeout = 0,
          .ReadTotalTimeoutMultiplier = 0,
          .ReadTotalTimeoutConstant = kReadWaitMs,
          .WriteTotalTimeoutMultiplier = 0,
          .WriteTotalTimeoutConstant = writeMs};
}

// An event a thread waits on; closed with its owner.
class Event {
 public:
  explicit Event(bool manualReset) : handle_(CreateEventW(nullptr, manualReset, FALSE, nullptr)) {}
  ~Event() {
    if (handle_ != nullptr) {
      CloseHandle(handle_);
    }
  }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// One open port: its queue and the reader that fills it. The handle is overlapped, so the
// reader's pending read never holds up the program's own calls on it (a synchronous handle
// would serialise them behind the read). The reader starts with the open and ends with the
// close.
class OpenPort {
 public:
  explicit OpenPort(HANDLE port) : port_(port), stop_(true), readDone_(true) {
    if (stop_.get() != nullptr && readDone_.get() != nullptr) {
      reader_ = std::thread([this] { Drain(); });
    } else {
      queue_.MarkGone();  // no way to stop a reader: better no port than a stuck close
    }
  }
  ~OpenPort() {
    if (reader_.joinable()) {
      SetEvent(stop_.get());
      reader_.join();
    }
  }
  OpenPort(const OpenPort&) = delete;
  OpenPort& operator=(const OpenPort&) = delete;

  InputQueue& Queue() { return queue_; }
  Timeouts timeouts;
  // The write time-out last given to the device, so a run of writes of one size sets it once.
  std::mutex writeMutex;
  DWORD deviceWriteMs = 0;

 private:
  // How one read ended: with what came (possibly nothing, when the driver's wait ran out), cut
  // short by the close, or failed.
  enum class ReadEnd { kDone, kClosing, kFailed };

  // Sleeps in the driver until a byte comes, then takes what comes after it, until the port is
  // closed or the device goes. A read that fails, or that ends empty while the driver can no
  // longer say how the port stands, is an unplug.
  void Drain() {
    std::vector<std::uint8_t> chunk(kReaderChunk);
    for (;;) {
      DWORD got = 0;
      DWORD error = 0;
      const ReadEnd end = ReadSome(std::span(chunk.data(), 1), got, error);
      if (end == ReadEnd::kDone && got > 0) {
        if (!TakeWhileFlowing(chunk, got)) {
          return;
        }
        continue;
      }
      if (got > 0) {
        queue_.Append(std::span(chunk.data(), got));
      }
      if (end == ReadEnd::kClosing) {
        return;
      }
      if (end == ReadEnd::kFailed ? !Recovered(error) : !Alive()) {
        queue_.MarkGone();
        return;
      }
    }
  }

  // Queues the `have` bytes at the start of `chunk` with all the driver holds behind them, and
  // again every kGatherMs for as long as more comes. False when the reader is to end: the port
  // is closing, or the device is gone (the queue then says so).
  bool TakeWhileFlowing(std::vector<std::uint8_t>& chunk, DWORD have) {
    for (;;) {
      DWORD errors = 0;
      COMSTAT status{};
      const bool known = ClearCommError(port_, &errors, &status) != 0;
      DWORD more = 0;
      DWORD error = 0;
      ReadEnd end = ReadEnd::kDone;
      if (known && status.cbInQue > 0) {
        // As many as the driver holds: such a read returns at once.
        const auto held = std::min<std::size_t>(status.cbInQue, chunk.size() - have);
        end = ReadSome(std::span(chunk.data() + have, held), more, error);
      }
      if (have + more > 0) {
        queue_.Append(std::span(chunk.data(), have + more));
      }
      have = 0;
      if (end == ReadEnd::kClosing) {
        return false;
      }
      if (!known || (end == ReadEnd::kFailed && !Recovered(error))) {
        queue_.MarkGone();
        return false;
      }
      if (end == ReadEnd::kFailed || more == 0) {
        return true;  // the line went quiet: wait in the driver again
      }
      if (WaitForSingleObject(stop_.get(), kGatherMs) != WAIT_TIMEOUT) {
        return false;
      }
    }
  }

  // One overlapped read into `into`; `got` counts what came, however it ended, and `error` says
  // why it failed.
  ReadEnd ReadSome(std::span<std::uint8_t> into, DWORD& got, DWORD& error) {
    got = 0;
    OVERLAPPED pending{};
    pending.hEvent = readDone_.get();
    if (ReadFile(port_, into.data(), static_cast<DWORD>(into.size()), nullptr, &pending) == 0 &&
        (error = GetLastError()) != ERROR_IO_PENDING) {
      return ReadEnd::kFailed;
    }
    const HANDLE events[2] = {stop_.get(), readDone_.get()};
    if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) {
      // Closing (or the wait itself failed): take back the read, keep what it brought.
      CancelIoEx(port_, &pending);
      (void)GetOverlappedResult(port_, &pending, &got, TRUE);
      return ReadEnd::kClosing;
    }
    if (GetOverlappedResult(port_, &pending, &got, FALSE) != 0) {
      return ReadEnd::kDone;
    }
    // Windows ends a read whose wait ran out as a success, Wine as timed out: the same end.
    error = GetLastError();
    return error == ERROR_TIMEOUT || error == ERROR_SEM_TIMEOUT ? ReadEnd::kDone : ReadEnd::kFailed;
  }

  bool Alive() {
    DWORD errors = 0;
    COMSTAT status{};
    return ClearCommError(port_, &errors, &status) != 0;
  }

  // A read failed with `error`: a driver that aborts reads on a line error (fAbortOnError) lets
  // them go on once ClearCommError has taken the error; anything else means the device is gone.
  bool Recovered(DWORD error) {
    return error == ERROR_OPERATION_ABORTED &&
           WaitForSingleObject(stop_.get(), 0) != WAIT_OBJECT_0 && Alive();
  }

  HANDLE port_;
  Event stop_;
  Event readDone_;
  InputQueue queue_{kInputQueueCapacity};
  std::thread reader_;
};

class Win32Serial final : public SerialApi {
 public:
  Result Open(std::string_view name, Handle& handle) override {
    handle = kInvalidHandle;
    const auto path = DevicePath(name);
    if (!path) {
      return common::Failure(Fault::kBadName);
    }
    // No sharing: the port is held exclusively, as the system holds every COM port anyway.
    HANDLE port = CreateFileA(path->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
      return LastError();
    }
    // A path may name an ordinary file or another device (NUL, CON), which would open but is no
    // port: only a port has a device-control block.
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    if (GetFileType(port) != FILE_TYPE_CHAR || GetCommState(port, &dcb) == 0) {
      CloseHandle(port);
      return common::Failure(Fault::kNotAPort);
    }
    COMMTIMEOUTS own = DeviceTimeouts(0);
    if (SetCommTimeouts(port, &own) == 0) {
      const Result failed = LastError();
      CloseHandle(port);
      return failed;
    }
    auto opened = std::make_shared<OpenPort>(port);
    handle = reinterpret_cast<Handle>(port);
    std::lock_guard lock(mutex_);
    ports_[handle] = std::move(opened);
    return {};
  }

  Result SetQueueSizes(Handle handle, std::uint32_t in, std::uint32_t out) override {
    if (!Find(handle)) {
      return BadHandle();
    }
    return Check(SetupComm(Native(handle), in, out));
  }

  Result GetSettings(Handle handle, DeviceControl& control) override {
    if (!Find(handle)) {
      return BadHandle();
    }
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    if (GetCommState(Native(handle), &dcb) == 0) {
      return LastError();
    }
    control.BaudRate = static_cast<std::int32_t>(std::min<DWORD>(dcb.BaudRate, INT_MAX));
    control.ByteSize = dcb.ByteSize;
    control.Parity = dcb.Parity;
    control.StopBits = dcb.StopBits;
    std::memcpy(control.platform.bytes.data(), &dcb, sizeof(dcb));
    control.platform.size = sizeof(dcb);
    return {};
  }

  Result SetSettings(Handle handle, const DeviceControl& control) override {
    if (!common::Supported(control)) {
      return common::Failure(Fault::kUnsupported);
    }
    if (!Find(handle)) {
      return BadHandle();
    }
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    if (control.platform.size == sizeof(dcb)) {
      std::memcpy(&dcb, control.platform.bytes.data(), sizeof(dcb));
    } else if (GetCommState(Native(handle), &dcb) == 0) {
      return LastError();
    }
    dcb.DCBlength = sizeof(dcb);
    dcb.BaudRate = static_cast<DWORD>(control.BaudRate);
    dcb.ByteSize = control.ByteSize;
    dcb.Parity = control.Parity;
    dcb.StopBits = control.StopBits;
    // Raw binary mode, as on POSIX: every byte value passes (no XON/XOFF taken out of the data
    // or holding up a write) and a parity error does not replace or drop the byte. Hardware flow
    // control stays as the port reported it.
    dcb.fBinary = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fParity = control.Parity != kNoParity ? TRUE : FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    if (SetCommState(Native(handle), &dcb) == 0) {
      return LastError();
    }
    // A driver may take a rate it cannot make and keep another (Wine on a pseudo-terminal keeps
    // 38400 for 14400): what the line runs at is read back, as on POSIX. Parity is left out of
    // the check: a pseudo-terminal under Wine reads back without it, its driver clearing the
    // enable bit, while the odd and stick bits show what was set.
    DCB kept{};
    kept.DCBlength = sizeof(kept);
    if (GetCommState(Native(handle), &kept) == 0) {
      return LastError();
    }
    if (kept.BaudRate != dcb.BaudRate || kept.ByteSize != dcb.ByteSize ||
        kept.StopBits != dcb.StopBits) {
      return common::Failure(Fault::kUnsupported);
    }
    return {};
  }

  Result GetTimeouts(Handle handle, Timeouts& timeouts) override {
    const auto port = Find(handle);
    if (!port) {
      return BadHandle();
    }
    std::lock_guard lock(mutex_);
    timeouts = port->timeouts;
    return {};
  }

  Result SetTimeouts(Handle handle, const Timeouts& timeouts) override {
    const auto port = Find(handle);
    if (!port) {
      return BadHandle();
    }
    std::lock_guard lock(mutex_);
    port->timeouts = timeouts;
    return {};
  }

  Result RequestLine(Handle handle, int request) override {
    switch (request) {
      case kSetRts:
      case kClearRts:
      case kSetDtr:
      case kClearDtr:
        if (!Find(handle)) {
          return BadHandle();
        }
        return Check(EscapeCommFunction(Native(handle), static_cast<DWORD>(request)));
      default:
        return common::Failure(Fault::kUnsupported);
    }
  }

  Result GetStatus(Handle handle, std::uint32_t& errors, std::uint32_t& queuedInput) override {
    const auto port = Find(handle);
    if (!port) {
      return BadHandle();
    }
    InputQueue& queue = port->Queue();
    // The driver's word still tells of line errors (framing, parity, its own overruns), and the
    // call fails once the device is gone, which the reader may not have seen yet: it may still
    // hold the last bytes it read. Its count is what the reader has yet to take, so the queue's
    // count is the one reported.
    DWORD driverErrors = 0;
    COMSTAT status{};
    if (!queue.Gone() && ClearCommError(Native(handle), &driverErrors, &status) == 0) {
      const Result failed = LastError();
      if (!queue.AwaitGone(kReaderSettles) && queue.Size() == 0) {
        return failed;
      }
      driverErrors = 0;
    }
    const InputQueue::Status queued = queue.TakeStatus();
    if (queued.drainedAndGone) {
      return common::Failure(Fault::kGone);
    }
    errors = driverErrors | (queued.overflowed ? kInputOverflow : 0);
    queuedInput = queued.waiting;
    return {};
  }

  Result Read(Handle handle, std::span<std::uint8_t> buffer, std::size_t& got) override {
    got = 0;
    const auto port = Find(handle);
    if (!port) {
      return BadHandle();
    }
    InputQueue& queue = port->Queue();
    std::size_t taken = queue.Take(buffer);
    if (taken == 0 && !queue.Gone()) {
      DWORD driverErrors = 0;
      COMSTAT status{};
      if (ClearCommError(Native(handle), &driverErrors, &status) == 0) {
        // Gone, but the reader may still be queuing the last bytes it read.
        const Result failed = LastError();
        (void)queue.AwaitGone(kReaderSettles);
        taken = queue.Take(buffer);
        if (taken == 0) {
          return failed;
        }
      }
    }
    // Nothing queued from a device that is gone is a failure, not an empty read.
    if (taken == 0 && queue.Gone()) {
      return common::Failure(Fault::kGone);
    }
    got = taken;
    return {};
  }

  Result Write(Handle handle, std::span<const std::uint8_t> bytes, std::size_t& put) override {
    put = 0;
    const auto port = Find(handle);
    if (!port) {
      return BadHandle();
    }
    HANDLE native = Native(handle);
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    if (GetCommState(native, &dcb) == 0) {
      return LastError();
    }
    if (bytes.empty()) {
      return {};
    }
    const auto count = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), MAXDWORD));
    const auto bound = static_cast<DWORD>(std::min<std::int64_t>(
        common::WriteBound(count, dcb.BaudRate, BitsPerByte(dcb)).count(), MAXDWORD / 2));
    // One write at a time per port: the device's write time-out is one value for all of them.
    std::lock_guard writing(port->writeMutex);
    if (port->deviceWriteMs != bound) {
      COMMTIMEOUTS own = DeviceTimeouts(bound);
      if (SetCommTimeouts(native, &own) == 0) {
        return LastError();
      }
      port->deviceWriteMs = bound;
    }
    Event done(true);
    if (done.get() == nullptr) {
      return LastError();
    }
    OVERLAPPED pending{};
    pending.hEvent = done.get();
    DWORD written = 0;
    Result result;
    if (WriteFile(native, bytes.data(), count, nullptr, &pending) == 0 &&
        GetLastError() != ERROR_IO_PENDING) {
      return LastError();
    }
    if (WaitForSingleObject(done.get(), bound + kWriteGraceMs) != WAIT_OBJECT_0) {
      CancelIoEx(native, &pending);
    }
    if (GetOverlappedResult(native, &pending, &written, TRUE) == 0) {
      result = GetLastError() == ERROR_OPERATION_ABORTED ? common::Failure(Fault::kTimedOut)
                                                         : LastError();
    } else if (written < bytes.size()) {
      result = common::Failure(Fault::kTimedOut);
    }
    put = written;
    return result;
  }

  void Close(Handle handle) override {
    std::shared_ptr<OpenPort> port;
    {
      std::lock_guard lock(mutex_);
      if (const auto kept = ports_.find(handle); kept != ports_.end()) {
        port = std::move(kept->second);
        ports_.erase(kept);
      }
    }
    if (!port) {
      return;  // not a port this layer opened: some other handle of the process stays untouched
    }
    // The reader ends before the handle does, so it never reads some later open's handle.
    port.reset();
    CloseHandle(Native(handle));
  }

 private:
  static Result BadHandle() { return common::SystemFailure(ERROR_INVALID_HANDLE); }

  std::shared_ptr<OpenPort> Find(Handle handle) {
    std::lock_guard lock(mutex_);
    const auto kept = ports_.find(handle);
    return kept == ports_.end() ? nullptr : kept->second;
  }

  std::mutex mutex_;
  // Per open port; shared, so a call on one thread can finish with it while another closes it.
  std::map<Handle, std::shared_ptr<OpenPort>> ports_;
};

}  // namespace

namespace common {

Result SystemFailure(std::uint32_t code) {
  if (code == ERROR_SUCCESS) {
    return {};
  }
  Fault fault = Fault::kSystem;
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEV_NOT_EXIST:
      fault = Fault::kNoDevice;
      break;
    // Windows also answers this for a port another program holds; its words then mislead
    // alike, so the kind follows the words.
    case ERROR_ACCESS_DENIED:
      fault = Fault::kPermission;
      break;
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
      fault = Fault::kBusy;
      break;
    case ERROR_INVALID_HANDLE:
      fault = Fault::kBadHandle;
      break;
    case ERROR_INVALID_FUNCTION:
    case ERROR_INVALID_PARAMETER:
    case ERROR_NOT_SUPPORTED:
      fault = Fault::kUnsupported;
      break;
    // What a USB adapter's driver answers once it is pulled out, and what Wine answers for a
    // terminal whose far end has gone.
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_OPERATION_ABORTED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_IO_DEVICE:
    case ERROR_NOT_READY:
    case ERROR_HANDLE_EOF:
    case ERROR_BROKEN_PIPE:
      fault = Fault::kGone;
      break;
    case ERROR_SEM_TIMEOUT:
    case ERROR_TIMEOUT:
      fault = Fault::kTimedOut;
      break;
    default:
      break;
  }
  // English words, as the port's own reasons are; the user's language where English is absent.
  char* text = nullptr;
  const auto format = [&text, code](DWORD language) {
    return FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, language, reinterpret_cast<char*>(&text), 0, nullptr);
  };
  if (format(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)) == 0) {
    (void)format(0);
  }
  std::string reason = text != nullptr ? std::string(text) : "System error " + std::to_string(code);
  LocalFree(text);
  // The system's text ends in a full stop and a line break, which would end the caller's line.
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                             reason.back() == ' ' || reason.back() == '.')) {
    reason.pop_back();
  }
  return {fault, std::move(reason)};
}

}  // namespace common

SerialApi& common::LocalSerial() {
  static Win32Serial serial;
  return serial;
}

std::optional<std::string> DevicePath(std::string_view name) {
  if (!common::UsableName(name)) {
    return std::nullopt;
  }
  if (common::BareComNumber(name)) {
    return "\\\\.\\" + std::string(name);
  }
  return std::string(name);
}

std::vector<std::string> UsbSerialDevices(std::string_view) {
  return {};
}

}  // namespace port
