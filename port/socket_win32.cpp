// The network port's TCP socket on Winsock: a non-blocking socket, connected within a deadline,
// whose reader waits on the socket's event beside one that wakes it for the close.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
// <windows.h> after Winsock's headers, which must come first.
#include <windows.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <string>
#include <system_error>

#include "port/bounded_call.h"
#include "port/common.h"
#include "port/socket.h"

namespace port::net {
namespace {

// Winsock is started once for the process and left running: a port may be opened at any time.
bool Started() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

Result WsaError(int error) {
  Fault fault = Fault::kSystem;
  switch (error) {
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENOTCONN:
    case WSAESHUTDOWN:
      fault = Fault::kGone;
      break;
    case WSAECONNREFUSED:
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH:
      fault = Fault::kNoDevice;
      break;
    case WSAETIMEDOUT:
      fault = Fault::kTimedOut;
      break;
    default:
      break;
  }
  // The system's own words, as the local port gives them.
  Result words = common::SystemFailure(static_cast<std::uint32_t>(error));
  return {fault, words.reason};
}

DWORD MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<DWORD>(std::clamp<std::int64_t>(left.count(), 0, INT_MAX));
}

// Waits until the socket can take bytes (or has connected), or the deadline passes: true when it
// can.
bool AwaitWritable(SOCKET socket, Clock::time_point deadline, bool& failed) {
  fd_set writable;
  fd_set failures;
  FD_ZERO(&writable);
  FD_ZERO(&failures);
  FD_SET(socket, &writable);
  FD_SET(socket, &failures);
  const DWORD ms = MsLeft(deadline);
  timeval wait{static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
  const int ready = ::select(0, nullptr, &writable, &failures, &wait);
  failed = ready > 0 && FD_ISSET(socket, &failures);
  return ready > 0 && FD_ISSET(socket, &writable);
}

class WinsockSocket final : public Socket {
 public:
  WinsockSocket(SOCKET socket, WSAEVENT arrived, HANDLE wake)
      : socket_(socket), arrived_(arrived), wake_(wake) {}
  ~WinsockSocket() override {
    ::closesocket(socket_);
    WSACloseEvent(arrived_);
    CloseHandle(wake_);
  }
  WinsockSocket(const WinsockSocket&) = delete;
  WinsockSocket& operator=(const WinsockSocket&) = delete;

  Handle Id() const override { return static_cast<Handle>(socket_); }

  Result Send(std::span<const std::uint8_t> bytes, Clock::time_point deadline,
              std::size_t& sent) override {
    sent = 0;
    while (sent < bytes.size()) {
      const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size() - sent, INT_MAX));
      const int put = ::send(socket_, reinterpret_cast<const char*>(bytes.data() + sent), chunk, 0);
      if (put > 0) {
        sent += static_cast<std::size_t>(put);
        continue;
      }
      const int error = WSAGetLastError();
      if (put == SOCKET_ERROR && error != WSAEWOULDBLOCK) {
        return WsaError(error);
      }
      if (MsLeft(deadline) == 0) {
        return {Fault::kTimedOut, "The server took no more data in time"};
      }
      bool failed = false;
      (void)AwaitWritable(socket_, deadline, failed);
    }
    return {};
  }

  Result Receive(std::span<std::uint8_t> buffer, std::size_t& got) override {
    got = 0;
    const int size = static_cast<int>(std::min<std::size_t>(buffer.size(), INT_MAX));
    for (;;) {
      // Read first: the socket's event fires once per arrival, and a read that took only part of
      // what came must not wait for the next arrival to take the rest.
      const int read = ::recv(socket_, reinterpret_cast<char*>(buffer.data()), size, 0);
      if (read > 0) {
        got = static_cast<std::size_t>(read);
        return {};
      }
      if (read == 0) {
        return {Fault::kGone, "The server closed the connection"};
      }
      if (const int error = WSAGetLastError(); error != WSAEWOULDBLOCK) {
        return WsaError(error);
      }
      const HANDLE events[2] = {wake_, arrived_};
      const DWORD woke = WaitForMultipleObjects(2, events, FALSE, INFINITE);
      if (woke == WAIT_OBJECT_0) {
        return {};
      }
      if (woke != WAIT_OBJECT_0 + 1) {
        return common::SystemFailure(GetLastError());
      }
      WSANETWORKEVENTS happened{};
      (void)WSAEnumNetworkEvents(socket_, arrived_, &happened);
    }
  }

  void Wake() override { SetEvent(wake_); }

 private:
  SOCKET socket_;
  WSAEVENT arrived_;
  HANDLE wake_;
};

// Connects one address within the deadline; the socket on success, INVALID_SOCKET with `result`
// set otherwise.
SOCKET ConnectOne(const addrinfo& address, Clock::time_point deadline, Result& result) {
  const SOCKET socket = ::socket(address.ai_family, address.ai_socktype, address.ai_protocol);
  if (socket == INVALID_SOCKET) {
    result = WsaError(WSAGetLastError());
    return INVALID_SOCKET;
  }
  u_long nonBlocking = 1;
  if (::ioctlsocket(socket, FIONBIO, &nonBlocking) != 0) {
    result = WsaError(WSAGetLastError());
    ::closesocket(socket);
    return INVALID_SOCKET;
  }
  if (::connect(socket, address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0 &&
      WSAGetLastError() != WSAEWOULDBLOCK) {
    result = WsaError(WSAGetLastError());
    ::closesocket(socket);
    return INVALID_SOCKET;
  }
  bool failed = false;
  const bool connected = AwaitWritable(socket, deadline, failed);
  if (!connected && !failed) {
    result = {Fault::kTimedOut, "No answer from the server"};
    ::closesocket(socket);
    return INVALID_SOCKET;
  }
  int error = 0;
  int size = sizeof error;
  if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0) {
    error = WSAGetLastError();
  }
  if (error != 0 || !connected) {
    result = WsaError(error != 0 ? error : WSAECONNREFUSED);
    ::closesocket(socket);
    return INVALID_SOCKET;
  }
  const BOOL on = TRUE;
  (void)::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                     sizeof on);
  return socket;
}

// The addresses of a host, freed with the last owner.
struct Lookup {
  int error = 0;
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> found{nullptr, &::freeaddrinfo};
};

Lookup Resolve(const std::string& host, const std::string& service, int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV | flags;
  addrinfo* found = nullptr;
  Lookup lookup;
  lookup.error = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  lookup.found.reset(lookup.error == 0 ? found : nullptr);
  return lookup;
}

}  // namespace

Result Connect(const std::string& host, const std::string& service, Clock::time_point deadline,
               std::unique_ptr<Socket>& socket) {
  socket.reset();
  if (!Started()) {
    return {Fault::kSystem, "The network is not available (Winsock did not start)"};
  }
  // An address written as numbers needs no lookup; a name's lookup can wait on a name server
  // for minutes, so it runs bounded by the open's deadline. Any refusal of the numeric form
  // means a name: the error codes for it differ between systems.
  Lookup lookup = Resolve(host, service, AI_NUMERICHOST);
  if (lookup.error != 0) {
    try {
      auto named =
          CallBounded<Lookup>([host, service] { return Resolve(host, service, 0); }, deadline);
      if (!named) {
        return {Fault::kTimedOut, "No answer from the lookup of the host name"};
      }
      lookup = std::move(*named);
    } catch (const std::system_error& failed) {
      return {Fault::kSystem, failed.what()};
    }
  }
  if (lookup.error != 0) {
    return {Fault::kNoDevice, "Host not found (" + WsaError(lookup.error).reason + ")"};
  }
  Result result{Fault::kNoDevice, "Host not found"};
  SOCKET connected = INVALID_SOCKET;
  for (const addrinfo* address = lookup.found.get();
       address != nullptr && connected == INVALID_SOCKET; address = address->ai_next) {
    connected = ConnectOne(*address, deadline, result);
    if (result.fault == Fault::kTimedOut) {
      break;
    }
  }
  if (connected == INVALID_SOCKET) {
    return result;
  }
  const WSAEVENT arrived = WSACreateEvent();
  const HANDLE wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (arrived == WSA_INVALID_EVENT || wake == nullptr ||
      WSAEventSelect(connected, arrived, FD_READ | FD_CLOSE) != 0) {
    const Result failed = WsaError(WSAGetLastError());
    if (arrived != WSA_INVALID_EVENT) {
      WSACloseEvent(arrived);
    }
    if (wake != nullptr) {
      CloseHandle(wake);
    }
    ::closesocket(connected);
    return failed;
  }
  socket = std::make_unique<WinsockSocket>(connected, arrived, wake);
  return {};
}

}  // namespace port::net
