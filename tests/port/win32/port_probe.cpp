// The Win32 port driven line by line from standard input, so that a test on the Linux side of
// Wine can hold the far end of a pseudo-terminal mapped as a COM port and check what the port
// did there. One command a line; one answer line each, "ok ..." or "fail <fault> <reason>".
//
//   open NAME                        set RATE PARITY STOPBITS (read, change, write back)
//   get                              -> ok RATE BYTESIZE PARITY STOPBITS
//   write HEX...                     -> ok PUT | fail FAULT PUT REASON
//   writefill COUNT                  COUNT bytes (i % 251), for a peer that never reads
//   read COUNT WITHIN_MS             -> ok HEX (what came, polled as the window polls)
//   queued COUNT WITHIN_MS           -> ok QUEUED ERRORS once the status call counts COUNT
//   gone WITHIN_MS                   -> ok FAULT once the status call fails; fail alive
//   line REQUEST                     -> ok | fail ...
//   close                            quit
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "port/serial_port.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* FaultName(port::Fault fault) {
  switch (fault) {
    case port::Fault::kNone:
      return "none";
    case port::Fault::kNoDevice:
      return "no-device";
    case port::Fault::kPermission:
      return "permission";
    case port::Fault::kBusy:
      return "busy";
    case port::Fault::kBadName:
      return "bad-name";
    case port::Fault::kNotAPort:
      return "not-a-port";
    case port::Fault::kBadHandle:
      return "bad-handle";
    case port::Fault::kUnsupported:
      return "unsupported";
    case port::Fault::kGone:
      return "gone";
    case port::Fault::kTimedOut:
      return "timed-out";
    case port::Fault::kSystem:
      break;
  }
  return "system";
}

std::string Answer(const port::Result& result, const std::string& more = "") {
  if (result) {
    return more.empty() ? "ok" : "ok " + more;
  }
  return std::string("fail ") + FaultName(result.fault) + (more.empty() ? "" : " " + more) + " " +
         result.reason;
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  char two[3];
  for (const auto byte : bytes) {
    std::snprintf(two, sizeof two, "%02X", byte);
    text += two;
  }
  return text;
}

std::vector<std::uint8_t> Unhex(std::istringstream& in) {
  std::vector<std::uint8_t> bytes;
  std::string word;
  while (in >> word) {
    for (std::size_t i = 0; i + 1 < word.size(); i += 2) {
      bytes.push_back(static_cast<std::uint8_t>(std::stoul(word.substr(i, 2), nullptr, 16)));
    }
  }
  return bytes;
}

class Probe {
 public:
  ~Probe() { serial_.Close(handle_); }

  std::string Do(const std::string& line) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (command == "open") {
      std::string name;
      in >> name;
      return Answer(serial_.Open(name, handle_));
    }
    if (command == "set") {
      std::int32_t rate = 0;
      int parity = 0;
      int stopBits = 0;
      in >> rate >> parity >> stopBits;
      port::DeviceControl control;
      if (auto read = serial_.GetSettings(handle_, control); !read) {
        return Answer(read);
      }
      control.BaudRate = rate;
      control.ByteSize = 8;
      control.Parity = static_cast<std::uint8_t>(parity);
      control.StopBits = static_cast<std::uint8_t>(stopBits);
      return Answer(serial_.SetSettings(handle_, control));
    }
    if (command == "get") {
      port::DeviceControl control;
      const auto read = serial_.GetSettings(handle_, control);
      return Answer(
          read, std::to_string(control.BaudRate) + " " + std::to_string(control.ByteSize) + " " +
                    std::to_string(control.Parity) + " " + std::to_string(control.StopBits));
    }
    if (command == "write" || command == "writefill") {
      std::vector<std::uint8_t> bytes;
      if (command == "write") {
        bytes = Unhex(in);
      } else {
        std::size_t count = 0;
        in >> count;
        for (std::size_t i = 0; i < count; ++i) {
          bytes.push_back(static_cast<std::uint8_t>(i % 251));
        }
      }
      std::size_t put = 0;
      const auto written = serial_.Write(handle_, bytes, put);
      return Answer(written, std::to_string(put));
    }
    if (command == "read") {
      std::size_t count = 0;
      int within = 0;
      in >> count >> within;
      return Read(count, std::chrono::milliseconds(within));
    }
    if (command == "queued") {
      std::uint32_t count = 0;
      int within = 0;
      in >> count >> within;
      const auto deadline = Clock::now() + std::chrono::milliseconds(within);
      std::uint32_t errors = 0;
      std::uint32_t queued = 0;
      for (;;) {
        const auto status = serial_.GetStatus(handle_, errors, queued);
        if (!status || queued >= count || Clock::now() > deadline) {
          return Answer(status, std::to_string(queued) + " " + std::to_string(errors));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    if (command == "gone") {
      int within = 0;
      in >> within;
      const auto deadline = Clock::now() + std::chrono::milliseconds(within);
      std::uint32_t errors = 0;
      std::uint32_t queued = 0;
      for (;;) {
        const auto status = serial_.GetStatus(handle_, errors, queued);
        if (!status) {
          std::vector<std::uint8_t> buffer(16);
          std::size_t got = 0;
          const auto read = serial_.Read(handle_, buffer, got);
          return std::string("ok ") + FaultName(status.fault) + " read-" + FaultName(read.fault) +
                 " " + status.reason;
        }
        if (Clock::now() > deadline) {
          return "fail alive";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    if (command == "line") {
      int request = 0;
      in >> request;
      return Answer(serial_.RequestLine(handle_, request));
    }
    return "fail unknown-command " + command;
  }

 private:
  // As the receive poll reads: the status call's count, then a read of at most that much.
  std::string Read(std::size_t count, std::chrono::milliseconds within) {
    const auto deadline = Clock::now() + within;
    std::vector<std::uint8_t> got;
    while (got.size() < count && Clock::now() < deadline) {
      std::uint32_t errors = 0;
      std::uint32_t queued = 0;
      if (auto status = serial_.GetStatus(handle_, errors, queued); !status) {
        return Answer(status, Hex(got));
      }
      if (queued == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      std::vector<std::uint8_t> chunk(std::min<std::size_t>(queued, count - got.size()));
      std::size_t n = 0;
      if (auto read = serial_.Read(handle_, chunk, n); !read) {
        return Answer(read, Hex(got));
      }
      got.insert(got.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return Answer({}, got.empty() ? "-" : Hex(got));
  }

  port::SerialApi& serial_ = port::SystemSerial();
  port::Handle handle_ = port::kInvalidHandle;
};

}  // namespace

int main() {
  Probe probe;
  std::cout << "ready" << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (line == "close") {
      break;
    }
    std::cout << probe.Do(line) << std::endl;
  }
  return 0;
}
