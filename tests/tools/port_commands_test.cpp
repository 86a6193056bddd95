// send and listen on real pseudo-terminals: what send writes, and what listen prints.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <thread>

#include "port/serial_port.h"
#include "tests/support/cli_process.h"
#include "tests/support/files.h"
#include "tests/support/frames.h"
#include "tests/support/pty.h"

namespace {

using namespace std::chrono_literals;
using fixtures::Bytes;
using fixtures::CliProcess;
using fixtures::PtyPair;

const std::string kWorkedLine = "frame=ok bits=ok crc=ok from=0001 to=0002 bytes=22 payload=0102";

// A fresh pseudo-terminal runs at 38400 baud; listen sets its own 9600. Bytes that reach a slave
// still in its first, cooked settings would be mangled.
void WaitUntilSetUp(const PtyPair& pty) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (pty.Settings().ospeed != 9600) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the port was never set up";
    std::this_thread::sleep_for(2ms);
  }
}

// Bytes injected into a raw slave wait unchanged until listen opens it and reads them, so a test
// need not race listen's silence time-out to get them in.
void MakeRaw(PtyPair& pty) {
  auto flags = pty.Settings();
  flags.iflag = 0;
  flags.oflag &= ~static_cast<std::uint32_t>(OPOST);
  flags.lflag = 0;
  pty.SetFlags(flags);
}

std::vector<std::string> Args(std::initializer_list<std::string> first,
                              const std::vector<std::string>& rest) {
  std::vector<std::string> all(first);
  all.insert(all.end(), rest.begin(), rest.end());
  return all;
}

// A name server that takes queries and never answers, for the processes a test wraps alone: a
// silent UDP socket on a loopback address, named by a resolv.conf that a private mount namespace
// puts over the system's. Test traffic stays on loopback and no real name server is asked.
class SilentNameServer {
 public:
  SilentNameServer() {
    for (int last = 1; last < 10 && fd_ < 0; ++last) {
      const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(53);
      address.sin_addr.s_addr = htonl((127U << 24) | (53U << 16) | static_cast<unsigned>(last));
      if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        fd_ = fd;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
        // Each try waits its longest: a lookup stays unanswered for minutes.
        fixtures::WriteFile(dir_ / "resolv.conf", std::string("nameserver ") + text +
                                                      "\noptions timeout:30 attempts:5\n");
      } else {
        ::close(fd);
      }
    }
  }
  ~SilentNameServer() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  SilentNameServer(const SilentNameServer&) = delete;
  SilentNameServer& operator=(const SilentNameServer&) = delete;

  // `program` with `args`, run where this server is the only one. Needs root for both halves.
  std::vector<std::string> Wrap(const std::string& program,
                                const std::vector<std::string>& args) const {
    std::vector<std::string> all = {"--mount",
                                    "--propagation",
                                    "private",
                                    "sh",
                                    "-c",
                                    R"(mount --bind "$0" /etc/resolv.conf && exec "$@")",
                                    (dir_ / "resolv.conf").string(),
                                    program};
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }
  // Why it cannot be had here, or no value when it can.
  std::optional<std::string> Unavailable() const {
    if (fd_ < 0) {
      return "a name server's port on loopback needs root";
    }
    fixtures::ChildProcess probe("unshare", Wrap("true", {}), {});
    if (probe.Wait(30s) != 0) {
      return "a private mount namespace cannot be made here: " + probe.Errors();
    }
    return std::nullopt;
  }

 private:
  fixtures::TempDir dir_;
  int fd_ = -1;
};

TEST(SendListen, FramesCrossALinkedPairOfPorts) {
  PtyPair sendSide;
  PtyPair listenSide;
  CliProcess listen(
      {"listen", "--port", listenSide.SlavePath(), "--count", "2", "--timeout", "5000"});
  WaitUntilSetUp(listenSide);
  struct Row {
    std::vector<std::string> args;
    Bytes frame;
    std::string line;
  };
  const Row rows[] = {
      {{"--preamble-length", "1", "01", "02"}, fixtures::kWorkedFrame, kWorkedLine},
      {{"--from", "10", "--to", "30", "--via", "11", "--via", "22", "AB", "0C"},
       fixtures::Frame(0x0030, 0x0010, {0xAB, 0x0C}, 0xFFFF, {0x11, 0x22}),
       "frame=ok bits=ok crc=ok from=0010 to=0030 bytes=30 payload=AB0C"},
  };
  for (const auto& row : rows) {
    CliProcess send(Args({"send", "--port", sendSide.SlavePath(), "--baud", "19200", "--parity",
                          "ODD", "--stop-bits", "2"},
                         row.args));
    ASSERT_EQ(send.Wait(10s), 0) << send.Errors();
    EXPECT_EQ(sendSide.Collect(row.frame.size() + 1, 200ms), row.frame);
    listenSide.Inject(row.frame);
    EXPECT_EQ(listen.ReadLine(10s), row.line);
  }
  EXPECT_EQ(listen.Wait(10s), 0) << listen.Errors();
  const auto settings = sendSide.Settings();
  EXPECT_EQ(settings.ospeed, 19200u);
  EXPECT_NE(settings.cflag & CSTOPB, 0u);
  EXPECT_NE(settings.cflag & PARODD, 0u);
  EXPECT_EQ(settings.cflag & CSIZE, static_cast<std::uint32_t>(CS8));
}

TEST(Listen, PrintsWhatDecodePrintsForTheSameBytes) {
  Bytes stream = fixtures::Hex("00 11 4B");
  for (const auto& part :
       {fixtures::kWorkedFrame, fixtures::Hex("FF 00"), fixtures::Frame(2, 1, {0xAA}, 0xEDCB),
        fixtures::Hex("2B 55 56 59 4B"), fixtures::Hex("2B 55")}) {
    stream.insert(stream.end(), part.begin(), part.end());
  }
  const auto file =
      std::filesystem::temp_directory_path() / ("listen-" + std::to_string(::getpid()) + ".bin");
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(stream.data()), static_cast<long>(stream.size()));
  for (const std::vector<std::string>& format : {std::vector<std::string>{}, {"--json"}}) {
    CliProcess decode(Args({"decode", file.string()}, format));
    ASSERT_EQ(decode.Wait(10s), 0);
    const auto expected = decode.RestOfOutput();
    ASSERT_EQ(std::count(expected.begin(), expected.end(), '\n'), 4) << expected;

    PtyPair pty;
    MakeRaw(pty);
    pty.Inject(stream);
    CliProcess listen(Args({"listen", "--port", pty.SlavePath(), "--timeout", "300"}, format));
    EXPECT_EQ(listen.Wait(10s), 0) << listen.Errors();
    EXPECT_EQ(listen.RestOfOutput(), expected);
  }
  std::filesystem::remove(file);
}

// What `pid` has read through read() and its kin, from any file, since it started.
std::uint64_t BytesRead(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") {
      return value;
    }
  }
  return 0;
}

TEST(Listen, PrintsEveryFrameThatCameBeforeThePortWentAway) {
  // A pseudo-terminal throws away at its hang-up what its reader has not yet taken, as an
  // adapter pulled out loses what it still held; so the far end closes once listen has read the
  // frames off the line (its read count, as the kernel keeps it, says so), at once or later.
  struct Row {
    const char* shows;
    std::uint32_t frames;
    std::chrono::milliseconds closeAfter;
  };
  const Row rows[] = {
      {"one frame, closed at once", 1, 0ms},
      {"200 frames, closed at once", 200, 0ms},
      {"one frame, closed 30 ms later", 1, 30ms},
      {"200 frames, closed 30 ms later", 200, 30ms},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.shows);
    Bytes frames;
    for (std::uint32_t n = 0; n < row.frames; ++n) {
      const Bytes frame =
          fixtures::Frame(2, 1, {static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
      frames.insert(frames.end(), frame.begin(), frame.end());
    }
    PtyPair pty;
    CliProcess listen({"listen", "--port", pty.SlavePath()});
    WaitUntilSetUp(pty);
    const std::uint64_t before = BytesRead(listen.Pid());
    pty.Inject(frames);
    for (const auto deadline = std::chrono::steady_clock::now() + 10s;
         BytesRead(listen.Pid()) < before + frames.size() &&
         std::chrono::steady_clock::now() < deadline;) {
      std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(row.closeAfter);
    pty.Unplug();
    ASSERT_EQ(listen.Wait(10s), 1) << listen.Errors();
    EXPECT_NE(listen.Errors().find("went away"), std::string::npos) << listen.Errors();
    const std::string out = listen.RestOfOutput();
    for (std::uint32_t n = 0; n < row.frames; ++n) {
      char payload[32];  // room for any 32-bit number, as an optimising build checks
      std::snprintf(payload, sizeof payload, "payload=%04X\n", n);
      ASSERT_NE(out.find(payload), std::string::npos) << "frame " << n << " not printed:\n" << out;
    }
    EXPECT_EQ(static_cast<std::uint32_t>(std::count(out.begin(), out.end(), '\n')), row.frames)
        << out;
  }
}

TEST(Listen, DropsAFrameThatOutlivesTheFrameTimeOut) {
  PtyPair pty;
  CliProcess listen(
      {"listen", "--port", pty.SlavePath(), "--frame-timeout", "100", "--count", "2"});
  WaitUntilSetUp(pty);
  const auto started = std::chrono::steady_clock::now();
  pty.Inject(fixtures::Hex("2B 55 56"));
  EXPECT_EQ(listen.ReadLine(10s), "frame=unterminated bits=- crc=- from=- to=- bytes=4 payload=-");
  EXPECT_GE(std::chrono::steady_clock::now() - started, 100ms);
  // Dropped, not still open: the next frame is read from its own start mark.
  pty.Inject(fixtures::kWorkedFrame);
  EXPECT_EQ(listen.ReadLine(10s), kWorkedLine);
  EXPECT_EQ(listen.Wait(10s), 0);
}

TEST(Listen, EndsAsAskedAndSaysWhy) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    Bytes waiting;  // on the line before listen opens the port
    std::function<void(PtyPair&, CliProcess&)> act;
    int status;
    std::string out;
    std::string error;  // a part of the one line on standard error
  };
  const auto nothing = [](PtyPair&, CliProcess&) {};
  const Row rows[] = {
      {"too few frames before the silence",
       {"--count", "2", "--timeout", "200"},
       fixtures::kWorkedFrame,
       nothing,
       3,
       kWorkedLine + "\n",
       "1 of 2 frames came before 200 ms of silence"},
      {"silence, a frame still open",
       {"--timeout", "200"},
       fixtures::Hex("2B 55 56"),
       nothing,
       0,
       "frame=unterminated bits=- crc=- from=- to=- bytes=4 payload=-\n",
       ""},
      {"stop signal before the count",
       {"--count", "1"},
       {},
       [](PtyPair&, CliProcess& c) { c.Signal(SIGTERM); },
       3,
       "",
       "0 of 1 frames came before the stop signal"},
      {"stop signal without a count",
       {},
       {},
       [](PtyPair&, CliProcess& c) { c.Signal(SIGINT); },
       0,
       "",
       ""},
      {"port gone", {}, {}, [](PtyPair& p, CliProcess&) { p.Unplug(); }, 1, "", "went away"},
  };
  for (const auto& row : rows) {
    PtyPair pty;
    MakeRaw(pty);
    if (!row.waiting.empty()) {
      pty.Inject(row.waiting);
    }
    CliProcess listen(Args({"listen", "--port", pty.SlavePath()}, row.args));
    WaitUntilSetUp(pty);  // its stop signals are in place before the port is set up
    row.act(pty, listen);
    EXPECT_EQ(listen.Wait(10s), row.status) << row.name;
    EXPECT_EQ(listen.RestOfOutput(), row.out) << row.name;
    const auto errors = listen.Errors();
    EXPECT_NE(errors.find(row.error), std::string::npos) << row.name << ": " << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), row.error.empty() ? 0 : 1)
        << row.name << ": " << errors;
  }
}

TEST(PortCommands, PortFailuresNameThePortAndExitWithOne) {
  PtyPair deaf;  // its far end never reads
  std::vector<std::string> big(30000, "FF");
  PtyPair locked;  // only root may open it
  ASSERT_EQ(chmod(locked.SlavePath().c_str(), 0), 0);
  PtyPair held;  // another program has it open
  port::Handle holder = port::kInvalidHandle;
  const port::Result holding = port::SystemSerial().Open(held.SlavePath(), holder);
  ASSERT_TRUE(holding) << holding.reason;
  const std::string tooLong = "/dev/" + std::string(port::kMaxPortNameLength, 'x');
  struct Row {
    const char* name;
    std::vector<std::string> args;
    bool unprivileged;
    std::string line;  // on standard error, whole, or the start of it when it ends in '*'
    bool silentNameServer = false;  // names are looked up where no name server answers
  };
  const Row rows[] = {
      {"a missing device",
       {"send", "--port", "/dev/ttyNONE", "01"},
       false,
       "tolvaner-cli: cannot open port '/dev/ttyNONE': No such file or directory"},
      {"a name too long for the port's name field",
       {"send", "--port", tooLong, "01"},
       false,
       "tolvaner-cli: cannot open port '" + tooLong +
           "': Not a port name (empty, longer than 243 characters, or holding a NUL)"},
      {"a network address where nothing listens (loopback's port 1)",
       {"send", "--port", "rfc2217://127.0.0.1:1", "01"},
       false,
       "tolvaner-cli: cannot open port 'rfc2217://127.0.0.1:1': Connection refused"},
      {"a host name whose lookup never ends: bounded as the connect is",
       {"send", "--port", "rfc2217://serial-server.test:4001", "01"},
       false,
       "tolvaner-cli: cannot open port 'rfc2217://serial-server.test:4001': No answer from the "
       "lookup of the host name in 5 s",
       true},
      {"a network name without its port",
       {"listen", "--port", "socket://127.0.0.1"},
       false,
       "tolvaner-cli: cannot open port 'socket://127.0.0.1': Not a network port name "
       "(rfc2217://HOST:PORT or socket://HOST:PORT, an IPv6 HOST in brackets), or longer than "
       "243 characters"},
      {"a device the user may not open",
       {"listen", "--port", locked.SlavePath()},
       true,
       "tolvaner-cli: cannot open port '" + locked.SlavePath() + "': Permission denied"},
      {"a device another program holds",
       {"listen", "--port", held.SlavePath()},
       false,
       "tolvaner-cli: cannot open port '" + held.SlavePath() + "': Device or resource busy"},
      {"a file that is no terminal",
       {"listen", "--port", "/dev/null"},
       false,
       "tolvaner-cli: cannot open port '/dev/null': Not a serial device"},
      {"an empty name",
       {"listen", "--port", ""},
       false,
       "tolvaner-cli: cannot open port '': Not a port name (empty, longer than 243 characters, or "
       "holding a NUL)"},
      {"a peer that stops taking bytes",
       Args({"send", "--port", deaf.SlavePath(), "--baud", "115200"}, big), false,
       "tolvaner-cli: port '" + deaf.SlavePath() + "' took *"},
  };
  // A user without root may not reach the build tree (a clone in a private temporary folder):
  // the rows run as one start a copy of the tool from a folder anyone may enter.
  namespace fs = std::filesystem;
  std::string reachable = fs::temp_directory_path() / "tolvaner-cli-XXXXXX";
  ASSERT_NE(mkdtemp(reachable.data()), nullptr);
  fs::permissions(reachable, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
  const fs::path copy = fs::path(reachable) / "tolvaner-cli";
  fs::copy_file(CliProcess::Program(), copy);
  const SilentNameServer nameServer;
  const auto noNameServer = nameServer.Unavailable();
  for (const auto& row : rows) {
    if (row.silentNameServer && noNameServer) {
      std::cout << "Not tried, " << *noNameServer << ": " << row.name << "\n";
      continue;
    }
    const auto run = [&]() -> testing::AssertionResult {
      const std::string program = row.unprivileged ? copy.string() : CliProcess::Program();
      fixtures::ChildProcess child(
          row.silentNameServer ? "unshare" : program,
          row.silentNameServer ? nameServer.Wrap(program, row.args) : row.args, {});
      const auto status = child.Wait(30s);
      const auto errors = child.Errors();
      const bool whole = !row.line.ends_with('*');
      const auto expected = whole ? row.line + "\n" : row.line.substr(0, row.line.size() - 1);
      if (status != 1 || (whole ? errors != expected : !errors.starts_with(expected)) ||
          std::count(errors.begin(), errors.end(), '\n') != 1) {
        return testing::AssertionFailure()
               << row.name << ": status " << status.value_or(-2) << ", said: " << errors;
      }
      return testing::AssertionSuccess();
    };
    EXPECT_TRUE(row.unprivileged ? fixtures::RunUnprivileged(run) : run());
  }
  port::SystemSerial().Close(holder);
  fs::remove_all(reachable);
}

}  // namespace
