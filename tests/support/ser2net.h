// ser2net, the serial-over-network server, started by a test with its own configuration on a free
// loopback port and fronting a serial device (a pseudo-terminal whose master the test holds).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/files.h"

namespace fixtures {

class Ser2net {
 public:
  enum class Mode { kRfc2217, kRaw };

  // The server's program, or no value when it is not installed (a test then skips, saying so).
  static std::optional<std::string> Program();

  // Starts ser2net in the foreground fronting `device` and waits until it takes connections.
  // Throws std::runtime_error when it cannot be started.
  Ser2net(const std::string& device, Mode mode);
  ~Ser2net();
  Ser2net(const Ser2net&) = delete;
  Ser2net& operator=(const Ser2net&) = delete;

  int Port() const { return port_; }
  // The port name that reaches the device through it: "rfc2217://127.0.0.1:PORT" or
  // "socket://127.0.0.1:PORT".
  std::string PortName() const;
  // Ends the server at once, as a crash or a pulled cable would.
  void Kill();

 private:
  Mode mode_;
  int port_ = 0;
  TempDir dir_;
  std::unique_ptr<ChildProcess> server_;
};

// A loopback TCP port nobody listens on now.
int FreeLoopbackPort();

}  // namespace fixtures
