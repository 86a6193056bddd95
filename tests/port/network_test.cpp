// The network port against the real ser2net fronting a pseudo-terminal: settings read back at the
// far end, every byte value both ways, line requests, the server going away, and failed connects.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <thread>
#include <vector>

#include "port/serial_port.h"
#include "tests/port/open_port.h"
#include "tests/support/pty.h"
#include "tests/support/row_trace.h"
#include "tests/support/ser2net.h"

namespace {

using namespace std::chrono_literals;
using fixtures::Ser2net;
using porttest::OpenPort;
using porttest::ReceiveAll;
using porttest::Serial;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

#define SKIP_WITHOUT_SER2NET()                                                    \
  if (!Ser2net::Program()) {                                                      \
    GTEST_SKIP() << "ser2net is not installed (scripts/install-deps.sh adds it)"; \
  }

// The threads of this process. A sanitizer's runtime starts a thread of its own with the first
// thread the process makes: one made and ended here first keeps it out of what a test compares.
std::size_t Threads() {
  static const bool runtimeStarted = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)runtimeStarted;
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
}

TEST(PortNetwork, SettingsReachTheFarEndThroughRfc2217) {
  SKIP_WITHOUT_SER2NET();
  // The pty driver clears PARENB whatever is asked, so parity shows in PARODD and CMSPAR: none
  // and even alike, every other choice apart.
  struct Row {
    const char* shows;
    std::int32_t rate;
    std::uint8_t parity;
    std::uint8_t stopBits;
    bool odd;
    bool stick;
    bool twoStops;
    const char* guards;  // the fault a different line would be
  };
  // In this order because ser2net 4.3 keeps the stick bit when odd or even follows mark or
  // space (that case is checked on its own below).
  const Row rows[] = {
      {"the defaults", 9600, port::kNoParity, port::kOneStopBit, false, false, false,
       "the settings not sent at all"},
      {"a rate without a B constant, odd parity", 14400, port::kOddParity, port::kOneStopBit, true,
       false, false, "the rate rounded on the way"},
      {"the fastest rate offered, even parity, two stop bits", 256000, port::kEvenParity,
       port::kTwoStopBits, false, false, true, "even parity taken for odd"},
      {"115200, mark parity, two stop bits", 115200, port::kMarkParity, port::kTwoStopBits, true,
       true, true, "a command's value sent wrongly"},
      {"the slowest rate offered, space parity", 110, port::kSpaceParity, port::kOneStopBit, false,
       true, false, "space parity taken for mark"},
  };
  fixtures::PtyPair pty;
  Ser2net server(pty.SlavePath(), Ser2net::Mode::kRfc2217);
  OpenPort port(server.PortName());
  ASSERT_TRUE(port.ok()) << port.opened().reason;
  for (const auto& row : rows) {
    SCOPED_TRACE(fixtures::RowTrace(row));
    const port::Result set = port.Configure(row.rate, row.parity, row.stopBits);
    EXPECT_TRUE(set) << set.reason;
    const auto line = pty.Settings();
    EXPECT_EQ(line.ospeed, static_cast<std::uint32_t>(row.rate));
    EXPECT_EQ((line.cflag & CSIZE), static_cast<std::uint32_t>(CS8));
    EXPECT_EQ((line.cflag & PARODD) != 0, row.odd);
    EXPECT_EQ((line.cflag & CMSPAR) != 0, row.stick);
    EXPECT_EQ((line.cflag & CSTOPB) != 0, row.twoStops);
    port::DeviceControl back;
    ASSERT_TRUE(Serial().GetSettings(port.handle(), back));
    EXPECT_EQ(back.BaudRate, row.rate) << "the server reports the rate it runs";
    EXPECT_EQ(back.Parity, row.parity);
    EXPECT_EQ(back.StopBits, row.stopBits);
  }
  // Odd after mark: either the server runs odd, or it answers with the parity it kept and the
  // settings fail. Never a success with the line at another parity.
  ASSERT_TRUE(port.Configure(9600, port::kMarkParity));
  const port::Result odd = port.Configure(9600, port::kOddParity);
  const bool runsOdd = (pty.Settings().cflag & (PARODD | CMSPAR)) == PARODD;
  EXPECT_TRUE(odd ? runsOdd : odd.fault == port::Fault::kUnsupported) << odd.reason;
  // One and a half stop bits do not exist with 8 data bits: refused before anything is sent, so
  // the line stays as it was.
  const auto before = pty.Settings();
  EXPECT_EQ(port.Configure(19200, port::kNoParity, port::kOneAndHalfStopBits).fault,
            port::Fault::kUnsupported);
  EXPECT_EQ(pty.Settings(), before);
}

TEST(PortNetwork, EveryByteValueCrossesBothWaysAndLineRequestsEnd) {
  SKIP_WITHOUT_SER2NET();
  struct Row {
    Ser2net::Mode mode;
    port::Fault lineRequest;  // what a DTR or RTS request may give besides success
  };
  // ser2net never answers a line request for a pty, which has no modem lines; the port waits a
  // short while and gives up. A raw socket has no lines at all.
  for (const Row& row : {Row{Ser2net::Mode::kRfc2217, port::Fault::kTimedOut},
                         Row{Ser2net::Mode::kRaw, port::Fault::kUnsupported}}) {
    fixtures::PtyPair pty;
    Ser2net server(pty.SlavePath(), row.mode);
    SCOPED_TRACE(server.PortName());
    OpenPort port(server.PortName());
    ASSERT_TRUE(port.ok()) << port.opened().reason;
    ASSERT_TRUE(port.Configure(115200));
    Bytes all;
    for (int round = 0; round < 4; ++round) {
      for (int value = 0; value < 256; ++value) {
        all.push_back(static_cast<std::uint8_t>(value));
      }
    }
    std::size_t put = 0;
    const port::Result wrote = Serial().Write(port.handle(), all, put);
    EXPECT_TRUE(wrote) << wrote.reason;
    EXPECT_EQ(put, all.size());
    EXPECT_EQ(pty.Collect(all.size(), 20s), all) << "out to the device, 0xFF included";
    pty.Inject(all);
    EXPECT_EQ(ReceiveAll(port.handle(), all.size()), all) << "in from the device";
    for (const int request : {port::kSetDtr, port::kSetRts, port::kClearDtr, port::kClearRts}) {
      const port::Result line = Serial().RequestLine(port.handle(), request);
      EXPECT_TRUE(!line || line.fault == row.lineRequest) << request << ": " << line.reason;
    }
    // The connection carries on after the unanswered requests.
    const Bytes after = {0xFF, 0x00, 0xFF};
    ASSERT_TRUE(Serial().Write(port.handle(), after, put));
    EXPECT_EQ(pty.Collect(after.size(), 20s), after);
  }
}

TEST(PortNetwork, AServerKilledMidFloodEndsThePortAndItsReader) {
  SKIP_WITHOUT_SER2NET();
  fixtures::PtyPair pty;
  Ser2net server(pty.SlavePath(), Ser2net::Mode::kRfc2217);
  const std::size_t threadsBefore = Threads();
  OpenPort port(server.PortName());
  ASSERT_TRUE(port.ok()) << port.opened().reason;
  const Bytes block(4096, 0x5A);
  pty.Inject(block);
  ASSERT_EQ(ReceiveAll(port.handle(), block.size()).size(), block.size());
  std::atomic<bool> flooding = true;
  std::thread flood([&] {
    while (flooding) {
      (void)pty.Offer(block);
    }
  });
  server.Kill();
  const auto deadline = Clock::now() + 30s;
  port::Result status;
  while (Clock::now() < deadline) {
    std::uint32_t errors = 0;
    std::uint32_t queued = 0;
    status = Serial().GetStatus(port.handle(), errors, queued);
    if (!status) {
      break;
    }
    // Read only what the status counted, as the poll does: an empty read may meet the end
    // between the two calls, and that is not the status reporting it.
    std::array<std::uint8_t, 65536> drain{};
    std::size_t got = 0;
    if (queued == 0) {
      std::this_thread::sleep_for(1ms);
    } else if (!Serial().Read(port.handle(), drain, got)) {
      break;
    }
  }
  flooding = false;
  flood.join();
  EXPECT_EQ(status.fault, port::Fault::kGone) << status.reason;
  std::size_t got = 0;
  std::array<std::uint8_t, 16> buffer{};
  EXPECT_EQ(Serial().Read(port.handle(), buffer, got).fault, port::Fault::kGone);
  Serial().Close(port.handle());
  EXPECT_EQ(Threads(), threadsBefore) << "the port's reader outlived the close";
}

TEST(PortNetwork, AConnectNobodyTakesFailsAndSaysWhy) {
  // Nothing listens on a port just found free: refused at once. A listener that never accepts,
  // its backlog full, leaves a connect unanswered: it fails when the open's bound has passed.
  const int refusedPort = fixtures::FreeLoopbackPort();
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    (void)::connect(filler, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    fillers.push_back(filler);
  }
  const std::string silent = "rfc2217://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  struct Row {
    std::string name;
    port::Fault fault;
  };
  const Row rows[] = {
      {"rfc2217://127.0.0.1:" + std::to_string(refusedPort), port::Fault::kNoDevice},
      {"socket://[::1]:" + std::to_string(refusedPort), port::Fault::kNoDevice},
      {silent, port::Fault::kTimedOut},
      {"rfc2217://127.0.0.1", port::Fault::kBadName},
      {"socket://" + std::string(port::kMaxPortNameLength, 'a') + ":1", port::Fault::kBadName},
  };
  for (const auto& row : rows) {
    port::Handle handle = 0;
    const port::Result opened = Serial().Open(row.name, handle);
    EXPECT_EQ(opened.fault, row.fault) << row.name << ": " << opened.reason;
    EXPECT_FALSE(opened.reason.empty()) << row.name;
    EXPECT_EQ(handle, port::kInvalidHandle) << row.name;
  }
  for (const int filler : fillers) {
    ::close(filler);
  }
  ::close(listener);
}

}  // namespace
