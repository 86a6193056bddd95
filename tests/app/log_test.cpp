// "Записывать в файл": the received-data log as the window writes it, in a real temporary
// directory, with bytes sent through a pseudo-terminal: separator placement, rejected packets,
// the file held only during a poll, and places, full disks and names the program cannot write.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/app/program.h"
#include "tests/support/frames.h"
#include "tests/support/row_trace.h"

namespace {

namespace fs = std::filesystem;
using fixtures::Bytes;
using fixtures::Frame;
using fixtures::Hex;
using fixtures::kWorkedFrame;
using fixtures::Program;
using fixtures::PtyPair;
using fixtures::ReadFile;

constexpr const char* kLogTrouble =
    "Не удаётся записать файл tolvaner.rxd: принятые данные не сохраняются.";

struct Link : fixtures::Station {
  using Station::Station;

  void Receive(const Bytes& bytes) {
    Station::Receive(bytes);
    p.backend.Advance(1);  // a notice about the log follows its poll at once
  }
  fs::path Log() const { return p.dir / "tolvaner.rxd"; }
};

// The worked frame, payload 01 02; a frame carrying 03; the worked frame with an invalid last
// code byte, which the bit check rejects.
const Bytes kPacketA = kWorkedFrame;
const Bytes kPacketB = Frame(2, 1, {0x03});
Bytes Rejected() {
  Bytes frame = kWorkedFrame;
  frame.at(frame.size() - 2) = 0xD9;
  return frame;
}

// One step of a script: C click the box, A and B a good packet, X a rejected one, N a noise
// byte (data but no frame), E a poll that finds nothing.
void Step(Link& l, char step) {
  switch (step) {
    case 'C':
      l.p.form1.CheckBox3.UserClick();
      break;
    case 'A':
      l.Receive(kPacketA);
      break;
    case 'B':
      l.Receive(kPacketB);
      break;
    case 'X':
      l.Receive(Rejected());
      break;
    case 'N':
      l.Receive(Hex("00"));
      break;
    case 'E':
      l.p.Poll();
      break;
    default:
      FAIL() << "no step '" << step << "'";
  }
}

TEST(ReceiveLog, SeparatorGoesBeforeTheFirstDataReadAfterAToggle) {
  struct Row {
    const char* shows;
    std::optional<std::string> settingsFile;
    const char* steps;
    std::optional<std::string> log;  // no value: no file
    const char* guards;              // the fault a different log would be
  };
  const Row rows[] = {
      {"nothing is logged while the box is unchecked", std::nullopt, "ABN", std::nullopt,
       "logged while the box is unchecked"},
      {"one separator, then every byte", std::nullopt, "CAB", "--\n01\n02\n03\n",
       "separator missing, repeated, or bytes lost"},
      {"the settings file's tick counts as a toggle", "RXTOFILE=YES\n", "AB", "--\n01\n02\n03\n",
       "the settings file's tick taken for no toggle"},
      {"a rejected packet's poll writes the separator alone", std::nullopt, "CX", "--\n",
       "a rejected packet logged, or its poll kept the separator back"},
      {"the separator goes out once around a rejected packet", std::nullopt, "CXB", "--\n03\n",
       "the separator went out twice around a rejected packet"},
      {"the separator goes before data with no delivery", std::nullopt, "CN", "--\n",
       "the separator waits for a delivery instead of data"},
      {"a poll that reads nothing opens no log", std::nullopt, "CEE", std::nullopt,
       "a poll that read nothing opened the log"},
      {"the separator waits past a poll that reads nothing", std::nullopt, "CEA", "--\n01\n02\n",
       "a poll that read nothing took the separator"},
      {"off and on between packets gives one separator", std::nullopt, "CACCB",
       "--\n01\n02\n--\n03\n", "off and on between packets gave other than one separator"},
      {"a packet received while off is not logged", std::nullopt, "CACBCA",
       "--\n01\n02\n--\n01\n02\n", "a packet received while off was logged"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(fixtures::RowTrace(row));
    Link l(row.settingsFile);
    for (const char* s = row.steps; *s != '\0'; ++s) {
      Step(l, *s);
    }
    EXPECT_EQ(ReadFile(l.Log()), row.log) << "(" << row.steps << ")";
    EXPECT_TRUE(l.p.backend.boxes.empty());
  }
}

TEST(ReceiveLog, FileIsAppendedToAndFreeBetweenPolls) {
  Link l;
  fixtures::WriteFile(l.Log(), "FF\n");
  l.p.form1.CheckBox3.UserClick();
  l.Receive(kPacketA);
  EXPECT_EQ(ReadFile(l.Log()), "FF\n--\n01\n02\n") << "what a poll logs is in the file after it";
  EXPECT_EQ(fixtures::OpenDescriptors(l.Log()), 0);
  // Another program may take the file away meanwhile; the next poll starts a new one.
  fs::remove(l.Log());
  l.Receive(kPacketB);
  EXPECT_EQ(ReadFile(l.Log()), "03\n");
  EXPECT_EQ(fixtures::OpenDescriptors(l.Log()), 0);
  // A frame split over two polls: each poll appends what it delivered.
  l.Receive(std::vector(kPacketA.begin(), kPacketA.begin() + 10));
  EXPECT_EQ(ReadFile(l.Log()), "03\n");
  l.Receive(std::vector(kPacketA.begin() + 10, kPacketA.end()));
  EXPECT_EQ(ReadFile(l.Log()), "03\n01\n02\n");
}

TEST(ReceiveLog, TroubleWritingIsToldOnceAndReceptionGoesOn) {
  struct Row {
    const char* name;
    fixtures::ChildOptions child;
    std::function<void(const fs::path& dir)> prepare;  // in the test, before the child starts
    std::function<void(const fs::path& dir)> repair;   // in the child: logging works again
    std::function<void(const fs::path& dir)> spoil;    // in the child: and fails again
    std::optional<std::string> logAfterTrouble;        // checked when given
  };
  const auto none = [](const fs::path&) {};
  const Row rows[] = {
      {"a directory the program may not write",
       {.dropRoot = true},
       [](const fs::path& dir) {
         // The child's own directory, so that it can mend it, but closed to writing.
         if (::geteuid() == 0) {
           ASSERT_EQ(::chown(dir.c_str(), fixtures::kUnprivilegedId, fixtures::kUnprivilegedId), 0);
         }
         fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec |
                                  fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
       },
       [](const fs::path& dir) {
         fs::permissions(dir, fs::perms::owner_write, fs::perm_options::add);
       },
       [](const fs::path& dir) {
         fs::permissions(dir / "tolvaner.rxd",
                         fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
       }},
      {"a full disk, with no half line left in the log",
       {.maxFileSize = 8},  // room for one poll's "01\n02\n", not for two
       // Room for less than any poll's lines until the repair empties the file.
       [](const fs::path& dir) { fixtures::WriteFile(dir / "tolvaner.rxd", "FF\nFF\n"); },
       [](const fs::path& dir) { fs::resize_file(dir / "tolvaner.rxd", 0); },
       none,
       "FF\nFF\n"},
      {"a named pipe as the log, which must not hold the poll",
       {},
       [](const fs::path& dir) { ASSERT_EQ(::mkfifo((dir / "tolvaner.rxd").c_str(), 0666), 0); },
       [](const fs::path& dir) { fs::remove(dir / "tolvaner.rxd"); },
       [](const fs::path& dir) {
         fs::remove(dir / "tolvaner.rxd");
         ASSERT_EQ(::mkfifo((dir / "tolvaner.rxd").c_str(), 0666), 0);
       }},
  };
  for (const auto& row : rows) {
    // The window and its port live in the child: a port's reader thread does not cross a fork.
    const testing::AssertionResult verdict = fixtures::RunInChild(
        [&]() -> testing::AssertionResult {
          ::alarm(30);  // a poll held by the log shows up as a child killed, not a hung test
          Link l;
          row.prepare(l.p.dir.Path());
          auto& f = l.p.form1;
          // Said after the poll let go, and while the box is open reception goes on.
          int heldWhileShown = 0;
          l.p.backend.onMessage = [&](const ui::MessageBox&) {
            heldWhileShown += f.State.RxBusy + (f.State.LogFile.IsOpen() ? 1 : 0);
            if (l.p.backend.boxes.size() == 1) {
              l.Receive(kPacketB);
            }
          };
          f.CheckBox3.UserClick();
          l.Receive(kPacketA);
          EXPECT_EQ(l.p.backend.BoxTexts(), std::vector<std::string>{kLogTrouble});
          EXPECT_EQ(heldWhileShown, 0) << "the poll still held its guard or the log";
          if (row.logAfterTrouble) {
            EXPECT_EQ(ReadFile(l.Log()), row.logAfterTrouble);
          }
          // A poll that logs nothing (noise only) says nothing about the trouble.
          l.Receive(Hex("00"));
          l.Receive(kPacketA);
          l.Receive(kPacketA);
          EXPECT_EQ(l.p.backend.boxes.size(), 1u) << "told more than once";
          EXPECT_EQ(f.Memo2.Lines().Count(), 7) << "reception stopped";
          EXPECT_EQ(f.State.RxBusy, 0);
          EXPECT_TRUE(f.Timer1.Enabled());

          // Switching logging off and on again asks anew.
          f.CheckBox3.UserClick();
          f.CheckBox3.UserClick();
          l.Receive(kPacketA);
          EXPECT_EQ(l.p.backend.boxes.size(), 2u) << "not told again after a toggle";

          // Once a poll has logged, trouble later is news again.
          row.repair(l.p.dir.Path());
          l.Receive(kPacketA);
          EXPECT_EQ(ReadFile(l.Log()), "01\n02\n") << "no log once it could be written";
          EXPECT_EQ(l.p.backend.boxes.size(), 2u) << "told while the log was written";
          row.spoil(l.p.dir.Path());
          l.Receive(kPacketA);
          l.Receive(kPacketA);
          EXPECT_EQ(l.p.backend.boxes.size(), 3u) << "new trouble after logging worked";
          EXPECT_EQ(f.Memo2.Lines().Count(), 15);
          return testing::AssertionSuccess();
        },
        row.child);
    EXPECT_TRUE(verdict) << row.name;
  }
}

}  // namespace
