// The real tolvaner.exe under Wine on a virtual display, used as its user uses it: its port is
// a pseudo-terminal mapped as a COM port whose far end the test holds, it is clicked and typed
// into with the display's own mouse and keyboard, a driver program beside it says where its
// controls are and reads what they show, and its files are read where it writes them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/frames.h"
#include "tests/support/pty.h"
#include "tests/support/ser2net.h"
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
// them out at 96 pixels an inch.
struct Place {
  int x;
  int y;
};
constexpr Place kPortName{84, 24};
constexpr Place kOpenPort{8, 112};
constexpr Place kSetDtr{8, 156};
constexpr Place kAboutButton{0, 264};
constexpr Place kExitButton{0, 292};
constexpr Place kPreambleLength{248, 24};
constexpr Place kPreambleCode{112, 236};
constexpr Place kTxFrom{244, 52};
constexpr Place kTxBuffer{288, 24};
constexpr Place kSendButton{164, 288};
constexpr Place kLogToFile{360, 44};
constexpr Place kRxFrom{440, 64};
constexpr Place kRxBuffer{484, 24};
constexpr Place kCreatorCaption{396, 168};
constexpr Place kAboutOk{392, 184};

// The place at `dpi`, where the window scales its layout: each edge is scaled, rounding halves
// up.
Place Scaled(Place at, int dpi) {
  return {(at.x * dpi + 48) / 96, (at.y * dpi + 48) / 96};
}

// The display comes first and goes last: Wine's processes hold it until the prefix goes.
const fixtures::VirtualDisplay& Display() {
  static const fixtures::VirtualDisplay display;
  return display;
}

// Runs a program of the display's (xdotool, setxkbmap) to its end.
void RunOnDisplay(const std::string& program, const std::vector<std::string>& args) {
  fixtures::ChildProcess process(program, args, {});
  EXPECT_EQ(process.Wait(kAnswer), 0) << program << ": " << process.Errors();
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
  std::string Ask(const std::string& command, Place at) {
    return Ask(command + " " + std::to_string(at.x) + " " + std::to_string(at.y));
  }
  // The window acts on the user's input in its own time: asks again until the answer is
  // `expected` or the wait is over, and returns the last answer.
  std::string AskUntil(const std::string& line, const std::string& expected) {
    std::string answer;
    for (const auto deadline = std::chrono::steady_clock::now() + kAnswer;
         (answer = Ask(line)) != expected && std::chrono::steady_clock::now() < deadline;) {
      std::this_thread::sleep_for(50ms);
    }
    return answer;
  }
  std::string AskUntil(const std::string& command, Place at, const std::string& expected) {
    return AskUntil(command + " " + std::to_string(at.x) + " " + std::to_string(at.y), expected);
  }

 private:
  fixtures::WineProcess process_;
};

// The user at the display's mouse and keyboard: input that goes through the X server and Wine's
// keyboard handling into the control that has the focus, as a person's does.
class User {
 public:
  explicit User(Driver& driver) : driver_(driver) {}

  // A left click in the middle of the control at `at` (in a drop-down, in its field).
  void Click(Place at) {
    std::istringstream answer(driver_.Ask("screen", at));
    std::string ok;
    int x = 0;
    int y = 0;
    if (!(answer >> ok >> x >> y) || ok != "ok") {
      ADD_FAILURE() << "no control at " << at.x << "," << at.y << ": " << answer.str();
      return;
    }
    ClickScreen(x, y);
  }
  void ClickScreen(int x, int y) {
    RunOnDisplay("xdotool",
                 {"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
  }
  // Waits until the display shows the window with this caption: the system may call a window
  // shown a moment before the display has it, and a click meanwhile would go past it.
  void WaitShown(const std::string& caption) {
    std::string pattern = "^";
    for (const char c : caption) {
      pattern += c == '.' ? std::string("\\.") : std::string(1, c);
    }
    RunOnDisplay("xdotool", {"search", "--sync", "--onlyvisible", "--name", pattern + "$"});
  }
  // Clicks the field and waits until it has the focus, as a user looks before typing; clicks
  // again if a click went astray, which in a field does no harm.
  void Focus(Place at) {
    const std::string focused = Focused(at);
    std::string answer;
    for (const auto deadline = std::chrono::steady_clock::now() + kAnswer;
         answer != focused && std::chrono::steady_clock::now() < deadline;) {
      Click(at);
      for (const auto again = std::chrono::steady_clock::now() + 5s;
           (answer = driver_.Ask("focus")) != focused &&
           std::chrono::steady_clock::now() < again;) {
        std::this_thread::sleep_for(50ms);
      }
    }
    EXPECT_EQ(answer, focused) << "the click took no focus";
  }
  // Keys by their X names ("Home", "shift+End", "shift+Tab").
  void Keys(const std::vector<std::string>& keys) {
    std::vector<std::string> args = {"key", "--clearmodifiers"};
    args.insert(args.end(), keys.begin(), keys.end());
    RunOnDisplay("xdotool", args);
  }
  // Types `text` (UTF-8; a line feed is the Enter key) key by key with the keyboard layout
  // given, "us" or "ru": each character is a key of that layout, as on a real keyboard.
  void Type(const std::string& text, const std::string& layout) {
    if (layout != layout_) {
      RunOnDisplay("setxkbmap", {"-layout", layout});
      layout_ = layout;
    }
    RunOnDisplay("xdotool", {"type", "--delay", "40", "--", text});
  }
  ~User() {
    if (layout_ != "us") {
      RunOnDisplay("setxkbmap", {"-layout", "us"});
    }
  }

  static std::string Focused(Place at) {
    return "ok " + std::to_string(at.x) + " " + std::to_string(at.y);
  }

 private:
  Driver& driver_;
  std::string layout_ = "us";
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

// Sets the screen's pixels an inch for the programs started after, as Windows' display
// setting does.
void SetScreenDpi(int dpi) {
  fixtures::WineProcess reg("reg", {"add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t",
                                    "REG_DWORD", "/d", std::to_string(dpi), "/f"});
  EXPECT_EQ(reg.Wait(kAnswer), 0) << reg.Errors();
}

// The runs share one Wine start, which is most of the cost.
TEST(WineProgram, TypedIntoClickedTalksThroughAComPortShowsAboutSavesOnExitAndScalesToTheScreen) {
  if (!fixtures::OnPath("wine") || !fixtures::OnPath("Xvfb") || !fixtures::OnPath("xdotool") ||
      !fixtures::OnPath("setxkbmap")) {
    GTEST_SKIP() << "needs wine, Xvfb, xdotool and setxkbmap on PATH (scripts/install-deps.sh)";
  }
  setenv("DISPLAY", Display().Name().c_str(), 1);
  // Windows show only on a prefix whose desktop started on a display: one shared with the
  // window-free tests may have started without any, so this test makes its own.
  unsetenv("TOLVANER_TEST_WINEPREFIX");
  Driver driver;
  User user(driver);
  const std::string form = "form " + std::to_string(kStartMs) + " ";
  // Waits for the window with `caption` and answers its client size, once the display shows it.
  const auto shown = [&](const std::string& caption) {
    const std::string answer = driver.Ask(form + caption);
    user.WaitShown(caption);
    return answer;
  };
  // Reads the message box that shows, clicks its OK, and waits for the program to end.
  const auto answerBox = [&](fixtures::WineProcess& program) {
    std::istringstream box(driver.Ask("box " + std::to_string(kAnswerMs)));
    std::string ok;
    int x = 0;
    int y = 0;
    std::string message;
    box >> ok >> x >> y >> std::ws;
    std::getline(box, message);
    // A click before the display has the box goes past it: click until the program ends.
    std::optional<int> status;
    for (const auto deadline = std::chrono::steady_clock::now() + kAnswer;
         ok == "ok" && !status && std::chrono::steady_clock::now() < deadline;) {
      user.ClickScreen(x, y);
      status = program.Wait(5s);
    }
    EXPECT_EQ(status, 0) << "the program did not end after the box";
    return ok + " " + message;
  };

  {
    SCOPED_TRACE("every field typed into, Cyrillic on a Russian keyboard");
    fixtures::TempDir dir;
    dir.Enter();
    fixtures::WriteFile(dir / "tolvaner.par", "PORT=COM3\r\n");
    std::error_code none;
    fs::remove(fs::path(fixtures::WinePrefix::Shared().Path()) / "dosdevices" / "com3", none);
    fixtures::WineProcess program(TOLVANER_EXE, {});
    ASSERT_EQ(shown("Tolvaner"), "ok 549 318") << program.Errors();
    struct Row {
      const char* field;
      Place at;
      const char* layout;
      std::string typed;
      std::string reads;
    };
    const std::vector<Row> rows = {
        // The drop-downs moved the caret to the start after each key: 21MOC, 002511.
        {"Порт", kPortName, "us", "COM12", "COM12"},
        {"Скорость", {84, 44}, "us", "115200", "115200"},
        {"Чётность", {84, 64}, "us", "EVEN", "EVEN"},
        {"Стоп-биты", {84, 84}, "us", "2", "2"},
        // Upper-case fields upper-case Cyrillic as they do Latin letters.
        {"Ид. сети", {112, 204}, "ru", "яю", "ЯЮ"},
        {"Преамбула", kPreambleCode, "us", "c3d4", "c3d4"},
        {"Дл. преамбулы", kPreambleLength, "us", "12", "12"},
        {"Отправ. TX", kTxFrom, "us", "ab12", "AB12"},
        {"Получ. TX", {244, 72}, "ru", "жзий", "ЖЗИЙ"},
        {"Ретр. 1, past its four characters", {244, 120}, "us", "12345", "1234"},
        {"Ретр. 5", {244, 200}, "ru", "ёф", "ЁФ"},
        {"Буфер TX", kTxBuffer, "us", "A5\n3C", "A5\\n3C"},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.field);
      user.Focus(row.at);
      user.Keys({"Home", "shift+End"});  // the field's text, to type over
      user.Type(row.typed, row.layout);
      EXPECT_EQ(driver.AskUntil("text", row.at, "ok " + row.reads), "ok " + row.reads);
    }

    // Keys reach the window in order: a key into the read-only field has been taken once a
    // later one shows.
    user.Focus(kRxFrom);
    user.Type("x", "us");
    user.Focus(kTxFrom);
    user.Keys({"End", "BackSpace"});
    EXPECT_EQ(driver.AskUntil("text", kTxFrom, "ok AB1"), "ok AB1");
    EXPECT_EQ(driver.Ask("text", kRxFrom), "ok ") << "the read-only field took a key";

    // Tab steps to the next field, Shift+Tab back, past the spin arrows, which take no focus.
    user.Keys({"shift+Tab"});
    EXPECT_EQ(driver.AskUntil("focus", User::Focused(kPreambleLength)),
              User::Focused(kPreambleLength));
    user.Keys({"shift+Tab"});
    EXPECT_EQ(driver.AskUntil("focus", User::Focused(kPreambleCode)), User::Focused(kPreambleCode));
    user.Keys({"Tab"});
    EXPECT_EQ(driver.AskUntil("focus", User::Focused(kPreambleLength)),
              User::Focused(kPreambleLength));

    // "Выход" opens the port first; there is none, so the box, and the program ends.
    user.Click(kExitButton);
    EXPECT_EQ(answerBox(program), "ok tolvaner|Ошибка открытия порта.");
  }
  // The port as a COM port mapped onto a pseudo-terminal, and as rfc2217://127.0.0.1:PORT typed
  // into "Порт", ser2net on this side fronting the pseudo-terminal; there DTR is requested too,
  // which the server never answers for a pseudo-terminal: no message for it.
  for (const bool network : {false, true}) {
    if (network && !fixtures::Ser2net::Program()) {
      std::cout << "Not tried through ser2net: not installed (scripts/install-deps.sh adds it)\n";
      break;
    }
    SCOPED_TRACE(network ? "through ser2net" : "a port mapped onto a pseudo-terminal");
    fixtures::TempDir dir;
    dir.Enter();
    fixtures::WriteFile(dir / "tolvaner.par", "PORT=COM5\r\n");
    fixtures::PtyPair pty;
    std::unique_ptr<fixtures::Ser2net> server;
    if (network) {
      server =
          std::make_unique<fixtures::Ser2net>(pty.SlavePath(), fixtures::Ser2net::Mode::kRfc2217);
    } else {
      fixtures::WinePrefix::Shared().MapPort(5, pty.SlavePath());
    }
    const std::string portName = network ? server->PortName() : "COM5";
    fixtures::WineProcess program(TOLVANER_EXE, {});
    ASSERT_EQ(shown("Tolvaner"), "ok 549 318") << program.Errors();
    EXPECT_EQ(driver.Ask("text", kPortName), "ok COM5") << "the settings file was not read";
    if (network) {
      user.Focus(kPortName);
      user.Keys({"Home", "shift+End"});
      user.Type(portName, "us");
      EXPECT_EQ(driver.AskUntil("text", kPortName, "ok " + portName), "ok " + portName);
    }

    // Clicks are taken in order: once the port is open, the log's box is ticked too.
    user.Click(kLogToFile);
    user.Click(kOpenPort);
    ASSERT_EQ(driver.AskUntil("enabled", kSendButton, "ok 1"), "ok 1") << "the port did not open";
    if (network) {
      user.Click(kSetDtr);
    }

    pty.Inject(fixtures::kWorkedFrame);
    EXPECT_EQ(driver.AskUntil("text", kRxBuffer, "ok 01\\n02"), "ok 01\\n02");
    EXPECT_EQ(FileOnceItHolds(dir / "tolvaner.rxd", "--\r\n01\r\n02\r\n"), "--\r\n01\r\n02\r\n");

    user.Focus(kTxBuffer);
    user.Type("A5\n3C\n7E", "us");
    EXPECT_EQ(driver.AskUntil("text", kTxBuffer, "ok A5\\n3C\\n7E"), "ok A5\\n3C\\n7E");
    user.Click(kSendButton);
    const Bytes sent = fixtures::Frame(0x0002, 0x0001, {0xA5, 0x3C, 0x7E});
    EXPECT_EQ(pty.Collect(sent.size(), kAnswer), sent);
    EXPECT_EQ(driver.Ask("box 0"), "fail no-box");

    if (!network) {
      user.Click(kAboutButton);
      EXPECT_EQ(shown("Обо мне..."), "ok 518 210");
      EXPECT_EQ(driver.Ask("text", kCreatorCaption), "ok А это - мой Создатель.");
      user.Click(kAboutOk);
      EXPECT_EQ(driver.Ask("gone " + std::to_string(kAnswerMs)), "ok") << "About stayed open";
      ASSERT_EQ(shown("Tolvaner"), "ok 549 318");
    }

    user.Click(kExitButton);
    EXPECT_EQ(program.Wait(kAnswer), 0) << program.Errors();
    EXPECT_EQ(fixtures::ReadFile(dir / "tolvaner.par"),
              "PORT=" + portName +
                  "\r\nBAUD=9600\r\nPARITY=NO\r\nSTOPBITS=1\r\nDTR=" + (network ? "ON" : "OFF") +
                  "\r\nRTS=OFF\r\nRXCLEAR=NO\r\nRXBAD=NO\r\nRXTOFILE=YES\r\nABOUT=YES\r\n"
                  "NETID=0000\r\nTXFROMID=0001\r\nTXTOID=0002\r\nPREAMBLEN=0\r\n"
                  "PREAMBCODE=B24D\r\nTIMEOUT=1000\r\n");
  }
  {
    SCOPED_TRACE("a screen at 150 %");
    constexpr int kDpi = 144;
    SetScreenDpi(kDpi);
    fixtures::TempDir dir;
    dir.Enter();
    fixtures::WriteFile(dir / "tolvaner.par", "PORT=COM3\r\n");
    std::error_code none;
    fs::remove(fs::path(fixtures::WinePrefix::Shared().Path()) / "dosdevices" / "com3", none);
    fixtures::WineProcess program(TOLVANER_EXE, {});
    // The whole layout scaled: the client area, each control's place.
    EXPECT_EQ(shown("Tolvaner"), "ok 824 477") << program.Errors();
    EXPECT_EQ(driver.Ask("text", Scaled(kPortName, kDpi)), "ok COM3");
    user.Click(Scaled(kAboutButton, kDpi));
    EXPECT_EQ(shown("Обо мне..."), "ok 777 315");
    EXPECT_EQ(driver.Ask("text", Scaled(kCreatorCaption, kDpi)), "ok А это - мой Создатель.");
    user.Click(Scaled(kAboutOk, kDpi));
    EXPECT_EQ(driver.Ask("gone " + std::to_string(kAnswerMs)), "ok") << "About stayed open";
    ASSERT_EQ(shown("Tolvaner"), "ok 824 477");
    user.Click(Scaled(kOpenPort, kDpi));
    EXPECT_EQ(answerBox(program), "ok tolvaner|Ошибка открытия порта.");
    SetScreenDpi(96);
  }
}

}  // namespace
