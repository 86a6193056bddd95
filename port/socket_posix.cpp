// The network port's TCP socket on POSIX: a non-blocking socket, connected within a deadline,
// whose reader waits in poll() beside an eventfd that wakes it for the close.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>

#include "port/bounded_call.h"
#include "port/socket.h"

namespace port::net {
namespace {

// Maps an errno value to the port's faults and keeps the system's message as the reason. Refused
// and unreachable hosts or networks read as kNoDevice, ETIMEDOUT as kTimedOut, and anything
// unlisted as kSystem.
Result Errno(int error) {
  // A reset or a broken pipe is the server gone, as EIO is a terminal's far end gone.
  if (error == ECONNRESET || error == EPIPE || error == ENOTCONN) {
    return {Fault::kGone, std::generic_category().message(error)};
  }
  if (error == ECONNREFUSED || error == EHOSTUNREACH || error == ENETUNREACH) {
    return {Fault::kNoDevice, std::generic_category().message(error)};
  }
  if (error == ETIMEDOUT) {
    return {Fault::kTimedOut, std::generic_category().message(error)};
  }
  return {Fault::kSystem, std::generic_category().message(error)};
}

// Rounds up, so a deadline 1.2 ms away gives 2 ms rather than 1. A passed deadline gives 0, which
// makes poll return at once, and the clamp keeps a far deadline within poll's int.
int MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, INT_MAX));
}

class PosixSocket final : public Socket {
 public:
  PosixSocket(int fd, int wake) : fd_(fd), wake_(wake) {}
  ~PosixSocket() override {
    ::close(wake_);
    ::close(fd_);
  }
  PosixSocket(const PosixSocket&) = delete;
  PosixSocket& operator=(const PosixSocket&) = delete;

  Handle Id() const override { return fd_; }

  // Keeps sending until every byte is out. It waits for room only when the socket's buffer is
  // full, so a partial send just loops again.
  Result Send(std::span<const std::uint8_t> bytes, Clock::time_point deadline,
              std::size_t& sent) override {
    sent = 0;
    while (sent < bytes.size()) {
      // MSG_NOSIGNAL turns a write to a closed peer into EPIPE, which Errno makes kGone, instead
      // of a SIGPIPE.
      const ssize_t put = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (put > 0) {
        sent += static_cast<std::size_t>(put);
        continue;
      }
      if (put < 0 && errno == EINTR) {
        continue;
      }
      if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        return Errno(errno);
      }
      // The deadline is checked only after a send took nothing, so bytes the buffer can take
      // always go even past the deadline.
      const int left = MsLeft(deadline);
      if (left == 0) {
        return {Fault::kTimedOut, "The server took no more data in time"};
      }
      pollfd writable{.fd = fd_, .events = POLLOUT, .revents = 0};
      // A poll that times out or is interrupted just returns to the send. A send that again takes
      // nothing then finds no time left and fails with kTimedOut.
      if (::poll(&writable, 1, left) < 0 && errno != EINTR) {
        return Errno(errno);
      }
    }
    return {};
  }

  Result Receive(std::span<std::uint8_t> buffer, std::size_t& got) override {
    got = 0;
    for (;;) {
      pollfd fds[2] = {{.fd = fd_, .events = POLLIN, .revents = 0},
                       {.fd = wake_, .events = POLLIN, .revents = 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) {
          continue;
        }
        return Errno(errno);
      }
      // The wake fd is tested before the socket and is never drained. After one Wake, every later
      // Receive returns success with got 0 at once, even with data waiting.
      if (fds[1].revents != 0) {
        return {};
      }
      // The socket is non-blocking, so a readiness that yields nothing (EAGAIN) loops back to poll
      // rather than blocking here.
      const ssize_t read = ::recv(fd_, buffer.data(), buffer.size(), 0);
      if (read > 0) {
        got = static_cast<std::size_t>(read);
        return {};
      }
      // A recv of 0 on a non-empty buffer is the peer's orderly close.
      if (read == 0) {
        return {Fault::kGone, "The server closed the connection"};
      }
      if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
        return Errno(errno);
      }
    }
  }

  // Adds 1 to the eventfd counter, which makes it readable. Nothing reads it, so it stays
  // readable.
  void Wake() override {
    const std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
  }

 private:
  int fd_;
  int wake_;
};

// Connects one address within the deadline; the fd on success, -1 with `result` set otherwise.
int ConnectOne(const addrinfo& address, Clock::time_point deadline, Result& result) {
  // Non-blocking, so connect returns EINPROGRESS and the wait below can be bounded by the
  // deadline.
  const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                          address.ai_protocol);
  if (fd < 0) {
    result = Errno(errno);
    return -1;
  }
  if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0 && errno != EINPROGRESS) {
    result = Errno(errno);
    ::close(fd);
    return -1;
  }
  // Writability means the connect finished, either way. SO_ERROR then tells success from refusal.
  for (;;) {
    pollfd writable{.fd = fd, .events = POLLOUT, .revents = 0};
    const int ready = ::poll(&writable, 1, MsLeft(deadline));
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready == 0) {
      result = {Fault::kTimedOut, "No answer from the server"};
      ::close(fd);
      return -1;
    }
    break;
  }
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
    error = errno;
  }
  if (error != 0) {
    result = Errno(error);
    ::close(fd);
    return -1;
  }
  // Failure to disable Nagle is ignored; the connection works without it.
  const int on = 1;
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

// The addresses of a host, freed with the last owner.
struct Lookup {
  int error = 0;
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> found{nullptr, &::freeaddrinfo};
};

// AI_NUMERICSERV requires `service` to be a port number. AF_UNSPEC returns both IPv4 and IPv6
// addresses.
Lookup Resolve(const std::string& host, const std::string& service, int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | flags;
  addrinfo* found = nullptr;
  Lookup lookup;
  lookup.error = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  // The list is owned only on success, so freeaddrinfo is never given a list that getaddrinfo did
  // not set.
  lookup.found.reset(lookup.error == 0 ? found : nullptr);
  return lookup;
}

}  // namespace

Result Connect(const std::string& host, const std::string& service, Clock::time_point deadline,
               std::unique_ptr<Socket>& socket) {
  socket.reset();
  // An address written as numbers needs no lookup; a name's lookup can wait on a name server
  // for minutes, so it runs bounded by the open's deadline.
  Lookup lookup = Resolve(host, service, AI_NUMERICHOST);
  // EAI_NONAME from the numeric-only lookup means `host` is not an address written as numbers, so
  // a real name lookup follows.
  if (lookup.error == EAI_NONAME) {
    try {
      auto named =
          CallBounded<Lookup>([host, service] { return Resolve(host, service, 0); }, deadline);
      // CallBounded yielding nothing is reported as the lookup timing out.
      if (!named) {
        return {Fault::kTimedOut, "No answer from the lookup of the host name"};
      }
      lookup = std::move(*named);
    } catch (const std::system_error& failed) {
      return {Fault::kSystem, failed.what()};
    }
  }
  if (lookup.error != 0) {
    return {Fault::kNoDevice, std::string("Host not found (") + ::gai_strerror(lookup.error) + ")"};
  }
  // Stays as the answer when the lookup returned no addresses at all.
  Result result{Fault::kNoDevice, "Host not found"};
  int fd = -1;
  for (const addrinfo* address = lookup.found.get(); address != nullptr && fd < 0;
       address = address->ai_next) {
    fd = ConnectOne(*address, deadline, result);
    // Later addresses would share the same passed deadline, so a time-out ends the tries. Refusals
    // move on to the next address.
    if (result.fault == Fault::kTimedOut) {
      break;
    }
  }
  if (fd < 0) {
    return result;
  }
  // The eventfd is non-blocking, so Wake's write never blocks.
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    const Result failed = Errno(errno);
    ::close(fd);
    return failed;
  }
  socket = std::make_unique<PosixSocket>(fd, wake);
  return {};
}

}  // namespace port::net
