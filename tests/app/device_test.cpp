// The window against the virtual device, run as a separate process on its pseudo-terminal: the
// echo of a frame sent with "Передать", each kind of damaged reply, and a flood received whole.
// The device keeps real time, so the test polls with short real pauses until its reply is in.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/app/program.h"
#include "tests/support/cli_process.h"
#include "tests/support/flood_report.h"
#include "tests/support/frames.h"
#include "tests/support/row_trace.h"
#include "tests/support/ser2net.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How the program reaches the device: its pseudo-terminal, or ser2net fronting that.
enum class Reach { kLocal, kRfc2217 };

// The device in a process of its own, and the program with its port open on the device's end.
struct Bench {
  explicit Bench(std::vector<std::string> deviceArgs,
                 std::optional<std::string> settingsFile = std::nullopt,
                 Reach reach = Reach::kLocal)
      : device(DeviceCommand(std::move(deviceArgs))), p(std::move(settingsFile)) {
    const auto path = device.ReadLine(10s);
    EXPECT_TRUE(path.has_value()) << "the device named no port: " << device.Errors();
    if (reach == Reach::kRfc2217) {
      server =
          std::make_unique<fixtures::Ser2net>(path.value_or(""), fixtures::Ser2net::Mode::kRfc2217);
      p.OpenPort(server->PortName());
    } else {
      p.OpenPort(path.value_or(""));
    }
    EXPECT_TRUE(p.backend.boxes.empty()) << p.backend.BoxTexts()[0];
  }
  ~Bench() { f.CheckBox4.SetChecked(false); }

  static std::vector<std::string> DeviceCommand(std::vector<std::string> args) {
    args.insert(args.begin(), "device");
    return args;
  }

  fixtures::CliProcess device;
  std::unique_ptr<fixtures::Ser2net> server;
  fixtures::Program p;
  TForm1& f = p.form1;
};

// The worked frame's payload and preamble length, typed as a user types them.
void TypeWorkedFrame(TForm1& f) {
  f.Memo1.UserType("01\n02\n");
  f.Edit5.UserType("1");
}

// Clicks "Передать" and polls until the reply's frame is over (its frame lamp lit) or, with
// `untilStart`, until its start mark has been read. Returns the virtual time of the poll that
// read the start mark; no value if no reply came within ten seconds, a bound only a broken
// device or a stalled machine reaches.
std::optional<long> SendAndAwaitReply(Bench& b, bool untilStart = false) {
  b.f.Button1.UserClick();
  std::optional<long> started;
  for (const auto deadline = Clock::now() + 10s; Clock::now() < deadline;
       std::this_thread::sleep_for(2ms)) {
    b.p.Poll();
    const bool over = b.f.Shape1.BrushColor() != kLampGrey;
    if (!started && (over || b.f.State.RxState != 1)) {
      started = b.p.backend.Now();
    }
    if (over || (started && untilStart)) {
      return started;
    }
  }
  return std::nullopt;
}

char LampLetter(ui::Color c) {
  return c == kLampGreen ? 'G' : c == kLampRed ? 'R' : c == kLampGrey ? '-' : '?';
}

// What the receive column shows.
struct View {
  std::string lamps;  // frame, bits, CRC: G green, R red, - grey
  std::vector<std::string> memo2;
  std::string edit12, edit13;  // sender, receiver
  bool operator==(const View&) const = default;
};

void PrintTo(const View& v, std::ostream* os) {
  *os << "lamps " << v.lamps << ", Memo2 " << testing::PrintToString(v.memo2) << ", Edit12 '"
      << v.edit12 << "', Edit13 '" << v.edit13 << "'";
}

View Seen(const TForm1& f) {
  View v{.lamps = {LampLetter(f.Shape1.BrushColor()), LampLetter(f.Shape2.BrushColor()),
                   LampLetter(f.Shape3.BrushColor())},
         .edit12 = f.Edit12.Text(),
         .edit13 = f.Edit13.Text()};
  for (int i = 0; i < f.Memo2.Lines().Count(); ++i) {
    v.memo2.push_back(f.Memo2.Lines().Get(i));
  }
  return v;
}

const std::vector<std::string> kOnce = {"01", "02"};
const std::vector<std::string> kTwice = {"01", "02", "01", "02"};
// The device's echo of the worked frame: from 0002 back to 0001.
const View kEcho = {"GGG", kOnce, "0002", "0001"};

TEST(WindowAndDevice, WorkedFrameComesBackToTheReceiveBufferAndTheLog) {
  // The device echoes only a frame that reached it byte for byte; through ser2net the port is
  // rfc2217://127.0.0.1:PORT, typed into "Порт", with DTR and RTS requests left unanswered.
  for (const Reach reach : {Reach::kLocal, Reach::kRfc2217}) {
    if (reach == Reach::kRfc2217 && !fixtures::Ser2net::Program()) {
      GTEST_SKIP() << "ser2net is not installed (scripts/install-deps.sh adds it)";
    }
    SCOPED_TRACE(reach == Reach::kLocal ? "its pseudo-terminal" : "through ser2net");
    Bench b({}, std::nullopt, reach);
    TypeWorkedFrame(b.f);
    b.f.CheckBox1.UserClick();  // a DTR request the server never answers costs no message
    b.f.CheckBox3.UserClick();
    ASSERT_TRUE(SendAndAwaitReply(b)) << "no reply within 10 s";
    EXPECT_EQ(Seen(b.f), kEcho);
    EXPECT_EQ(fixtures::ReadFile(b.p.dir / "tolvaner.rxd"), "--\n01\n02\n");
    EXPECT_TRUE(b.p.backend.boxes.empty()) << b.p.backend.BoxTexts()[0];
  }
}

TEST(WindowAndDevice, EachDamagedReplyShowsItsLampsAndDeliversWhatItShould) {
  struct Row {
    const char* shows;
    const char* kind;  // --fault
    bool acceptDamaged;
    bool timesOut;       // no end mark: the frame time-out ends it
    View view;           // after a good reply and then the damaged one
    const char* guards;  // the fault a different window would be
  };
  const Row rows[] = {
      {"a checksum error drops the packet and its identifiers",
       "crc",
       false,
       false,
       {"GGR", kOnce, "", ""},
       "a checksum error delivered, or the dropped packet's identifiers kept"},
      {"a checksum error is delivered when damaged packets are accepted",
       "crc",
       true,
       false,
       {"GGR", kTwice, "0002", "0001"},
       "a checksum error dropped though damaged packets are accepted"},
      {"an invalid code byte drops the payload",
       "bits",
       false,
       false,
       {"GRG", kOnce, "0002", "0001"},
       "an invalid code byte delivered"},
      {"an invalid code byte is delivered when damaged packets are accepted",
       "bits",
       true,
       false,
       {"GRG", kTwice, "0002", "0001"},
       "an invalid code byte dropped though damaged packets are accepted"},
      {"an odd frame shows its lamps and delivers nothing",
       "odd",
       false,
       false,
       {"GR-", kOnce, "0002", "0001"},
       "an odd frame delivered or its lamps wrong"},
      {"an odd frame delivers nothing though damaged packets are accepted",
       "odd",
       true,
       false,
       {"GR-", kOnce, "0002", "0001"},
       "an odd frame delivered because damaged packets are accepted"},
      {"a frame without an end mark is dropped at its time-out",
       "unterminated",
       false,
       true,
       {"R--", kOnce, "0002", "0001"},
       "a frame without an end mark not dropped at its time-out, or dropped early"},
      {"noise before the start mark leaves a good frame good",
       "noise",
       false,
       false,
       {"GGG", kTwice, "0002", "0001"},
       "noise before the start mark spoiling a good frame"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(fixtures::RowTrace(row));
    // Good and damaged replies take turns, so the fields hold a packet's identifiers first and
    // clearing them shows.
    Bench b({"--fault", "none", "--fault", row.kind});
    TypeWorkedFrame(b.f);
    if (row.acceptDamaged) {
      b.f.CheckBox5.UserClick();
    }
    ASSERT_TRUE(SendAndAwaitReply(b)) << "no good reply within 10 s";
    ASSERT_EQ(Seen(b.f), kEcho);
    // Whole polls, so that a poll ends where the window's poll timer fires: the lamps go grey
    // again after 250 ms.
    for (int i = 0; i < 5; ++i) {
      b.p.Poll();
    }

    const auto started = SendAndAwaitReply(b, row.timesOut);
    ASSERT_TRUE(started) << "no damaged reply within 10 s";
    if (row.timesOut) {
      b.p.backend.Advance(static_cast<int>(*started + 999 - b.p.backend.Now()));
      EXPECT_EQ(Seen(b.f).lamps, "---") << "ended before its time-out";
      b.p.backend.Advance(1);
    }
    EXPECT_EQ(Seen(b.f), row.view);
    EXPECT_TRUE(b.p.backend.boxes.empty()) << b.p.backend.BoxTexts()[0];
  }
}

TEST(WindowAndDevice, AFloodIsReceivedWithNothingLostThatReachedTheLine) {
  // The line rate that carries the flood at ten bits a byte, as a user would set it.
  Bench b({"--flood", "25600"}, "BAUD=256000\n");
  const auto opened = Clock::now();
  // The log keeps every payload line; the receive buffer empties itself at 4096.
  b.f.CheckBox3.UserClick();
  // The program's timer pace, kept in real time: the device sends whether or not anyone reads.
  for (int n = 1; Clock::now() - opened < 3s; ++n) {
    std::this_thread::sleep_until(opened + n * 55ms);
    b.p.Poll();
  }
  b.device.Signal(SIGTERM);
  ASSERT_EQ(b.device.Wait(10s), 0);
  // The device drops a frame only when the program's side of the line is full, which a poll
  // late by most of a second on a busy machine could cause; those numbers are the device's loss,
  // not the window's.
  const std::string report = fixtures::LastFloodReport(b.device.Errors());
  const auto dropped = fixtures::FloodDrops(report);

  // Each frame carries its number, high byte first, counting from 0 at the open.
  const std::string log = fixtures::ReadFile(b.p.dir / "tolvaner.rxd").value_or("");
  EXPECT_TRUE(log.starts_with("--\n"));
  bool partial = false;
  const auto counters = fixtures::LoggedCounters(log, partial);
  EXPECT_EQ(fixtures::FirstGap(counters, dropped), "") << report;
  EXPECT_FALSE(partial) << "a frame delivered in part";
  EXPECT_GT(counters.size(), 100u) << report;
  EXPECT_TRUE(b.p.backend.boxes.empty()) << b.p.backend.BoxTexts()[0];
}

}  // namespace
