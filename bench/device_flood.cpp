// Device flood pace: tolvaner-cli device --flood read by a reader that keeps up, and by one that
// pauses. Reports the rate delivered against the rate asked, the reader's longest gap and the
// device's own report of frames sent and dropped. Figures only; nothing here passes or fails.
//
//   bench_device_flood [--rate BYTES_PER_S] [--seconds N] [--pause-ms MS]
//
// With --pause-ms the reader stops that long in every second.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "link/decoder.h"
#include "tests/support/cli_process.h"
#include "tests/support/flood_report.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

}  // namespace

int main(int argc, char** argv) {
  int rate = 25600;
  double seconds = 6;
  int pauseMs = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--rate") == 0) {
      rate = std::atoi(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--seconds") == 0) {
      seconds = std::atof(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--pause-ms") == 0) {
      pauseMs = std::atoi(argv[i + 1]);
    }
  }
  fixtures::CliProcess device({"device", "--flood", std::to_string(rate)});
  const auto path = device.ReadLine(5s);
  if (!path) {
    std::fprintf(stderr, "the device named no port: %s\n", device.Errors().c_str());
    return 1;
  }
  // Read as cat reads the device's end, with no queue in front of the line: a reader that pauses
  // lets the line fill, as it would on a real line.
  const int fd = ::open(path->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  termios raw{};
  if (fd < 0 || tcgetattr(fd, &raw) != 0) {
    std::fprintf(stderr, "cannot open %s\n", path->c_str());
    return 1;
  }
  cfmakeraw(&raw);
  tcsetattr(fd, TCSANOW, &raw);

  protocol::StreamDecoder decoder(0xFFFF);
  std::size_t bytes = 0;
  const auto start = Clock::now();
  auto last = start;
  Clock::duration longestGap{};
  auto nextPause = start + 1s - std::chrono::milliseconds(pauseMs);
  std::uint8_t buffer[4096];
  while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
    if (pauseMs > 0 && Clock::now() >= nextPause) {
      std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
      nextPause += 1s;
    }
    const auto now = Clock::now();
    longestGap = std::max(longestGap, now - last);
    last = now;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) {
      if (n < 0 && errno != EAGAIN && errno != EINTR) {
        break;
      }
      pollfd readable{.fd = fd, .events = POLLIN, .revents = 0};
      ::poll(&readable, 1, 10);
      continue;
    }
    bytes += static_cast<std::size_t>(n);
    decoder.Feed(std::span(buffer, static_cast<std::size_t>(n)));
  }
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  ::close(fd);
  device.Signal(SIGTERM);
  (void)device.Wait(2s);
  const auto records = decoder.TakeRecords();
  std::printf("asked %d B/s, delivered %.0f B/s (%.2f %%) over %.1f s: %zu frames\n", rate,
              static_cast<double>(bytes) / took, 100.0 * static_cast<double>(bytes) / took / rate,
              took, records.size());
  std::printf("reader's longest gap %.1f ms (pause %d ms a second)\n",
              std::chrono::duration<double, std::milli>(longestGap).count(), pauseMs);
  const std::string report = fixtures::LastFloodReport(device.Errors());
  std::printf("device: %s\n", report.c_str());
  // Frames that neither arrived in order nor were named as dropped by the device.
  const auto dropped = fixtures::FloodDrops(report);
  std::uint32_t next = 0;
  std::size_t unexplained = 0;
  for (const auto& r : records) {
    while (dropped.contains(next)) {
      ++next;
    }
    const std::uint32_t counter = r.payload.size() == 4
                                      ? (std::uint32_t{r.payload[0]} << 24) |
                                            (std::uint32_t{r.payload[1]} << 16) |
                                            (std::uint32_t{r.payload[2]} << 8) | r.payload[3]
                                      : next + 1;
    unexplained += counter == next ? 0 : 1;
    next = counter + 1;
  }
  std::printf("frames out of order or missing without the device naming them: %zu\n", unexplained);
  return 0;
}
