// The port-name rules, the settings a port takes, the write bound and the port's words for its
// faults, for both platforms.
#include "port/common.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace port::common {

// The length is counted in bytes, not characters.
bool UsableName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxPortNameLength &&
         name.find('\0') == std::string_view::npos;
}

// Matches "com" in any case followed by a decimal number without a leading zero. "COM12" gives 12,
// while "com", "com0", "com01" and "com3a" give no value.
std::optional<std::uint64_t> BareComNumber(std::string_view name) {
  constexpr std::string_view kPrefix = "com";
  if (name.size() <= kPrefix.size()) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < kPrefix.size(); ++i) {
    if ((name[i] | 0x20) != kPrefix[i]) {
      return std::nullopt;
    }
  }
  const std::string_view digits = name.substr(kPrefix.size());
  // The size test above guarantees at least one character here.
  if (digits.front() < '1' || digits.front() > '9') {
    return std::nullopt;
  }
  std::uint64_t number = 0;
  // A number too large for 64 bits fails here and gives no value.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc{} || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return number;
}

// Only 8 data bits are accepted. One and a half stop bits are rejected.
bool Supported(const DeviceControl& control) {
  return control.BaudRate > 0 && control.ByteSize == 8 && control.Parity <= kSpaceParity &&
         (control.StopBits == kOneStopBit || control.StopBits == kTwoStopBits);
}

// The bound is twice the time the line needs to send count bytes, at least 500 ms and at most a
// day. For example, 1000 bytes at 9600 bit/s with 10 bits a byte give 1041.67 ms; doubled and
// rounded up, that is 2084 ms.
std::chrono::milliseconds WriteBound(std::size_t count, std::uint32_t bitsPerSecond,
                                     double bitsPerByte) {
  constexpr std::chrono::milliseconds kFloor{500};
  // A day: beyond any real write, and far from overflowing the count of milliseconds.
  constexpr double kCeilingMs = 24.0 * 3600 * 1000;
  if (bitsPerSecond == 0) {
    return kFloor;
  }
  const double lineMs = 1000.0 * static_cast<double>(count) * bitsPerByte / bitsPerSecond;
  // Capping before the cast keeps a huge count from overflowing the integer.
  const auto bound = static_cast<std::int64_t>(std::ceil(std::min(2 * lineMs, kCeilingMs)));
  return std::max(kFloor, std::chrono::milliseconds{bound});
}

// kSystem, and any value not listed in the switch, falls through to "System error". kNone gives an
// empty Result.
Result Failure(Fault fault) {
  // Worded and capitalised as the system words its reasons, so a line reads the same either way.
  switch (fault) {
    case Fault::kNone:
      return {};
    case Fault::kNoDevice:
      return {fault, "No such device"};
    case Fault::kPermission:
      return {fault, "Permission denied"};
    case Fault::kBusy:
      return {fault, "In use by another program"};
    case Fault::kBadName:
      return {fault, "Not a port name (empty, longer than " + std::to_string(kMaxPortNameLength) +
                         " characters, or holding a NUL)"};
    case Fault::kNotAPort:
      return {fault, "Not a serial device"};
    case Fault::kBadHandle:
      return {fault, "Not an open port"};
    case Fault::kUnsupported:
      return {fault, "Not supported by the device"};
    case Fault::kGone:
      return {fault, "The device hung up"};
    case Fault::kTimedOut:
      return {fault, "Timed out"};
    case Fault::kSystem:
      break;
  }
  return {Fault::kSystem, "System error"};
}

}  // namespace port::common

namespace port {

std::chrono::milliseconds WriteBound(const DeviceControl& control, std::size_t count) {
  const double stopBits = control.StopBits == kTwoStopBits          ? 2.0
                          : control.StopBits == kOneAndHalfStopBits ? 1.5
                                                                    : 1.0;
  // A start bit, the data bits, one parity bit unless there is no parity, and the stop bits. For
  // example, 8N1 gives 10 and 8E2 gives 12.
  const double bitsPerByte =
      1 + control.ByteSize + (control.Parity != kNoParity ? 1 : 0) + stopBits;
  // A rate of zero or below selects the 500 ms floor.
  const auto rate = control.BaudRate > 0 ? static_cast<std::uint32_t>(control.BaudRate) : 0;
  return common::WriteBound(count, rate, bitsPerByte);
}

}  // namespace port
