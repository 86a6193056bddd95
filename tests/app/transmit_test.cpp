// "Передать" and the transmit buffer through a real pseudo-terminal: the bytes on the line, the
// size of every write, what the fields and hidden lists hold afterwards, and what is refused.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/program.h"
#include "tests/support/frames.h"
#include "tests/support/row_trace.h"
#include "text/characters.h"
#include "text/convert.h"

namespace {

using fixtures::Bytes;
using fixtures::Program;
using fixtures::PtyPair;
using namespace std::chrono_literals;

using fixtures::Station;

// What one click on "Передать" put on the line.
struct Sent {
  std::string bytes;  // as the far end read them, in hex
  std::vector<std::size_t> writes;
};

std::string HexText(const Bytes& bytes) {
  std::string out;
  for (std::uint8_t b : bytes) {
    out += (out.empty() ? "" : " ") + text::FormatHex2(b);
  }
  return out;
}

Sent Transmit(Station& s) {
  s.p.serial.writes.clear();
  s.f.Button1.UserClick();
  const auto& writes = s.p.serial.writes;
  // The writes are synchronous, so their sizes say how much the far end is to read.
  const std::size_t total = std::accumulate(writes.begin(), writes.end(), std::size_t{0});
  return {HexText(s.far.Collect(total, 5s)), writes};
}

// `count` payload lines 00, 01, 02, ... as typed, and the bytes they stand for.
std::string PayloadText(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += text::FormatHex2(static_cast<std::uint8_t>(i)) + "\n";
  }
  return out;
}
Bytes PayloadBytes(int count) {
  Bytes out;
  for (int i = 0; i < count; ++i) {
    out.push_back(static_cast<std::uint8_t>(i));
  }
  return out;
}

TEST(Transmit, WorkedFrameGoesOutByteForByteAndTheListsKeepIt) {
  Station s;
  s.f.Memo1.UserType("01\n02\n");
  s.f.Edit5.UserType("1");
  // The second click shows that the hidden lists are emptied first, not appended to.
  for (int click = 0; click < 2; ++click) {
    const Sent sent = Transmit(s);
    EXPECT_EQ(sent.bytes,
              "B2 4D 2B 6A 55 69 95 55 69 55 55 55 55 55 59 55 55 55 56 55 56 55 59 4B");
    EXPECT_EQ(sent.writes, (std::vector<std::size_t>{2, 1, 20, 1}));
    EXPECT_EQ(s.f.Memo4.Text(), "06\n00\n00\n02\n00\n01\n01\n02\n");
    EXPECT_EQ(s.f.Memo3.Text(), "112\n104\n6\n0\n0\n2\n0\n1\n1\n2\n");
  }
  EXPECT_EQ(s.f.Memo1.Lines().Text(), "01\n02\n");
}

TEST(Transmit, CodedPartGoesOutInSlicesOfAtMost256Bytes) {
  struct Row {
    const char* shows;
    int payloadLines;
    int packetLines;  // Memo4
    int blockLines;   // Memo3
    std::vector<std::size_t> writes;
    const char* guards;  // the fault different writes would be
  };
  const Row rows[] = {
      {"an empty buffer sends a frame with no payload",
       0,
       6,
       8,
       {0, 1, 16, 1},
       "an empty buffer sending no frame"},
      {"a short last block goes out as it is",
       40,
       46,
       52,
       {0, 1, 104, 1},
       "a short last block padded or dropped"},
      {"a block list over 128 lines goes out in slices of 256 bytes",
       260,
       266,
       300,
       {0, 1, 256, 256, 88, 1},
       "a block list over 128 lines overrunning the staging buffer"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(fixtures::RowTrace(row));
    Station s;
    s.f.Memo1.UserType(PayloadText(row.payloadLines));
    const Sent sent = Transmit(s);
    EXPECT_EQ(sent.writes, row.writes);
    EXPECT_EQ(sent.bytes, HexText(fixtures::Frame(0x0002, 0x0001, PayloadBytes(row.payloadLines))));
    EXPECT_EQ(s.f.Memo4.Count(), row.packetLines);
    EXPECT_EQ(s.f.Memo3.Count(), row.blockLines);
  }
}

// A peer that stops reading for a while, or for good: once a write gives up before the port took
// all of it, nothing more of that frame goes out, no later slice and no end mark, so the peer
// sees the whole frame or its beginning, which it drops for want of an end mark, never a frame
// with a hole. Nothing is reported and the click returns.
TEST(Transmit, AStalledWriteEndsTheFrameThere) {
  // 20,000 lines: 45,018 bytes, twice what the pseudo-terminal holds, so that a write finds the
  // line full while the peer is not reading. At 115,200 baud each slice's write gives up after
  // the 500 ms floor, while the frame's own bound (twice its 3.9 s line time) outlasts every
  // stall here: only the slice's bound can cut the frame.
  constexpr int kLines = 20'000;
  enum class Arrives { Whole, Beginning, Either };
  struct Row {
    const char* shows;
    std::optional<std::chrono::milliseconds>
        stall;  // none: the peer reads again only after the click
    Arrives arrives;
    const char* guards;  // the fault a different arrival would be
  };
  const Row rows[] = {
      {"a short stall only delays the frame", 50ms, Arrives::Whole,
       "a write given up before its bound"},
      {"a stall as long as a slice's bound gives the frame or its beginning", 500ms,
       Arrives::Either, "a frame with a hole"},
      {"a stall past a slice's bound ends the frame at that slice", 1500ms, Arrives::Beginning,
       "the slices after a timed-out one, and the end mark, sent after a hole"},
      {"a peer that takes nothing more ends the frame at the first slice it refuses", std::nullopt,
       Arrives::Beginning, "the click held for every slice's bound in turn"},
  };
  const Bytes frame = fixtures::Frame(0x0002, 0x0001, PayloadBytes(kLines));
  for (const auto& row : rows) {
    SCOPED_TRACE(fixtures::RowTrace(row));
    Station s("BAUD=115200\n");
    s.f.Memo1.UserType(PayloadText(kLines));
    // The peer reads the frame's first bytes, so the writes have begun, then stops reading for
    // the stall, then reads on until the click is over and nothing more comes.
    Bytes arrived;
    std::atomic<bool> clickOver = false;
    std::thread peer([&] {
      arrived = s.far.Collect(1000, 10s);
      if (row.stall) {
        std::this_thread::sleep_for(*row.stall);
      } else {
        while (!clickOver) {
          std::this_thread::sleep_for(10ms);
        }
      }
      for (;;) {
        const bool last = clickOver;
        const Bytes more = s.far.Collect(frame.size(), 100ms);
        arrived.insert(arrived.end(), more.begin(), more.end());
        if (arrived.size() >= frame.size() || (last && more.empty())) {
          break;
        }
      }
    });
    s.f.Button1.UserClick();
    clickOver = true;
    peer.join();

    ASSERT_LE(arrived.size(), frame.size());
    EXPECT_TRUE(std::equal(arrived.begin(), arrived.end(), frame.begin()))
        << "what arrived is not the frame's beginning: the frame has a hole";
    const bool whole = arrived.size() == frame.size();
    if (row.arrives == Arrives::Whole) {
      EXPECT_TRUE(whole) << arrived.size() << " of " << frame.size() << " bytes";
    } else if (row.arrives == Arrives::Beginning) {
      EXPECT_FALSE(whole) << "the frame went out whole though the peer stalled";
      // The preamble (none), the start mark, then the slices up to the one the peer refused.
      const std::size_t allWrites = 2 + (frame.size() - 2 + 255) / 256 + 1;
      EXPECT_LT(s.p.serial.writes.size(), allWrites - 1) << "written on after the cut";
    }
    // Nothing is reported; the window goes on.
    EXPECT_TRUE(s.p.backend.boxes.empty());
    EXPECT_TRUE(s.f.Button1.Enabled());
  }
}

TEST(Transmit, IdentifierFieldsArePaddedWrittenBackAndSentInRouteOrder) {
  struct Row {
    const char* shows;
    std::string receiver, sender;
    std::array<std::string, 5> route;  // Edit7 .. Edit11 as typed
    std::string header;                // Memo4's header lines
    std::array<std::string, 5> routeAfter;
    const char* guards;  // the fault a different frame would be
  };
  const Row rows[] = {
      {"short identifiers are padded to four digits",
       "2",
       "",
       {},
       "06 00 00 02 00 00",
       {},
       "short identifiers not padded"},
      {"retransmitters are counted and sent last hop first",
       "ABCD",
       "1",
       {"10", "", "30", "", ""},
       "0A 00 AB CD 00 01 00 30 00 10",
       {"0010", "", "0030", "", ""},
       "retransmitters counted wrongly or sent first hop first"},
      {"a full route sends all five hops",
       "2",
       "1",
       {"1", "2", "3", "4", "5"},
       "10 00 00 02 00 01 00 05 00 04 00 03 00 02 00 01",
       {"0001", "0002", "0003", "0004", "0005"},
       "a full route losing a hop"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(fixtures::RowTrace(row));
    Station s;
    ui::Edit* routeFields[] = {&s.f.Edit7, &s.f.Edit8, &s.f.Edit9, &s.f.Edit10, &s.f.Edit11};
    s.f.Edit4.UserType(row.receiver);
    s.f.Edit3.UserType(row.sender);
    std::vector<std::uint16_t> route;
    for (std::size_t i = 0; i < 5; ++i) {
      routeFields[i]->UserType(row.route[i]);
      if (!row.route[i].empty()) {
        route.push_back(static_cast<std::uint16_t>(*text::ScanHex(row.route[i])));
      }
    }
    const Sent sent = Transmit(s);

    EXPECT_EQ(s.f.Edit4.Text(), text::FormatHex4(*text::ScanHex(row.receiver)));
    EXPECT_EQ(s.f.Edit3.Text(), row.sender.empty() ? "0000" : "0001");
    for (std::size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(routeFields[i]->Text(), row.routeAfter[i]) << "Edit" << 7 + i;
    }
    std::string header;
    for (int i = 0; i < s.f.Memo4.Count(); ++i) {
      header += (i == 0 ? "" : " ") + s.f.Memo4.Get(i);
    }
    EXPECT_EQ(header, row.header);
    const auto to = static_cast<std::uint16_t>(*text::ScanHex(row.receiver));
    const std::uint16_t from = row.sender.empty() ? 0 : 1;
    EXPECT_EQ(sent.bytes, HexText(fixtures::Frame(to, from, {}, 0xFFFF, route)));
  }
}

TEST(Transmit, ClickingWhileAFieldHasTheFocusRunsItsLeaveHandlerFirst) {
  {
    SCOPED_TRACE("the transmit buffer: tidied on leaving, then cleaned line by line");
    Station s;
    s.f.UserFocus(&s.f.Memo1);
    // Without the tidying, g5 would reach the cleaning as it stands and be refused.
    s.f.Memo1.UserType("g5\n5x\nabc\na\n \n\n  \nff\n");
    const Sent sent = Transmit(s);
    EXPECT_TRUE(s.p.backend.boxes.empty()) << s.p.backend.BoxTexts()[0];
    EXPECT_EQ(s.f.Memo1.Lines().Text(), "05\nAB\n0A\n00\nFF\n");
    EXPECT_EQ(sent.bytes, HexText(fixtures::Frame(0x0002, 0x0001, {0x05, 0xAB, 0x0A, 0x00, 0xFF})));
  }
  {
    SCOPED_TRACE("the network identifier: the new seed is used at once");
    Station s;
    s.f.UserFocus(&s.f.Edit2);
    s.f.Edit2.UserType("1234");
    const Sent sent = Transmit(s);
    EXPECT_EQ(s.f.State.CrcSeed, 0xEDCB);
    EXPECT_EQ(sent.bytes, HexText(fixtures::Frame(0x0002, 0x0001, {}, 0xEDCB)));
  }
}

TEST(Transmit, ClearReceiveBoxEmptiesTheReceiveSideBeforeAnythingIsSent) {
  struct Row {
    const char* shows;
    bool clear;
    const char* preambleLength;
    bool cleared;
    std::size_t writes;
    const char* guards;  // the fault a different receive side would be
  };
  const Row rows[] = {
      {"a ticked box clears the receive side", true, "0", true, 4, "the box ignored"},
      // Refused before the first write, yet already cleared: the clearing comes first.
      {"a ticked box clears it even for a refused transmission", true, "x", true, 0,
       "the clearing waiting for the writes"},
      {"an unticked box leaves the receive side", false, "0", false, 4,
       "the receive side cleared unasked"},
  };
  const auto receiveSide = [](TForm1& f) {
    return f.Memo2.Lines().Text() + "|" + f.Edit1.Text() + "|" + f.Edit6.Text() + "|" +
           f.Edit12.Text() + "|" + f.Edit13.Text();
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(fixtures::RowTrace(row));
    Station s;
    s.p.Arrive(s.far, fixtures::kWorkedFrame);
    s.p.Poll();
    const std::string received = receiveSide(s.f);
    ASSERT_EQ(s.f.Memo2.Lines().Text(), "01\n02\n");
    s.f.CheckBox6.SetChecked(row.clear);
    s.f.Edit5.UserType(row.preambleLength);
    const Sent sent = Transmit(s);
    EXPECT_EQ(sent.writes.size(), row.writes);
    EXPECT_EQ(receiveSide(s.f), row.cleared ? "|0|0||" : received);
  }
}

TEST(Transmit, PreambleLengthIsTheIntegerConversionBoundedToTheStagingBuffer) {
  struct Row {
    const char* text;
    int pairs;
  };
  const Row rows[] = {{"1", 1},     {"80", 80},   {" 7", 7}, {"$10", 16},
                      {"128", 128}, {"200", 128}, {"-3", 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    Station s;
    s.f.Memo1.UserType("01\n02\n");
    s.f.Edit5.UserType(row.text);
    const Sent sent = Transmit(s);
    EXPECT_TRUE(s.p.backend.boxes.empty());
    EXPECT_EQ(sent.writes,
              (std::vector<std::size_t>{static_cast<std::size_t>(2 * row.pairs), 1, 20, 1}));
    EXPECT_EQ(sent.bytes,
              HexText(fixtures::Frame(0x0002, 0x0001, {0x01, 0x02}, 0xFFFF, {}, row.pairs)));
  }
}

TEST(Transmit, TextsThatHoldNoNumberRefuseTheWholeTransmission) {
  struct Row {
    const char* shows;
    const char* guards;  // the fault a transmission that went ahead would be
    std::function<void(TForm1&)> set;
    std::string message;
  };
  const Row rows[] = {
      {"an empty preamble length refuses the transmission", "an empty preamble length sent as 0",
       [](TForm1& f) { f.Edit5.UserType(""); }, "'' is not a valid integer value."},
      {"a preamble length with a trailing blank refuses it", "a trailing blank accepted",
       [](TForm1& f) { f.Edit5.UserType("1 "); }, "'1 ' is not a valid integer value."},
      {"a receiver part with no digit refuses it",
       "a receiver part with no digit sent as some byte", [](TForm1& f) { f.Edit4.UserType("zz"); },
       "'00ZZ' is not a valid hexadecimal identifier."},
      {"a sender part with no digit refuses it", "a sender part with no digit sent as some byte",
       [](TForm1& f) { f.Edit3.UserType("G1"); }, "'00G1' is not a valid hexadecimal identifier."},
      {"a retransmitter with a part that is no number refuses it", "a retransmitter sent partly",
       [](TForm1& f) { f.Edit9.UserType("XY12"); },
       "'XY12' is not a valid hexadecimal identifier."},
      // Put there from code, so no leaving of the buffer tidied it.
      {"a buffer line with no digit refuses it", "a buffer line with no digit sent as some byte",
       [](TForm1& f) { f.Memo1.Lines().SetText("01\nGG\n"); },
       "'GG' is not a valid hexadecimal byte."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(fixtures::RowTrace(row));
    Station s;
    row.set(s.f);
    const Sent sent = Transmit(s);
    EXPECT_TRUE(sent.writes.empty()) << "writes: " << sent.writes.size();
    EXPECT_EQ(s.p.backend.BoxTexts(), (std::vector<std::string>{row.message}));
    ASSERT_FALSE(s.p.backend.boxes.empty());
    EXPECT_EQ(s.p.backend.boxes[0].icon, ui::MessageIcon::Stop);
  }
}

// A character outside the hexadecimal digits is one position whatever its bytes: the transmit
// buffer tidies it to one blank, and in the preamble code it is one of a part's two characters
// (and no number). The controls hold UTF-8; a byte of Windows-1251 is one character too, and a
// settings file written in Windows-1251 reaches the window as UTF-8.
TEST(Transmit, ALetterIsOnePositionWhateverItsBytes) {
  struct Row {
    const char* shows;
    std::string settingsFile;  // tolvaner.par's bytes; empty: no file
    std::string typedBuffer;   // into the transmit buffer, which the click then leaves
    std::string typedCode;     // into the preamble-code field, a character at a time
    std::string bufferAfter;
    std::string codeField;  // the preamble-code field at the click
    Bytes payload;
    std::uint8_t high, low;  // the preamble pair
  };
  const Row rows[] = {
      {"Ф5 in UTF-8 sends 05", "", "Ф5\n", "", "05\n", "B24D", {0x05}, 0xB2, 0x4D},
      {"Ф5 in Windows-1251 sends 05", "", "\xD4\x35\n", "", "05\n", "B24D", {0x05}, 0xB2, 0x4D},
      {"жA in UTF-8 sends 0A", "", "жA\n", "", "0A\n", "B24D", {0x0A}, 0xB2, 0x4D},
      {"жA in Windows-1251 sends 0A", "", "\xE6\x41\n", "", "0A\n", "B24D", {0x0A}, 0xB2, 0x4D},
      {"Ж in UTF-8 sends 00", "", "Ж\n", "", "00\n", "B24D", {0x00}, 0xB2, 0x4D},
      {"Ж in Windows-1251 sends 00", "", "\xC6\n", "", "00\n", "B24D", {0x00}, 0xB2, 0x4D},
      {"жж12 typed in UTF-8 makes the second preamble byte 12",
       "",
       "01\n",
       "жж12",
       "01\n",
       "жж12",
       {0x01},
       0xB2,
       0x12},
      {"жж12 typed in Windows-1251 does the same",
       "",
       "01\n",
       "\xE6\xE6\x31\x32",
       "01\n",
       "\xE6\xE6\x31\x32",
       {0x01},
       0xB2,
       0x12},
      // The line after the code shows the bytes the code left in the field.
      {"PREAMBCODE=Ж1Ж2 in a UTF-8 file leaves B24D",
       "PREAMBCODE=Ж1Ж2\nTIMEOUT=1000\n",
       "01\n",
       "",
       "01\n",
       "B24D",
       {0x01},
       0xB2,
       0x4D},
      {"PREAMBCODE=Ж1Ж2 in a Windows-1251 file leaves B24D",
       "PREAMBCODE=\xC6\x31\xC6\x32\nTIMEOUT=1000\n",
       "01\n",
       "",
       "01\n",
       "B24D",
       {0x01},
       0xB2,
       0x4D},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.shows);
    Station s(row.settingsFile.empty() ? std::nullopt : std::optional(row.settingsFile));
    std::string typed;
    for (const std::string_view c : text::Characters(row.typedCode)) {
      typed += c;
      s.f.Edit14.UserType(typed);
    }
    s.f.Edit5.UserType("1");
    s.f.UserFocus(&s.f.Memo1);
    s.f.Memo1.UserType(row.typedBuffer);
    const Sent sent = Transmit(s);
    EXPECT_TRUE(s.p.backend.boxes.empty()) << s.p.backend.BoxTexts()[0];
    EXPECT_EQ(s.f.Memo1.Lines().Text(), row.bufferAfter);
    EXPECT_EQ(s.f.Edit14.Text(), row.codeField);
    const auto stream =
        protocol::BuildBlockStream(protocol::BuildPacket(0x0002, 0x0001, {}, row.payload), 0xFFFF);
    EXPECT_EQ(sent.bytes, HexText(protocol::BuildFrame(
                              {.high = row.high, .low = row.low, .pairs = 1}, stream)));
  }
}

// The command-line tool as a separate process, where the build put it.
std::filesystem::path CliPath() {
  return TOLVANER_CLI;
}

struct CliRun {
  int status = -1;
  std::string out;  // standard output and standard error, without the last line feed
};

// The tool with `input` as its standard input.
CliRun RunCli(const std::string& args, const std::string& input = "") {
  fixtures::TempDir dir;
  fixtures::WriteFile(dir / "input", input);
  CliRun run;
  FILE* pipe = popen(
      (CliPath().string() + " " + args + " < '" + (dir / "input").string() + "' 2>&1").c_str(),
      "r");
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    run.out.append(buffer, n);
  }
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (!run.out.empty() && run.out.back() == '\n') {
    run.out.pop_back();
  }
  return run;
}

std::string CliEncode(const std::string& args) {
  const CliRun run = RunCli("encode " + args);
  EXPECT_EQ(run.status, 0) << run.out;
  return run.out;
}

TEST(Transmit, WindowAndCommandLineToolSendTheSameBytes) {
  struct Row {
    std::string netid, from, to;
    std::array<std::string, 5> route;  // Edit7 .. Edit11
    std::string preambleLength, preambleCode;
    int payloadLines;
  };
  const Row rows[] = {
      {"0000", "0001", "0002", {}, "1", "B24D", 2},
      {"1234", "10", "30", {"11", "22", "", "", ""}, "2", "0A0D", 17},
      {"FFFF", "ABCD", "0", {"1", "2", "3", "4", "5"}, "80", "b24d", 300},
      {"7", "FFFF", "FFFF", {"", "", "", "", "9"}, "0", "55AA", 0},
  };
  ASSERT_TRUE(std::filesystem::exists(CliPath())) << CliPath() << " is missing: build tolvaner-cli";
  for (const auto& row : rows) {
    Station s;
    std::string args = "--netid " + row.netid + " --from " + row.from + " --to " + row.to +
                       " --preamble-length " + row.preambleLength + " --preamble-code " +
                       row.preambleCode;
    SCOPED_TRACE(args);
    s.f.UserFocus(&s.f.Edit2);
    s.f.Edit2.UserType(row.netid);
    s.f.Edit3.UserType(row.from);
    s.f.Edit4.UserType(row.to);
    ui::Edit* routeFields[] = {&s.f.Edit7, &s.f.Edit8, &s.f.Edit9, &s.f.Edit10, &s.f.Edit11};
    for (std::size_t i = 0; i < 5; ++i) {
      routeFields[i]->UserType(row.route[i]);
      if (!row.route[i].empty()) {
        args += " --via " + row.route[i];
      }
    }
    s.f.Edit5.UserType(row.preambleLength);
    s.f.Edit14.UserType(row.preambleCode);
    s.f.Memo1.UserType(PayloadText(row.payloadLines));
    args += " --";  // a repeatable option would take the payload bytes as its own values
    for (std::uint8_t b : PayloadBytes(row.payloadLines)) {
      args += " " + text::FormatHex2(b);
    }
    EXPECT_EQ(Transmit(s).bytes, CliEncode(args));
  }
}

// The command line keeps the window's bound: encode and send take the most payload a frame
// carries on the route, and refuse one byte more with one line and status 2, before a port is
// touched.
TEST(Transmit, CommandLineToolRefusesWhatTheWindowRefuses) {
  struct Row {
    const char* shows;
    std::string command;
    int hops;
    int extra;  // bytes past the most a frame carries
    int status;
    std::string line;  // the refusal; empty: the frame is printed
  };
  const Row rows[] = {
      {"encode prints the frame of a full buffer", "encode", 0, 0, 0, ""},
      {"five retransmitters leave room for ten bytes fewer", "encode", 5, 0, 0, ""},
      {"encode refuses one byte more", "encode", 0, 1, 2,
       "tolvaner-cli: payload: 58249 bytes, more than one frame carries (58248 with 0 "
       "retransmitters)"},
      {"and so with a route", "encode", 5, 1, 2,
       "tolvaner-cli: payload: 58239 bytes, more than one frame carries (58238 with 5 "
       "retransmitters)"},
      {"send refuses it before it opens the port", "send --port /dev/tolvaner-none", 0, 1, 2,
       "tolvaner-cli: payload: 58249 bytes, more than one frame carries (58248 with 0 "
       "retransmitters)"},
  };
  ASSERT_TRUE(std::filesystem::exists(CliPath())) << CliPath() << " is missing: build tolvaner-cli";
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.shows));
    const int lines = protocol::MaxPayload(row.hops) + row.extra;
    std::vector<std::uint16_t> route;
    std::string args = row.command;
    for (int hop = 1; hop <= row.hops; ++hop) {
      route.push_back(static_cast<std::uint16_t>(hop));
      args += " --via " + std::to_string(hop);
    }
    std::string input;
    for (std::uint8_t b : PayloadBytes(lines)) {
      input += text::FormatHex2(b) + " ";
    }
    const CliRun run = RunCli(args + " -- -", input);
    EXPECT_EQ(run.status, row.status);
    if (row.line.empty()) {
      EXPECT_EQ(run.out,
                HexText(fixtures::Frame(0x0002, 0x0001, PayloadBytes(lines), 0xFFFF, route)));
    } else {
      EXPECT_EQ(run.out, row.line);
    }
  }
}

}  // namespace
