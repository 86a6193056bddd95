// The network port (internal): a serial port reached over TCP, by RFC 2217 or as a raw socket,
// behind the same SerialApi as a local port.
#pragma once

#include <chrono>

#include "port/serial_port.h"

namespace port::network {

// The whole open, from resolving the host to the server taking Com Port Control, ends within
// this: long enough for a server across a slow link, short enough that the window's user waits
// no longer than for a local port's failure that needs a retry. A refused address fails at once.
inline constexpr std::chrono::seconds kOpenBound{5};
// How long SetSettings and GetSettings wait for the server's answers to the four line settings.
inline constexpr std::chrono::milliseconds kSettingsWait{2000};
// How long a DTR or RTS request waits for its answer. Some servers never answer one (ser2net on
// a device without modem lines), and the window makes the requests at every open and every click,
// so the wait is short: a request unanswered in time fails with kTimedOut, which callers ignore as
// they ignore a local port's failed line request.
inline constexpr std::chrono::milliseconds kLineWait{300};

// The network port implementation. Its handles are its sockets' own values, so they never equal a
// local port's open handle.
SerialApi& Serial();
// True while `handle` is one of the network port's open connections.
bool Owns(Handle handle);

}  // namespace port::network
