// Starting ser2net for a test: its configuration, a free port, and the wait until it listens.
#include "tests/support/ser2net.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace fixtures {
namespace {

// True once someone listens on the port. Found by failing to bind it rather than by connecting:
// a connection would open the device, and the server's closing of it could race the test's own
// open (it puts back the settings it found, under the test's connection).
bool Listening(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool taken = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
                     errno == EADDRINUSE;
  ::close(fd);
  return taken;
}

}  // namespace

int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(fd);
    throw std::runtime_error("no free loopback port");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

std::optional<std::string> Ser2net::Program() {
  for (const char* path : {"/usr/sbin/ser2net", "/usr/bin/ser2net", "/usr/local/sbin/ser2net"}) {
    if (::access(path, X_OK) == 0) {
      return path;
    }
  }
  return std::nullopt;
}

Ser2net::Ser2net(const std::string& device, Mode mode) : mode_(mode) {
  const auto program = Program();
  if (!program) {
    throw std::runtime_error("ser2net is not installed");
  }
  // A port found free can be taken by someone else before the server binds it: try a few.
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = FreeLoopbackPort();
    const auto config = dir_ / "ser2net.yaml";
    {
      std::ofstream out(config);
      out << "%YAML 1.1\n---\nconnection: &con01\n  accepter: "
          << (mode == Mode::kRfc2217 ? "telnet(rfc2217),tcp," : "tcp,") << "127.0.0.1," << port_
          << "\n  connector: serialdev," << device << ",9600n81,local\n";
    }
    server_ = std::make_unique<ChildProcess>(
        *program, std::vector<std::string>{"-n", "-d", "-c", config.string()},
        ChildProcess::Options{});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (server_->Wait(std::chrono::milliseconds(0))) {
        break;  // it ended: the port was taken, try another
      }
      if (Listening(port_)) {
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    server_.reset();
  }
  throw std::runtime_error("ser2net did not start listening");
}

Ser2net::~Ser2net() = default;

std::string Ser2net::PortName() const {
  return std::string(mode_ == Mode::kRfc2217 ? "rfc2217://" : "socket://") +
         "127.0.0.1:" + std::to_string(port_);
}

void Ser2net::Kill() {
  if (server_) {
    server_->Signal(SIGKILL);
    (void)server_->Wait(std::chrono::seconds(30));
  }
}

}  // namespace fixtures
