// The Win32 port under Wine, on pseudo-terminals mapped as COM ports: the test holds the far end
// and reads the line's settings where the kernel keeps them while the Windows program holds the
// port, as the POSIX port's tests do. The command line's list of the ports Wine maps, too.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/frames.h"
#include "tests/support/pty.h"
#include "tests/support/row_trace.h"
#include "tests/support/wine.h"

namespace {

using namespace std::chrono_literals;
using fixtures::Bytes;
using fixtures::ChildProcess;
using fixtures::PtyPair;
using fixtures::WinePrefix;
using fixtures::WineProcess;

// A first start of Wine on a busy machine takes tens of seconds; later ones about one.
constexpr auto kStart = 120s;
constexpr auto kAnswer = 30s;

std::string Hex(const Bytes& bytes) {
  std::string text;
  char two[3];
  for (const auto byte : bytes) {
    std::snprintf(two, sizeof two, "%02X", byte);
    text += two;
  }
  return text;
}

// The probe holding COM<number>, which is mapped onto the pseudo-terminal's slave.
class Probe {
 public:
  Probe(PtyPair& pty, int number) : process_(Start(pty, number)) {
    EXPECT_EQ(process_.ReadLine(kStart), "ready") << process_.Errors();
    EXPECT_EQ(Ask("open COM" + std::to_string(number)), "ok");
  }
  ~Probe() {
    process_.WriteLine("close");
    EXPECT_EQ(process_.Wait(kAnswer), 0) << process_.Errors();
  }
  std::string Ask(const std::string& line) {
    process_.WriteLine(line);
    return process_.ReadLine(kAnswer).value_or("(no answer) " + process_.Errors());
  }

 private:
  static WineProcess Start(PtyPair& pty, int number) {
    WinePrefix::Shared().MapPort(number, pty.SlavePath());
    return WineProcess(TOLVANER_PORT_PROBE, {});
  }
  WineProcess process_;
};

TEST(WinePort, SettingsReachTheLineOrAreRefused) {
  struct Row {
    const char* shows;
    std::int32_t rate;
    int parity;
    int stopBits;
    bool taken;  // false: Wine cannot make it on a pseudo-terminal, and the port says so
    bool odd, stick, twoStops;
    const char* guards;  // the fault a different line or answer would be
  };
  const Row rows[] = {
      {"the slowest rate", 110, 0, 0, true, false, false, false, "a named rate set wrongly"},
      {"the window's default rate", 9600, 0, 0, true, false, false, false, "9600 set wrongly"},
      {"a fast rate", 115200, 0, 0, true, false, false, false, "115200 set wrongly"},
      {"the fastest rate offered", 3000000, 0, 0, true, false, false, false, "3 Mbaud refused"},
      {"a rate Wine rounds is refused, not run at 38400", 14400, 0, 0, false, false, false, false,
       "14400 quietly run at 38400"},
      {"another rate Wine rounds", 256000, 0, 0, false, false, false, false,
       "256000 quietly run at 38400"},
      {"odd parity sets the odd bit alone", 9600, 1, 0, true, true, false, false, "odd not odd"},
      {"even parity clears odd and stick", 9600, 2, 0, true, false, false, false, "even set odd"},
      {"mark parity sets stick and odd", 9600, 3, 0, true, true, true, false, "mark not stick odd"},
      {"space parity sets stick alone", 9600, 4, 0, true, false, true, false, "space not stick"},
      {"two stop bits beside parity", 19200, 4, 2, true, false, true, true, "two stops lost"},
      {"1.5 stop bits are refused", 19200, 0, 1, false, false, false, false,
       "1.5 stop bits quietly made 1 or 2"},
  };
  PtyPair pty;
  Probe probe(pty, 5);
  for (const auto& row : rows) {
    SCOPED_TRACE(fixtures::RowTrace(row));
    const std::string answer =
        probe.Ask("set " + std::to_string(row.rate) + " " + std::to_string(row.parity) + " " +
                  std::to_string(row.stopBits));
    if (!row.taken) {
      EXPECT_EQ(answer.rfind("fail unsupported", 0), 0u) << answer;
      continue;
    }
    ASSERT_EQ(answer, "ok");
    const auto line = pty.Settings();
    EXPECT_EQ(line.ospeed, static_cast<std::uint32_t>(row.rate));
    EXPECT_EQ(line.ispeed, static_cast<std::uint32_t>(row.rate));
    EXPECT_EQ((line.cflag & PARODD) != 0, row.odd);
    EXPECT_EQ((line.cflag & CMSPAR) != 0, row.stick);
    EXPECT_EQ((line.cflag & CSTOPB) != 0, row.twoStops);
    EXPECT_EQ(line.cflag & CSIZE, static_cast<std::uint32_t>(CS8));
    // Raw: no echo, no line editing, no XON/XOFF taken out of the data.
    EXPECT_EQ(line.lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(line.iflag & (IXON | IXOFF | ICRNL), 0u);
    // Parity is left out: the pseudo-terminal's driver clears its enable bit, after which Wine
    // reads back no parity or a stray code; the odd and stick bits above show what was set.
    unsigned long rate = 0;
    unsigned byteSize = 0;
    unsigned parity = 0;
    unsigned stopBits = 0;
    const std::string back = probe.Ask("get");
    ASSERT_EQ(std::sscanf(back.c_str(), "ok %lu %u %u %u", &rate, &byteSize, &parity, &stopBits), 4)
        << back;
    EXPECT_EQ(rate, static_cast<unsigned long>(row.rate)) << "the port reads back another rate";
    EXPECT_EQ(byteSize, 8u);
    EXPECT_EQ(stopBits, static_cast<unsigned>(row.stopBits));
  }
}

TEST(WinePort, EveryByteValuePassesBothWaysAndABurstIsQueuedUnread) {
  Bytes upward(256);
  for (std::size_t i = 0; i < upward.size(); ++i) {
    upward[i] = static_cast<std::uint8_t>(i);
  }
  const Bytes downward(upward.rbegin(), upward.rend());
  PtyPair pty;
  Probe probe(pty, 6);
  ASSERT_EQ(probe.Ask("set 115200 0 0"), "ok");

  pty.Inject(upward);
  EXPECT_EQ(probe.Ask("read 256 20000"), "ok " + Hex(upward));
  EXPECT_EQ(probe.Ask("write " + Hex(downward)), "ok 256");
  EXPECT_EQ(pty.Collect(downward.size(), 20s), downward);

  // Several times what the pseudo-terminal holds: the injection only ends if the port's reader
  // drains the line while nobody reads, and the status call counts all of it.
  Bytes burst(256 * 1024);
  for (std::size_t i = 0; i < burst.size(); ++i) {
    burst[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  }
  pty.Inject(burst);
  EXPECT_EQ(probe.Ask("queued 262144 20000"), "ok 262144 0");
  EXPECT_EQ(probe.Ask("read 262144 20000"), "ok " + Hex(burst));
}

TEST(WinePort, BytesAfterASilenceLongerThanTheReadersWaitStillArrive) {
  // The port's reader waits in the driver on a read that ends empty after a second of silence:
  // that end is neither a failure nor an unplug, and the next byte wakes it as the first did.
  PtyPair pty;
  Probe probe(pty, 9);
  ASSERT_EQ(probe.Ask("set 9600 0 0"), "ok");
  const Bytes first = {0x2B, 0x95};
  pty.Inject(first);
  ASSERT_EQ(probe.Ask("read 2 20000"), "ok " + Hex(first));
  std::this_thread::sleep_for(2500ms);
  const Bytes late = {0xA9, 0x4B, 0x00};
  pty.Inject(late);
  EXPECT_EQ(probe.Ask("read 3 20000"), "ok " + Hex(late));
  EXPECT_EQ(probe.Ask("queued 0 0"), "ok 0 0") << "the port was taken for gone, or a byte doubled";
}

TEST(WinePort, APeerThatNeverReadsCannotHoldAWrite) {
  PtyPair pty;
  Probe probe(pty, 7);
  // At 3 Mbaud the bound is the 500 ms floor; 64 KiB is several times what the line holds.
  ASSERT_EQ(probe.Ask("set 3000000 0 0"), "ok");
  const std::string answer = probe.Ask("writefill 65536");
  unsigned long put = 0;
  ASSERT_EQ(std::sscanf(answer.c_str(), "fail timed-out %lu", &put), 1) << answer;
  ASSERT_GT(put, 0u);
  ASSERT_LT(put, 65536u);
  Bytes expected(put);
  for (std::size_t i = 0; i < put; ++i) {
    expected[i] = static_cast<std::uint8_t>(i % 251);
  }
  EXPECT_EQ(pty.Collect(put + 1, 5s), expected) << "the count is not what reached the far end";
}

TEST(WinePort, AVanishedDeviceFailsTheStatusCall) {
  PtyPair pty;
  Probe probe(pty, 8);
  ASSERT_EQ(probe.Ask("set 9600 0 0"), "ok");
  ASSERT_EQ(probe.Ask("queued 0 0"), "ok 0 0");
  pty.Unplug();
  const std::string answer = probe.Ask("gone 20000");
  EXPECT_EQ(answer.rfind("ok ", 0), 0u) << answer;
  EXPECT_NE(answer.find("read-gone"), std::string::npos)
      << "a read of a gone port with nothing queued passes for no data: " << answer;
}

TEST(WinePort, WhatWasQueuedBeforeTheDeviceVanishedIsReadBeforeItIsGone) {
  PtyPair pty;
  Probe probe(pty, 13);
  ASSERT_EQ(probe.Ask("set 9600 0 0"), "ok");
  Bytes frames;
  for (std::uint8_t n = 0; n < 10; ++n) {
    const Bytes frame = fixtures::Frame(2, 1, {n});
    frames.insert(frames.end(), frame.begin(), frame.end());
  }
  pty.Inject(frames);
  const std::string count = std::to_string(frames.size());
  ASSERT_EQ(probe.Ask("queued " + count + " 20000"), "ok " + count + " 0");
  pty.Unplug();
  EXPECT_EQ(probe.Ask("read " + count + " 20000"), "ok " + Hex(frames))
      << "the status call said gone with bytes still queued";
  const std::string answer = probe.Ask("gone 20000");
  EXPECT_EQ(answer.rfind("ok gone read-gone", 0), 0u) << answer;
}

TEST(WinePort, TheCommandLineSendsAndListensOnAComPort) {
  PtyPair pty;
  WinePrefix::Shared().MapPort(12, pty.SlavePath());
  {
    WineProcess send(TOLVANER_CLI_EXE,
                     {"send", "--port", "COM12", "--baud", "19200", "--parity", "ODD",
                      "--stop-bits", "2", "--preamble-length", "1", "01", "02"});
    ASSERT_EQ(send.Wait(kStart), 0) << send.Errors();
    EXPECT_EQ(pty.Collect(fixtures::kWorkedFrame.size() + 1, 5s), fixtures::kWorkedFrame);
    EXPECT_EQ(pty.Settings().ospeed, 19200u);
  }
  {
    WineProcess listen(TOLVANER_CLI_EXE,
                       {"listen", "--port", "COM12", "--count", "1", "--timeout", "60000"});
    // Bytes written before the port is open are the far end's alone; listen sets 9600 once it
    // holds the port, which is when the frame can go.
    for (const auto deadline = std::chrono::steady_clock::now() + kStart;
         pty.Settings().ospeed != 9600 && std::chrono::steady_clock::now() < deadline;) {
      std::this_thread::sleep_for(50ms);
    }
    pty.Inject(fixtures::kWorkedFrame);
    EXPECT_EQ(listen.ReadLine(kAnswer),
              "frame=ok bits=ok crc=ok from=0001 to=0002 bytes=22 payload=0102");
    EXPECT_EQ(listen.Wait(kAnswer), 0) << listen.Errors();
  }
  {
    WineProcess listen(TOLVANER_CLI_EXE, {"listen", "--port", "COM12", "--baud", "115200"});
    for (const auto deadline = std::chrono::steady_clock::now() + kStart;
         pty.Settings().ospeed != 115200 && std::chrono::steady_clock::now() < deadline;) {
      std::this_thread::sleep_for(50ms);
    }
    pty.Unplug();
    EXPECT_EQ(listen.Wait(kAnswer), 1) << "a vanished port left listen running";
    EXPECT_NE(listen.Errors().find("went away"), std::string::npos) << listen.Errors();
  }
}

TEST(WinePort, TheCommandLineListsTheComPortsWineMapsInNumberOrder) {
  // Wine puts in its device map the ports HKLM\Software\Wine\Ports names, and only as its
  // services start: the ports are named in a prefix of this test's own, whose server is then
  // restarted.
  unsetenv("TOLVANER_TEST_WINEPREFIX");
  PtyPair second;
  PtyPair tenth;
  for (const auto& [number, pty] : {std::pair{2, &second}, std::pair{10, &tenth}}) {
    WineProcess named("reg", {"add", "HKLM\\Software\\Wine\\Ports", "/v",
                              "COM" + std::to_string(number), "/d", pty->SlavePath(), "/f"});
    ASSERT_EQ(named.Wait(kStart), 0) << named.Errors();
  }
  ChildProcess stop("wineserver", {"-k"}, {});
  ASSERT_EQ(stop.Wait(kAnswer), 0) << stop.Errors();

  WineProcess ports(TOLVANER_CLI_EXE, {"ports"});
  ASSERT_EQ(ports.Wait(kStart), 0) << ports.Errors();
  const std::string text = ports.RestOfOutput();
  std::vector<std::string> lines;
  std::istringstream listed(text);
  for (std::string line; std::getline(listed, line);) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    lines.push_back(line);
  }
  // The machine's own ports that Wine finds (/dev/ttyS0 as COM1, say) are listed as well.
  const auto listedSecond =
      std::find(lines.begin(), lines.end(), "COM2            serial port (\\Device\\Serial1)");
  const auto listedTenth =
      std::find(lines.begin(), lines.end(), "COM10           serial port (\\Device\\Serial9)");
  ASSERT_NE(listedSecond, lines.end()) << text << ports.Errors();
  ASSERT_NE(listedTenth, lines.end()) << text << ports.Errors();
  EXPECT_LT(listedSecond, listedTenth)
      << "COM10 listed before COM2, as names compared letter by letter";
}

}  // namespace
