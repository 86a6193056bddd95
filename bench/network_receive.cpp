// Network port receive rate: the highest rate at which a pseudo-terminal's far end can send and
// every byte arrives through the port, read as the window's poll reads it, for a local pty and
// for the same pty through ser2net as rfc2217://127.0.0.1:PORT. Figures only; nothing here passes
// or fails.
//
//   bench_network_receive [--seconds N]
//
// Each rate is tried for N seconds (default 2), doubling from 64 KiB/s until bytes are lost or
// the sender cannot keep the pace; the last rate with nothing lost is reported.
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "port/serial_port.h"
#include "tests/support/pty.h"
#include "tests/support/ser2net.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Outcome {
  std::size_t offered = 0;   // the far end sent
  std::size_t received = 0;  // the program read, in order
  bool intact = true;        // every byte read was the next of the sequence
  double seconds = 0;
};

// The far end sends a counting byte sequence at `rate` bytes/s for `seconds`; the program's side
// polls every 5 ms, as fast as the window's timer may, and takes all that is queued.
Outcome Run(fixtures::PtyPair& pty, const std::string& name, std::size_t rate, double seconds) {
  port::SerialApi& serial = port::SystemSerial();
  port::Handle handle = port::kInvalidHandle;
  Outcome out;
  if (const port::Result opened = serial.Open(name, handle); !opened) {
    std::fprintf(stderr, "cannot open %s: %s\n", name.c_str(), opened.reason.c_str());
    out.intact = false;
    return out;
  }
  port::DeviceControl control;
  (void)serial.GetSettings(handle, control);
  control.BaudRate = 3000000;
  control.ByteSize = 8;
  control.Parity = port::kNoParity;
  control.StopBits = port::kOneStopBit;
  (void)serial.SetSettings(handle, control);

  std::uint8_t nextOut = 0;
  std::uint8_t nextIn = 0;
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  std::thread sender([&] {
    std::vector<std::uint8_t> chunk;
    for (auto now = Clock::now(); now < end; now = Clock::now()) {
      const double elapsed = std::chrono::duration<double>(now - start).count();
      const auto due = static_cast<std::size_t>(elapsed * static_cast<double>(rate));
      if (due > out.offered) {
        chunk.resize(std::min<std::size_t>(due - out.offered, 4096));
        for (auto& byte : chunk) {
          byte = nextOut++;
        }
        const std::size_t went = pty.Offer(chunk);
        out.offered += went;
        nextOut = static_cast<std::uint8_t>(nextOut - (chunk.size() - went));
      }
      std::this_thread::sleep_for(1ms);
    }
  });
  std::array<std::uint8_t, port::kMostReadPerPoll> buffer{};
  auto quiet = Clock::now();
  for (;;) {
    std::uint32_t errors = 0;
    std::uint32_t queued = 0;
    if (!serial.GetStatus(handle, errors, queued)) {
      break;
    }
    std::size_t got = 0;
    if (queued > 0 && serial.Read(handle, buffer, got) && got > 0) {
      for (std::size_t i = 0; i < got; ++i) {
        out.intact = out.intact && buffer[i] == nextIn;
        ++nextIn;
      }
      out.received += got;
      quiet = Clock::now();
    }
    // Done once the sender has ended and nothing more came for half a second.
    if (Clock::now() > end && Clock::now() - quiet > 500ms) {
      break;
    }
    std::this_thread::sleep_for(5ms);
  }
  sender.join();
  out.seconds = seconds;
  serial.Close(handle);
  return out;
}

// The highest rate with nothing lost, doubling from 64 KiB/s.
std::size_t HighestWhole(const char* label, const std::string& name, fixtures::PtyPair& pty,
                         double seconds) {
  std::size_t best = 0;
  for (std::size_t rate = 64 * 1024; rate <= 256 * 1024 * 1024; rate *= 2) {
    const Outcome o = Run(pty, name, rate, seconds);
    const double achieved = static_cast<double>(o.offered) / o.seconds;
    const bool whole = o.intact && o.received == o.offered;
    std::printf("  %-8s asked %9zu B/s: sent %9.0f B/s, received %zu of %zu%s\n", label, rate,
                achieved, o.received, o.offered, whole ? "" : " (LOST OR OUT OF ORDER)");
    // The far end could not keep the pace (the pty or the server behind it is full): the line's
    // limit, not the port's.
    if (!whole || achieved < 0.9 * static_cast<double>(rate)) {
      if (whole) {
        best = static_cast<std::size_t>(achieved);
      }
      break;
    }
    best = rate;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 2;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seconds") == 0) {
      seconds = std::atof(argv[i + 1]);
    }
  }
  if (!fixtures::Ser2net::Program()) {
    std::printf("ser2net is not installed: only the local pseudo-terminal is measured\n");
  }
  fixtures::PtyPair local;
  const std::size_t localBest = HighestWhole("pty", local.SlavePath(), local, seconds);
  std::size_t networkBest = 0;
  if (fixtures::Ser2net::Program()) {
    fixtures::PtyPair remote;
    fixtures::Ser2net server(remote.SlavePath(), fixtures::Ser2net::Mode::kRfc2217);
    networkBest = HighestWhole("rfc2217", server.PortName(), remote, seconds);
  }
  std::printf(
      "highest rate received with nothing lost: local pty %zu B/s, rfc2217 on loopback "
      "%zu B/s\n",
      localBest, networkBest);
  return 0;
}
