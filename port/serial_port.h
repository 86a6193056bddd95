// The serial port as the program uses it: open, configure, signal lines, status, read, write,
// close.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace port {

// An fd on POSIX, a HANDLE on Win32 (whose invalid value is also -1).
using Handle = std::intptr_t;
inline constexpr Handle kInvalidHandle = -1;

// The longest port name: one less than a piece of a settings line holds after its "PORT=" key, so
// a network port's name or a /dev/serial/by-id path is saved and loaded whole, while a name that
// fills a piece (which may be the start of a longer line) is refused. A longer name is never cut
// down, since the cut name could be some other device.
inline constexpr std::size_t kMaxPortNameLength = 243;

// The platform's parity and stop-bit codes, as the drop-downs map them.
inline constexpr std::uint8_t kNoParity = 0;
inline constexpr std::uint8_t kOddParity = 1;
inline constexpr std::uint8_t kEvenParity = 2;
inline constexpr std::uint8_t kMarkParity = 3;
inline constexpr std::uint8_t kSpaceParity = 4;
inline constexpr std::uint8_t kOneStopBit = 0;
inline constexpr std::uint8_t kOneAndHalfStopBits = 1;
inline constexpr std::uint8_t kTwoStopBits = 2;

// Every setting of the port in the platform's own form (a termios2 record on Linux, a DCB on
// Win32), as GetSettings read it. Opaque to callers; `size` is 0 until GetSettings fills it.
struct PlatformSettings {
  std::array<std::uint8_t, 64> bytes{};
  std::uint8_t size = 0;
};

// The device-control block the program reads, edits and writes back.
struct DeviceControl {
  std::int32_t BaudRate = 0;
  std::uint8_t ByteSize = 0;
  std::uint8_t Parity = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
  std::uint8_t StopBits = 0;  // 0 one, 1 one and a half, 2 two
  // SetSettings writes this back with only the fields above changed, so flow control and the
  // rest stay as the port reported them.
  PlatformSettings platform;
};

struct Timeouts {
  std::uint32_t ReadIntervalTimeout = 0;
  std::uint32_t ReadTotalTimeoutMultiplier = 0;
  std::uint32_t ReadTotalTimeoutConstant = 0;
  std::uint32_t WriteTotalTimeoutMultiplier = 0;
  std::uint32_t WriteTotalTimeoutConstant = 0;
  bool operator==(const Timeouts&) const = default;
};

// The port keeps its own input queue, filled by a reader of its own as soon as bytes arrive, so
// that reception never depends on when the program polls. It holds this much, about 55 s of a
// 3 Mbaud line; what arrives beyond is dropped and reported through the error word.
inline constexpr std::size_t kInputQueueCapacity = 16 * 1024 * 1024;
// The bit GetStatus sets in its error word when input was dropped on a full queue since the last
// status call (the platform's receive-overflow code).
inline constexpr std::uint32_t kInputOverflow = 0x0001;
// The most a receive poll takes from the queue: a backlog of a fast line drains within a few
// polls, and a poll still ends in a few milliseconds so the window stays responsive.
inline constexpr std::size_t kMostReadPerPoll = 256 * 1024;

// The platform's signal-line request codes.
enum LineRequest : int { kSetRts = 3, kClearRts = 4, kSetDtr = 5, kClearDtr = 6 };

// What kind of fault a call met. Each platform turns its own error code (errno, GetLastError())
// into one of these in one place, so callers decide on the kind and never on a system's code.
enum class Fault : std::uint8_t {
  kNone,         // the call did what it says
  kNoDevice,     // nothing of that name is there: ENOENT, ENODEV, ENXIO; ERROR_FILE_NOT_FOUND
  kPermission,   // the user may not open it: EACCES, EPERM; ERROR_ACCESS_DENIED
  kBusy,         // another program holds it: EBUSY or its lock; ERROR_SHARING_VIOLATION
  kBadName,      // not a name a port can have: empty, too long, or holding a NUL
  kNotAPort,     // it opens, but it is no serial device
  kBadHandle,    // the handle is not an open port: EBADF; ERROR_INVALID_HANDLE
  kUnsupported,  // settings or a request the device does not take (a pty has no modem lines)
  kGone,         // the device went away while open: unplugged, far end closed; EIO
  kTimedOut,     // the time a call may take ran out before it was done
  kSystem,       // any other failure; the reason says which
};

// The outcome of every port call: true when it did what it says; otherwise the fault's kind and
// the reason in the system's own words ("Permission denied"), or in the port's own words for a
// fault the port finds itself ("Not a serial device"). Carried with the call's outcome rather
// than kept as a last error, because several programs and threads share the one port layer.
struct [[nodiscard]] Result {
  Fault fault = Fault::kNone;
  std::string reason;

  explicit operator bool() const { return fault == Fault::kNone; }
};

// The operations the program needs. An interface so that a test can wrap the real port with a
// recorder. Every operation fails cleanly on kInvalidHandle (with kBadHandle once its other
// arguments pass), because after a failed open the program goes on through the whole open
// sequence with it.
class SerialApi {
 public:
  virtual ~SerialApi() = default;

  // Opens an existing serial device for reading and writing, exclusively, and sets `handle` to it
  // (to kInvalidHandle on failure). The name is resolved by DevicePath. Fails with kBadName when
  // the name resolves to nothing, kNoDevice when nothing of that name is there, kPermission when
  // the user may not open it, kBusy when someone else holds it, kNotAPort when it is no terminal.
  virtual Result Open(std::string_view name, Handle& handle) = 0;
  // Asks for input and output queues of the given sizes. POSIX queues are the driver's and fixed,
  // so there it only checks that the handle is an open port.
  virtual Result SetQueueSizes(Handle handle, std::uint32_t in, std::uint32_t out) = 0;
  // Reads the port's settings: the four fields and the platform record behind them.
  virtual Result GetSettings(Handle handle, DeviceControl& control) = 0;
  // Applies BaudRate, ByteSize, Parity and StopBits on top of control.platform (or, when that is
  // empty, on top of the port's current settings), in raw binary mode. Fails with kUnsupported,
  // changing nothing, when BaudRate is not positive, ByteSize is not 8, Parity is not 0..4 or
  // StopBits is not 0 or 2: one and a half stop bits exist only with 5 data bits. Also fails
  // with kUnsupported when the driver does not take the settings as asked.
  virtual Result SetSettings(Handle handle, const DeviceControl& control) = 0;
  // Reads the time-outs last set. They are only kept: the port's reader and its bounded writes
  // own the device's time-outs (on Win32 all zero would make a read wait for a full buffer).
  virtual Result GetTimeouts(Handle handle, Timeouts& timeouts) = 0;
  // Sets the time-outs GetTimeouts reports; Write bounds itself whatever they say.
  virtual Result SetTimeouts(Handle handle, const Timeouts& timeouts) = 0;
  // Sets or clears RTS or DTR (a LineRequest). Fails with kUnsupported for another request or on
  // a device without modem lines (a pseudo-terminal); callers may ignore the result.
  virtual Result RequestLine(Handle handle, int request) = 0;
  // Reports the error word (kInputOverflow when input was lost since the last call, on POSIX
  // the only bit; on Win32 beside the driver's line-error bits) and the number of bytes waiting to
  // be read in the port's queue. Fails with kBadHandle for an invalid handle and kGone when the
  // device is gone (unplugged, far end closed).
  virtual Result GetStatus(Handle handle, std::uint32_t& errors, std::uint32_t& queuedInput) = 0;
  // Reads up to buffer.size() bytes from the port's queue, never waiting, and sets `got` to the
  // number read (0 on failure). Fails when the handle is invalid, or with kGone when the device
  // is gone and nothing is left queued.
  virtual Result Read(Handle handle, std::span<std::uint8_t> buffer, std::size_t& got) = 0;
  // Writes the bytes, giving up after max(500 ms, twice their time on the line at the current
  // settings) so that a peer that stops taking data cannot hold the program. Sets `put` to the
  // number of bytes the port took, also on failure; fails with kTimedOut when time ran out
  // before it took them all, or with the system's fault when a write failed.
  virtual Result Write(Handle handle, std::span<const std::uint8_t> bytes, std::size_t& put) = 0;
  // Ends the port's reader, drops what it queued, and releases the port and its exclusive hold.
  // Does nothing for kInvalidHandle. No result: nothing a caller could do about a failed release.
  virtual void Close(Handle handle) = 0;
};

// How long a write of `count` bytes at these settings may take before it gives up: max(500 ms,
// twice their time on the line, with the start, parity and stop bits). Write bounds each call
// this way; a caller whose one message takes several writes bounds the whole message with it.
// A rate that is not positive gives the 500 ms floor.
std::chrono::milliseconds WriteBound(const DeviceControl& control, std::size_t count);

// The platform's implementation; a name "rfc2217://HOST:PORT" or "socket://HOST:PORT" opens a
// network port instead (RFC 2217 Com Port Control, or raw TCP that takes the settings without
// sending them and has no modem lines), used through the same calls. It is safe to use from several
// threads and by several programs in one process; it keeps only per-handle state. A port's reader
// is a thread of the process that opened it, so a child made by fork() cannot use its parent's open
// ports.
SerialApi& SystemSerial();

// The device path Open uses for a port name. A name passes as it stands, except a bare "COMn"
// (n from 1, no leading zero, any letter case): on POSIX, unless it names a character device
// (a link to an adapter, say), it means /dev/ttyS(n-1), whatever plain file or folder of that
// name the working folder holds; on Win32 it gets the "\\.\" device prefix, without which COM10 and
// up cannot be opened. No value for an empty name, one longer than kMaxPortNameLength, or one
// holding a NUL.
std::optional<std::string> DevicePath(std::string_view name);

// The USB serial adapters present: on POSIX the entries ttyUSB<n> and ttyACM<n> of `directory`,
// as paths, sorted by kind and then by number (ttyUSB2 before ttyUSB10). Empty on Win32 and when
// the directory cannot be read.
std::vector<std::string> UsbSerialDevices(std::string_view directory = "/dev");

}  // namespace port
