// The real tolvaner.exe under Wine on a virtual display, used as its user uses it: its port is
// a pseudo-terminal mapped as a COM port whose far end the test holds, its windows are driven
// through the controls' own windows by a driver program beside it, and its files are read where
// it writes them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/files.h"
#include "tests/support/frames.h"
#include "tests/support/pty.h"
#include "tests/support/wine.h"
#include "tests/support/xvfb.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fixtures::Bytes;

// A first start of Wine on a busy machine takes tens of seconds; later ones about one.
constexpr auto kStart = 120s;
constexpr auto kAnswer = 30s;
constexpr auto kStartMs = std::chrono::milliseconds(kStart).count();
constexpr auto kAnswerMs = std::chrono::milliseconds(kAnswer).count();

// Where a control is: its top left corner in its window's client area, as the windows lay
// them out.
struct Place {
  int x;
  int y;
};
constexpr Place kPortName{84, 24};
constexpr Place kOpenPort{8, 112};
constexpr Place kAboutButton{0, 264};
constexpr Place kExitButton{0, 292};
constexpr Place kTxBuffer{288, 24};
constexpr Place kSendButton{164, 288};
constexpr Place kLogToFile{360, 44};
constexpr Place kRxBuffer{484, 24};
constexpr Place kCreatorCaption{396, 168};
constexpr Place kAboutOk{392, 184};

// The display comes first and goes last: Wine's processes hold it until the prefix goes.
const fixtures::VirtualDisplay& Display() {
  static const fixtures::VirtualDisplay display;
  return display;
}

// The window driver under Wine, asked one line at a time.
class Driver {
 public:
  Driver() : process_(TOLVANER_WINDOW_DRIVER, {}) {
    EXPECT_EQ(process_.ReadLine(kStart), "ready") << process_.Errors();
  }
  ~Driver() {
    process_.WriteLine("quit");
    (void)process_.Wait(kAnswer);
  }
  std::string Ask(const std::string& line) {
    process_.WriteLine(line);
    return process_.ReadLine(kStart).value_or("(no answer) " + process_.Errors());
  }
  std::string Ask(const std::string& command, Place at, const std::string& more = "") {
    return Ask(command + " " + std::to_string(at.x) + " " + std::to_string(at.y) +
               (more.empty() ? "" : " " + more));
  }
  // Input for the window, which the driver posts and the window takes in order.
  void Act(const std::string& command, Place at, const std::string& more = "") {
    EXPECT_EQ(Ask(command, at, more), "ok") << command << " at " << at.x << "," << at.y;
  }
  // The window acts on the user's input in its own time: asks again until the answer is
  // `expected` or the wait is over, and returns the last answer.
  std::string AskUntil(const std::string& command, Place at, const std::string& expected) {
    std::string answer;
    for (const auto deadline = std::chrono::steady_clock::now() + kAnswer;
         (answer = Ask(command, at)) != expected && std::chrono::steady_clock::now() < deadline;) {
      std::this_thread::sleep_for(50ms);
    }
    return answer;
  }

 private:
  fixtures::WineProcess process_;
};

// The file once it holds `expected`, or what it held when the wait ended.
std::optional<std::string> FileOnceItHolds(const fs::path& path, const std::string& expected) {
  std::optional<std::string> text;
  for (const auto deadline = std::chrono::steady_clock::now() + kAnswer;
       (text = fixtures::ReadFile(path)) != expected &&
       std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(50ms);
  }
  return text;
}

// Both runs share one Wine start, which is most of the cost.
TEST(WineProgram, TalksThroughAComPortShowsAboutSavesOnExitAndReportsAMissingPort) {
  if (!fixtures::OnPath("wine") || !fixtures::OnPath("Xvfb")) {
    GTEST_SKIP() << "needs wine and Xvfb on PATH (scripts/install-deps.sh installs both)";
  }
  setenv("DISPLAY", Display().Name().c_str(), 1);
  // Windows show only on a prefix whose desktop started on a display: one shared with the
  // window-free tests may have started without any, so this test makes its own.
  unsetenv("TOLVANER_TEST_WINEPREFIX");
  Driver driver;

  {
    SCOPED_TRACE("a port mapped onto a pseudo-terminal");
    fixtures::TempDir dir;
    dir.Enter();
    fixtures::WriteFile(dir / "tolvaner.par", "PORT=COM5\r\n");
    fixtures::PtyPair pty;
    fixtures::WinePrefix::Shared().MapPort(5, pty.SlavePath());
    fixtures::WineProcess program(TOLVANER_EXE, {});
    ASSERT_EQ(driver.Ask("form " + std::to_string(kStartMs) + " Tolvaner"), "ok 549 318")
        << program.Errors();
    EXPECT_EQ(driver.Ask("text", kPortName), "ok COM5") << "the settings file was not read";

    // Posted input is taken in order: once the port is open, the log's box is ticked too.
    driver.Act("click", kLogToFile);
    driver.Act("click", kOpenPort);
    ASSERT_EQ(driver.AskUntil("enabled", kSendButton, "ok 1"), "ok 1") << "the port did not open";

    pty.Inject(fixtures::kWorkedFrame);
    EXPECT_EQ(driver.AskUntil("text", kRxBuffer, "ok 01\\n02"), "ok 01\\n02");
    EXPECT_EQ(FileOnceItHolds(dir / "tolvaner.rxd", "--\r\n01\r\n02\r\n"), "--\r\n01\r\n02\r\n");

    driver.Act("click", kTxBuffer);
    driver.Act("type", kTxBuffer, "A5\\n3C\\n7E");
    driver.Act("click", kSendButton);
    const Bytes sent = fixtures::Frame(0x0002, 0x0001, {0xA5, 0x3C, 0x7E});
    EXPECT_EQ(pty.Collect(sent.size(), kAnswer), sent);

    driver.Act("click", kAboutButton);
    EXPECT_EQ(driver.Ask("form " + std::to_string(kAnswerMs) + " Обо мне..."), "ok 518 210");
    EXPECT_EQ(driver.Ask("text", kCreatorCaption), "ok А это - мой Создатель.");
    driver.Act("click", kAboutOk);
    EXPECT_EQ(driver.Ask("gone " + std::to_string(kAnswerMs)), "ok") << "About stayed open";
    ASSERT_EQ(driver.Ask("form " + std::to_string(kAnswerMs) + " Tolvaner"), "ok 549 318");

    driver.Act("click", kExitButton);
    EXPECT_EQ(program.Wait(kAnswer), 0) << program.Errors();
    EXPECT_EQ(fixtures::ReadFile(dir / "tolvaner.par"),
              "PORT=COM5\r\nBAUD=9600\r\nPARITY=NO\r\nSTOPBITS=1\r\nDTR=OFF\r\nRTS=OFF\r\n"
              "RXCLEAR=NO\r\nRXBAD=NO\r\nRXTOFILE=YES\r\nABOUT=YES\r\nNETID=0000\r\n"
              "TXFROMID=0001\r\nTXTOID=0002\r\nPREAMBLEN=0\r\nPREAMBCODE=B24D\r\nTIMEOUT=1000\r\n");
  }
  {
    SCOPED_TRACE("a port that does not exist");
    fixtures::TempDir dir;
    dir.Enter();
    fixtures::WriteFile(dir / "tolvaner.par", "PORT=COM3\r\n");
    std::error_code none;
    fs::remove(fs::path(fixtures::WinePrefix::Shared().Path()) / "dosdevices" / "com3", none);
    fixtures::WineProcess program(TOLVANER_EXE, {});
    ASSERT_EQ(driver.Ask("form " + std::to_string(kStartMs) + " Tolvaner"), "ok 549 318")
        << program.Errors();
    driver.Act("click", kOpenPort);
    // The box's caption is the program's title, which its file name gives.
    EXPECT_EQ(driver.Ask("box " + std::to_string(kAnswerMs)), "ok tolvaner|Ошибка открытия порта.");
    EXPECT_EQ(program.Wait(kAnswer), 0) << "the program did not end after the box";
  }
}

}  // namespace
