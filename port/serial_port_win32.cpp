// The serial port on Win32: the communications functions on a device handle.
#include "port/serial_port.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "port/common.h"

namespace port {
namespace {

static_assert(sizeof(DCB) <= sizeof(PlatformSettings::bytes));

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

class Win32Serial final : public SerialApi {
 public:
  Result Open(std::string_view name, Handle& handle) override {
    handle = kInvalidHandle;
    const auto path = DevicePath(name);
    if (!path) {
      return common::Failure(Fault::kBadName);
    }
    HANDLE port = CreateFileA(path->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
      return LastError();
    }
    // A path may name an ordinary file, which would open but is no port.
    if (GetFileType(port) != FILE_TYPE_CHAR) {
      CloseHandle(port);
      return common::Failure(Fault::kNotAPort);
    }
    handle = reinterpret_cast<Handle>(port);
    return {};
  }

  Result SetQueueSizes(Handle handle, std::uint32_t in, std::uint32_t out) override {
    return Check(SetupComm(Native(handle), in, out));
  }

  Result GetSettings(Handle handle, DeviceControl& control) override {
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
    return Check(SetCommState(Native(handle), &dcb));
  }

  Result GetTimeouts(Handle handle, Timeouts& timeouts) override {
    COMMTIMEOUTS native{};
    if (GetCommTimeouts(Native(handle), &native) == 0) {
      return LastError();
    }
    timeouts = {.ReadIntervalTimeout = native.ReadIntervalTimeout,
                .ReadTotalTimeoutMultiplier = native.ReadTotalTimeoutMultiplier,
                .ReadTotalTimeoutConstant = native.ReadTotalTimeoutConstant,
                .WriteTotalTimeoutMultiplier = native.WriteTotalTimeoutMultiplier,
                .WriteTotalTimeoutConstant = native.WriteTotalTimeoutConstant};
    return {};
  }

  Result SetTimeouts(Handle handle, const Timeouts& timeouts) override {
    COMMTIMEOUTS native{.ReadIntervalTimeout = timeouts.ReadIntervalTimeout,
                        .ReadTotalTimeoutMultiplier = timeouts.ReadTotalTimeoutMultiplier,
                        .ReadTotalTimeoutConstant = timeouts.ReadTotalTimeoutConstant,
                        .WriteTotalTimeoutMultiplier = timeouts.WriteTotalTimeoutMultiplier,
                        .WriteTotalTimeoutConstant = timeouts.WriteTotalTimeoutConstant};
    return Check(SetCommTimeouts(Native(handle), &native));
  }

  Result RequestLine(Handle handle, int request) override {
    switch (request) {
      case kSetRts:
      case kClearRts:
      case kSetDtr:
      case kClearDtr:
        return Check(EscapeCommFunction(Native(handle), static_cast<DWORD>(request)));
      default:
        return common::Failure(Fault::kUnsupported);
    }
  }

  Result GetStatus(Handle handle, std::uint32_t& errors, std::uint32_t& queuedInput) override {
    DWORD error = 0;
    COMSTAT status{};
    if (ClearCommError(Native(handle), &error, &status) == 0) {
      return LastError();
    }
    errors = error;
    queuedInput = status.cbInQue;
    return {};
  }

  Result Read(Handle handle, std::span<std::uint8_t> buffer, std::size_t& got) override {
    got = 0;
    DWORD taken = 0;
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), MAXDWORD));
    if (ReadFile(Native(handle), buffer.data(), wanted, &taken, nullptr) == 0) {
      return LastError();
    }
    got = taken;
    return {};
  }

  // The program sets every time-out to 0, which lets a write wait without end for a peer that
  // holds off flow control; so each write runs under its own bound, and the time-outs the caller
  // set are put back afterwards for GetTimeouts to report.
  Result Write(Handle handle, std::span<const std::uint8_t> bytes, std::size_t& put) override {
    put = 0;
    HANDLE port = Native(handle);
    COMMTIMEOUTS set{};
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    if (GetCommTimeouts(port, &set) == 0 || GetCommState(port, &dcb) == 0) {
      return LastError();
    }
    const auto count = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), MAXDWORD));
    const auto bound = common::WriteBound(count, dcb.BaudRate, BitsPerByte(dcb));
    COMMTIMEOUTS bounded = set;
    bounded.WriteTotalTimeoutMultiplier = 0;
    bounded.WriteTotalTimeoutConstant =
        static_cast<DWORD>(std::min<std::int64_t>(bound.count(), MAXDWORD - 1));
    if (SetCommTimeouts(port, &bounded) == 0) {
      return LastError();
    }
    DWORD written = 0;
    const BOOL done = WriteFile(port, bytes.data(), count, &written, nullptr);
    // Taken before the time-outs are put back, which would overwrite it.
    const Result result = done == 0                ? LastError()
                          : written < bytes.size() ? common::Failure(Fault::kTimedOut)
                                                   : Result{};
    (void)SetCommTimeouts(port, &set);
    put = written;
    return result;
  }

  void Close(Handle handle) override {
    if (handle != kInvalidHandle) {
      CloseHandle(Native(handle));
    }
  }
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
    // What a USB adapter's driver answers once it is pulled out.
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_OPERATION_ABORTED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
      fault = Fault::kGone;
      break;
    case ERROR_SEM_TIMEOUT:
    case ERROR_TIMEOUT:
      fault = Fault::kTimedOut;
      break;
    default:
      break;
  }
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string reason = length > 0 && text != nullptr ? std::string(text, length)
                                                     : "System error " + std::to_string(code);
  LocalFree(text);
  // The system's text ends in a full stop and a line break, which would end the caller's line.
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                             reason.back() == ' ' || reason.back() == '.')) {
    reason.pop_back();
  }
  return {fault, std::move(reason)};
}

}  // namespace common

SerialApi& SystemSerial() {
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
