// The real port layer with a record of what the program asked of it: line requests and the
// size of every write, which a pseudo-terminal cannot show.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "port/serial_port.h"

namespace fixtures {

// Every call goes to `real_` unchanged. Only opens, settings writes, line requests, write sizes
// and closes are recorded, each before the call it records, so a call that fails is recorded too.
class RecordingSerial : public port::SerialApi {
 public:
  // Holds the given object by reference, so that object must outlive this one.
  explicit RecordingSerial(port::SerialApi& real = port::SystemSerial()) : real_(real) {}

  // The records are public for the test to read, each in call order.
  std::vector<std::string> opened;
  std::vector<int> lineRequests;
  std::vector<std::size_t> writes;
  // Each whole control block passed to SetSettings, kept by value.
  std::vector<port::DeviceControl> settingsWritten;
  // Counts every Close call, so a test can tell a handle closed twice from one closed once.
  int closes = 0;

  port::Result Open(std::string_view name, port::Handle& h) override {
    opened.emplace_back(name);
    return real_.Open(name, h);
  }
  port::Result SetQueueSizes(port::Handle h, std::uint32_t in, std::uint32_t out) override {
    return real_.SetQueueSizes(h, in, out);
  }
  port::Result GetSettings(port::Handle h, port::DeviceControl& c) override {
    return real_.GetSettings(h, c);
  }
  port::Result SetSettings(port::Handle h, const port::DeviceControl& c) override {
    settingsWritten.push_back(c);
    return real_.SetSettings(h, c);
  }
  port::Result GetTimeouts(port::Handle h, port::Timeouts& t) override {
    return real_.GetTimeouts(h, t);
  }
  port::Result SetTimeouts(port::Handle h, const port::Timeouts& t) override {
    return real_.SetTimeouts(h, t);
  }
  port::Result RequestLine(port::Handle h, int request) override {
    lineRequests.push_back(request);
    return real_.RequestLine(h, request);
  }
  port::Result GetStatus(port::Handle h, std::uint32_t& errors, std::uint32_t& queued) override {
    return real_.GetStatus(h, errors, queued);
  }
  port::Result Read(port::Handle h, std::span<std::uint8_t> buffer, std::size_t& got) override {
    return real_.Read(h, buffer, got);
  }
  port::Result Write(port::Handle h, std::span<const std::uint8_t> bytes,
                     std::size_t& put) override {
    // The size the program asked to write, not the count `put` that the real layer reports.
    writes.push_back(bytes.size());
    return real_.Write(h, bytes, put);
  }
  void Close(port::Handle h) override {
    ++closes;
    real_.Close(h);
  }

 private:
  port::SerialApi& real_;
};

}  // namespace fixtures
