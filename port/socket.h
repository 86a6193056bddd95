// A connected TCP socket for the network port: one header, a POSIX source and a Winsock source.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "port/serial_port.h"

namespace port::net {

using Clock = std::chrono::steady_clock;

// One connection, closed with the object. Send is called by one thread at a time; Receive by the
// reader alone; Wake from any thread.
class Socket {
 public:
  virtual ~Socket() = default;

  // A value unique among the process's open handles and sockets while this one is open: the
  // port's handle for it.
  virtual Handle Id() const = 0;
  // Sends the bytes, waiting while the connection takes none until `deadline`. Sets `sent` to the
  // count that went, also on failure; kTimedOut when time ran out first, kGone when the peer
  // closed or reset the connection.
  virtual Result Send(std::span<const std::uint8_t> bytes, Clock::time_point deadline,
                      std::size_t& sent) = 0;
  // Waits until bytes arrive, the peer closes, or Wake is called, then reads what is there into
  // `buffer`. Sets `got` to the count read: 0 with success means woken. kGone when the peer
  // closed or the connection failed.
  virtual Result Receive(std::span<std::uint8_t> buffer, std::size_t& got) = 0;
  // Ends a Receive wait now and every later one at once.
  virtual void Wake() = 0;
};

// Resolves `host` (an IPv4 or IPv6 address or a host name) and connects to `service` there,
// trying each address until one answers or `deadline` passes; the name's lookup counts against
// the same deadline. Fails with kNoDevice, saying so, when the host is not found or every address
// refused; kTimedOut when the lookup or the connect gave no answer in time. Socket options for a
// serial stream (no Nagle delay) are set.
Result Connect(const std::string& host, const std::string& service, Clock::time_point deadline,
               std::unique_ptr<Socket>& socket);

}  // namespace port::net
