// The Windows command line's network port under Wine, against ser2net on this side fronting a
// pseudo-terminal: its settings read back at the far end, and 0xFF crossing both ways.
#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/frames.h"
#include "tests/support/pty.h"
#include "tests/support/ser2net.h"
#include "tests/support/wine.h"

namespace {

using namespace std::chrono_literals;
using fixtures::PtyPair;
using fixtures::Ser2net;
using fixtures::WineProcess;

constexpr auto kStart = 120s;
constexpr auto kAnswer = 30s;

TEST(WinePort, TheCommandLineReachesAPortThroughRfc2217) {
  if (!Ser2net::Program()) {
    GTEST_SKIP() << "ser2net is not installed (scripts/install-deps.sh adds it)";
  }
  PtyPair pty;
  Ser2net server(pty.SlavePath(), Ser2net::Mode::kRfc2217);
  {
    // ser2net puts the device's settings back when the connection ends, so they are read while
    // listen holds the port; a lone 0xFF just before the start mark would, if the Telnet layer
    // let it through undoubled, take the start mark with it.
    WineProcess listen(TOLVANER_CLI_EXE,
                       {"listen", "--port", server.PortName(), "--baud", "115200", "--parity",
                        "MARK", "--stop-bits", "2", "--count", "1", "--timeout", "60000"});
    // The server takes the rate, parity and stop bits one after another: wait for all three.
    constexpr std::uint32_t kMarkTwoStops = PARODD | CMSPAR | CSTOPB;
    const auto settled = [&pty] {
      const auto line = pty.Settings();
      return line.ospeed == 115200 && (line.cflag & kMarkTwoStops) == kMarkTwoStops;
    };
    for (const auto deadline = std::chrono::steady_clock::now() + kStart;
         !settled() && std::chrono::steady_clock::now() < deadline;) {
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(settled()) << "115200 baud, mark parity and two stop bits at the far end";
    fixtures::Bytes bytes = {0xFF};
    bytes.insert(bytes.end(), fixtures::kWorkedFrame.begin() + 2, fixtures::kWorkedFrame.end());
    pty.Inject(bytes);
    EXPECT_EQ(listen.ReadLine(kAnswer),
              "frame=ok bits=ok crc=ok from=0001 to=0002 bytes=22 payload=0102");
    EXPECT_EQ(listen.Wait(kAnswer), 0) << listen.Errors();
  }
  {
    // A preamble of 0xFF bytes, doubled on the way out and undone by the server.
    WineProcess send(TOLVANER_CLI_EXE, {"send", "--port", server.PortName(), "--preamble-length",
                                        "1", "--preamble-code", "FFFF", "01", "02"});
    auto expected = fixtures::kWorkedFrame;
    expected[0] = 0xFF;
    expected[1] = 0xFF;
    // Until the server opens the device for the connection the far end reads nothing but a
    // hang-up, so the frame is collected once send is done; the line keeps what it carried.
    EXPECT_EQ(send.Wait(kStart), 0) << send.Errors();
    EXPECT_EQ(pty.Collect(expected.size() + 1, 5s), expected);
  }
}

}  // namespace
