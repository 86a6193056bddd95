// An open port for the port tests, configured as the program does and closed at the end.
#pragma once

#include <cstdint>
#include <string>

#include "port/serial_port.h"

namespace porttest {

inline port::SerialApi& Serial() {
  return port::SystemSerial();
}

class OpenPort {
 public:
  explicit OpenPort(const std::string& path) : opened_(Serial().Open(path, handle_)) {}
  ~OpenPort() { Serial().Close(handle_); }
  OpenPort(const OpenPort&) = delete;
  OpenPort& operator=(const OpenPort&) = delete;

  port::Handle handle() const { return handle_; }
  bool ok() const { return static_cast<bool>(opened_); }
  // Why the open failed.
  const port::Result& opened() const { return opened_; }

  // The program's configuration steps: read the settings, change the four fields, write back.
  port::Result Configure(std::int32_t rate, std::uint8_t parity = port::kNoParity,
                         std::uint8_t stopBits = port::kOneStopBit) {
    port::DeviceControl control;
    if (auto read = Serial().GetSettings(handle_, control); !read) {
      return read;
    }
    control.BaudRate = rate;
    control.ByteSize = 8;
    control.Parity = parity;
    control.StopBits = stopBits;
    return Serial().SetSettings(handle_, control);
  }

 private:
  port::Handle handle_ = port::kInvalidHandle;
  port::Result opened_;
};

}  // namespace porttest
