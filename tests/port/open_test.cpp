// Opening a port: which device a name opens, exclusive hold, and the list of USB adapters.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "port/serial_port.h"
#include "tests/port/open_port.h"
#include "tests/support/pty.h"
#include "tests/support/row_trace.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using porttest::OpenPort;
using porttest::Serial;
namespace fs = std::filesystem;

// A fresh directory under /tmp with a short path (13 characters), removed at the end.
class TempDir {
 public:
  TempDir() {
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/tvXXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      // Failure throws with errno, so a test cannot go on without its directory.
      throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    path_ = pattern;
  }
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Makes `dir` the working directory until the end of the scope.
class WorkingDirectory {
 public:
  // previous_ is read before the change, so the destructor can go back to it.
  explicit WorkingDirectory(const std::string& dir) : previous_(fs::current_path()) {
    fs::current_path(dir);
  }
  ~WorkingDirectory() { fs::current_path(previous_); }

 private:
  fs::path previous_;
};

// Runs `check` in a child process as the user nobody (65534) when we are root, since root
// passes TIOCEXCL; returns its exit status, or -1 when it did not exit normally.
int AsAnotherUser(const std::function<int()>& check) {
  const pid_t child = fork();
  if (child == 0) {
    // Groups and gid are dropped before uid, because after setuid(65534) the process could no
    // longer change them.
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
      // Exit status 100 sets a failed drop apart from the 0 or 1 that a check returns; a process
      // that is not root runs the check as itself.
      _exit(100);
    }
    // _exit ends the child without running the exit handlers or flushing the stdio buffers it
    // copied from the test process.
    _exit(check());
  }
  int status = 0;
  // A failed fork, a failed wait, or a child ended by a signal all give -1.
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
    return -1;
  }
  return WEXITSTATUS(status);
}

TEST(PortOpen, ANameOpensTheDeviceItNamesAndNoOther) {
  fixtures::PtyPair pty;
  TempDir dir;
  WorkingDirectory inDir(dir.path());
  // The directory's 13 characters plus "/" plus the x's add up to exactly kMaxPortNameLength.
  const std::string longest =
      dir.path() + "/" + std::string(port::kMaxPortNameLength - dir.path().size() - 1, 'x');
  // The links are relative to the working directory, so the bare name "COM3" finds this link.
  fs::create_symlink(pty.SlavePath(), "COM3");
  fs::create_symlink(pty.SlavePath(), longest);

  struct Row {
    const char* shows;
    std::string name;
    port::Fault refusal;  // kNone: it opens
    const char* guards;   // the fault a different open would be
  };
  const Row rows[] = {
      {"a device path opens", pty.SlavePath(), port::Fault::kNone, "a device path refused"},
      {"an existing file named COM3 opens that file", "COM3", port::Fault::kNone,
       "an existing file named COM3 passed over for /dev/ttyS2"},
      {"a name of the longest length opens", longest, port::Fault::kNone,
       "a name of the longest length refused"},
      {"a longer name is refused as a bad name", longest + "y", port::Fault::kBadName,
       "a longer name cut down to another device's name"},
      {"a name holding a NUL is refused as a bad name", pty.SlavePath() + "\0x"s,
       port::Fault::kBadName, "a name cut at a NUL"},
      {"an empty name is refused as a bad name", "", port::Fault::kBadName, "an empty name opened"},
      {"a missing device is refused as no device", dir.path() + "/n", port::Fault::kNoDevice,
       "a missing device opened"},
      {"a file that is no terminal is refused as no port", "/dev/null", port::Fault::kNotAPort,
       "a file that is no terminal opened"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(fixtures::RowTrace(row));
    // The port is closed at the end of each pass, so the next row can open the same pty again
    // despite exclusive hold.
    OpenPort port(row.name);
    ASSERT_EQ(port.opened().fault, row.refusal) << port.opened().reason;
    EXPECT_EQ(port.handle() != port::kInvalidHandle, port.ok());
    if (port.ok()) {
      // A byte written through the port must come out at the pty's other end, which proves the
      // name opened this pty and no other device.
      const std::vector<std::uint8_t> mark = {0xA5};
      std::size_t put = 0;
      EXPECT_TRUE(Serial().Write(port.handle(), mark, put));
      EXPECT_EQ(put, 1u);
      EXPECT_EQ(pty.Collect(1, 2s), mark) << "opened some other device";
    }
  }
}

TEST(PortOpen, ComNamesMeanSerialDevices) {
  TempDir dir;
  WorkingDirectory inDir(dir.path());
  // The temporary stream writes one newline, leaving a regular file named COM3.
  std::ofstream("COM3").put('\n');
  std::filesystem::create_directory("COM4");
  fixtures::PtyPair pty;
  std::filesystem::create_symlink(pty.SlavePath(), "COM5");
  struct Row {
    const char* shows;
    std::string_view name;
    std::optional<std::string> path;
    const char* guards;  // the fault a different path would be
  };
  const Row rows[] = {
      {"COM1 is the first serial device", "COM1", "/dev/ttyS0", "COM1 not the first serial device"},
      {"COM2 is the second", "COM2", "/dev/ttyS1", "COM2 not the second"},
      {"COM10 is the tenth", "COM10", "/dev/ttyS9", "only one digit read"},
      {"com2 in lower case is the second too", "com2", "/dev/ttyS1",
       "letter case mattering, unlike on Win32"},
      {"a large number is that device's number", "COM999999999999", "/dev/ttyS999999999998",
       "a large number overflowing"},
      {"a stray file named COM3 leaves COM3 the serial device", "COM3", "/dev/ttyS2",
       "a stray file of that name hiding the serial device"},
      {"a folder named COM4 leaves COM4 the serial device", "COM4", "/dev/ttyS3",
       "a folder of that name hiding the serial device"},
      {"a link named COM5 to a device is that link", "COM5", "COM5",
       "a link to a device of that name passed over"},
      {"COM0 stays as it is", "COM0", "COM0", "COM0 wrapping round below ttyS0"},
      {"a leading zero leaves the name as it is", "COM01", "COM01",
       "a leading zero read as a number"},
      {"trailing text leaves the name as it is", "COM1X", "COM1X", "trailing text ignored"},
      {"a sign leaves the name as it is", "COM-1", "COM-1", "a sign read as a number"},
      {"a bare COM stays as it is", "COM", "COM", "a bare COM taken for a number"},
      {"another name stays as it is", "/dev/ttyUSB0", "/dev/ttyUSB0", "another name changed"},
      {"an empty name resolves to nothing", "", std::nullopt, "an empty name resolved"},
      {"a name longer than the longest resolves to nothing",
       std::string(port::kMaxPortNameLength + 1, 'A'), std::nullopt, "an over-long name resolved"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(port::DevicePath(row.name), row.path) << fixtures::RowTrace(row);
  }
}

TEST(PortOpen, APortIsHeldExclusivelyUntilClosed) {
  fixtures::PtyPair pty;
  const std::string slave = pty.SlavePath();
  // With mode 0666 the user nobody could open the slave, so an EBUSY can only come from the
  // exclusive flag.
  ASSERT_EQ(chmod(slave.c_str(), 0666), 0);
  const auto refusedToOthers = [&] {
    const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    // Only EBUSY counts as refused: any other failure returns 1 and fails the check.
    return fd < 0 && errno == EBUSY ? 0 : 1;
  };
  const auto opensForOthers = [&] {
    port::Handle handle = port::kInvalidHandle;
    const bool opened = static_cast<bool>(Serial().Open(slave, handle));
    Serial().Close(handle);
    return opened ? 0 : 1;
  };

  port::Handle held = port::kInvalidHandle;
  ASSERT_TRUE(Serial().Open(slave, held));
  EXPECT_EQ(AsAnotherUser(refusedToOthers), 0) << "TIOCEXCL not set";
  // Root passes TIOCEXCL, so it is the lock that keeps root out.
  port::Handle second = port::kInvalidHandle;
  EXPECT_FALSE(Serial().Open(slave, second)) << "a second open by the same user";
  EXPECT_EQ(second, port::kInvalidHandle);
  EXPECT_EQ(AsAnotherUser(refusedToOthers), 0) << "a refused open cleared the holder's TIOCEXCL";
  Serial().Close(held);
  EXPECT_EQ(AsAnotherUser(opensForOthers), 0) << "TIOCEXCL outlived the close";
}

TEST(PortDevices, UsbAdaptersListedByKindThenNumber) {
  TempDir dir;
  for (const char* name : {"ttyUSB10", "ttyUSB2", "ttyACM0", "ttyS0", "ttyUSB", "ttyUSB1a",
                           "ttyACM1.lock", "xttyUSB3", "ttyACM"}) {
    std::ofstream(dir.path() + "/" + name).put('\n');
  }
  // ttyACM sorts before ttyUSB, and numbers compare as numbers, so 2 comes before 10.
  const std::vector<std::string> expected = {dir.path() + "/ttyACM0", dir.path() + "/ttyUSB2",
                                             dir.path() + "/ttyUSB10"};
  EXPECT_EQ(port::UsbSerialDevices(dir.path()), expected);
  // A missing directory yields an empty list rather than an error.
  EXPECT_TRUE(port::UsbSerialDevices(dir.path() + "/missing").empty());
}

}  // namespace
