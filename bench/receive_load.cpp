// Receive load: the window's real poll reading a pseudo-terminal that a paced device fills, with
// the poll run every 55 ms of wall time as the window's timer runs it. Measures the highest
// sustained line rate delivered whole, with the window's thread free and with it held still for
// 400 ms of every second; the CPU cost per wire byte, headless and through the real Qt window
// (offscreen; the whole process split by thread, beside `cat` of a pseudo-terminal fed alike, the
// medians of several floods); an idle open port against a closed one; and resident memory across
// a long flood.
//
// By default the device writes the bare pseudo-terminal as a UART writes its line: what the line
// cannot take at once is lost. --device-buffer KiB puts a buffer of that size in front instead.
//
//   bench_receive [--flood-seconds N] [--trial-seconds N] [--payload BYTES] [--device-buffer KiB]
//                 [--qt-seconds N] [--floods N] [--idle-seconds N] [--qt-only 1] [--flood-only 1]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include "app/Unit1.h"
#include "link/frame.h"
#include "port/serial_port.h"
#include "tests/support/virtual_backend.h"
#include "text/convert.h"
#include "ui/application.h"
#include "ui/qt/qt_backend.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

constexpr int kPollMs = 55;
constexpr double kBaud256k = 25600.0;  // bytes per second: 10 bits a byte on the line
constexpr double kBaud3M = 300000.0;
constexpr double kBaud12M = 1200000.0;

[[noreturn]] void Die(const char* what) {
  std::perror(what);
  std::exit(1);
}

double CpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A line of /proc/self/status, in KiB.
long StatusKiB(const char* key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key, 0) == 0) {
      return std::strtol(line.c_str() + std::char_traits<char>::length(key), nullptr, 10);
    }
  }
  return -1;
}

// A pseudo-terminal whose master the device writes without ever waiting.
class Line {
 public:
  Line() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    char name[128];
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 ||
        ptsname_r(master_, name, sizeof name) != 0) {
      Die("pseudo-terminal");
    }
    slave_ = name;
  }
  ~Line() { ::close(master_); }
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  const std::string& SlavePath() const { return slave_; }
  // Waits until the pseudo-terminal has room again, or `ms` has passed.
  void AwaitRoom(int ms) {
    pollfd writable{.fd = master_, .events = POLLOUT, .revents = 0};
    ::poll(&writable, 1, ms);
  }
  // Writes what the pseudo-terminal takes now; returns how much that was.
  std::size_t Offer(std::span<const std::uint8_t> bytes) {
    const ssize_t put = ::write(master_, bytes.data(), bytes.size());
    if (put < 0 && errno != EAGAIN && errno != EINTR) {
      Die("write to the pseudo-terminal");
    }
    return put > 0 ? static_cast<std::size_t>(put) : 0;
  }

 private:
  int master_ = -1;
  std::string slave_;
};

// How much a pseudo-terminal holds with nobody reading its slave (opened raw, as the program's
// port layer leaves it).
std::size_t PseudoTerminalCapacity() {
  Line line;
  const int slave = ::open(line.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios raw{};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  const Bytes chunk(1024);
  std::size_t held = 0;
  for (int idle = 0; idle < 20; ++idle) {
    for (std::size_t put; (put = line.Offer(chunk)) > 0;) {
      held += put;
      idle = 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the kernel moves it on
  }
  ::close(slave);
  return held;
}

// The system's port, counting what the program reads, so that the backlog on the line is known.
class CountingSerial : public port::SerialApi {
 public:
  std::atomic<std::uint64_t> read{0};

  port::Result Open(std::string_view name, port::Handle& h) override { return real_.Open(name, h); }
  port::Result SetQueueSizes(port::Handle h, std::uint32_t in, std::uint32_t out) override {
    return real_.SetQueueSizes(h, in, out);
  }
  port::Result GetSettings(port::Handle h, port::DeviceControl& c) override {
    return real_.GetSettings(h, c);
  }
  port::Result SetSettings(port::Handle h, const port::DeviceControl& c) override {
    return real_.SetSettings(h, c);
  }
  port::Result GetTimeouts(port::Handle h, port::Timeouts& t) override {
    return real_.GetTimeouts(h, t);
  }
  port::Result SetTimeouts(port::Handle h, const port::Timeouts& t) override {
    return real_.SetTimeouts(h, t);
  }
  port::Result RequestLine(port::Handle h, int request) override {
    return real_.RequestLine(h, request);
  }
  port::Result GetStatus(port::Handle h, std::uint32_t& errors, std::uint32_t& queued) override {
    return real_.GetStatus(h, errors, queued);
  }
  port::Result Read(port::Handle h, std::span<std::uint8_t> buffer, std::size_t& got) override {
    port::Result result = real_.Read(h, buffer, got);
    read += got;
    return result;
  }
  port::Result Write(port::Handle h, std::span<const std::uint8_t> bytes,
                     std::size_t& put) override {
    return real_.Write(h, bytes, put);
  }
  void Close(port::Handle h) override { real_.Close(h); }

 private:
  port::SerialApi& real_ = port::SystemSerial();
};

// A cycle of frames with distinct payloads; frame n of a run is frames[n % size].
struct Traffic {
  explicit Traffic(std::size_t payload) {
    for (int n = 0; n < 256; ++n) {
      Bytes bytes(payload);
      std::string lines;
      for (std::size_t i = 0; i < payload; ++i) {
        bytes[i] = static_cast<std::uint8_t>(n * 7 + static_cast<int>(i));
        lines += text::FormatHex2(bytes[i]) + "\n";
      }
      const auto packet = protocol::BuildPacket(2, 1, {}, bytes);
      frames.push_back(protocol::BuildFrame({.high = 0xB2, .low = 0x4D, .pairs = 1},
                                            protocol::BuildBlockStream(packet, 0xFFFF)));
      logLines.push_back(lines);
    }
  }
  std::size_t FrameBytes() const { return frames[0].size(); }

  std::vector<Bytes> frames;
  std::vector<std::string> logLines;
};

// The program in a temporary directory, its port open on a pseudo-terminal.
class Rig {
 public:
  // The port set to `baud`, as the user sets it to the line's rate.
  Rig(bool log, long baud) : dir_(MakeDir()), form(app, serial, dir_) {
    app.Dispatch([this] { form.FormCreate(); });
    if (log) {
      form.CheckBox3.UserClick();
    }
    form.ComboBox2.UserType(std::to_string(baud));
    form.ComboBox1.UserType(line.SlavePath());
    form.CheckBox4.UserClick();
    if (form.State.PortHandle == port::kInvalidHandle) {
      Die("the program cannot open the pseudo-terminal");
    }
  }
  ~Rig() {
    serial.Close(form.State.PortHandle);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path LogPath() const { return dir_ / "tolvaner.rxd"; }

  Line line;
  fixtures::VirtualBackend backend;
  ui::Application app{"/usr/bin/tolvaner", backend};
  CountingSerial serial;

 private:
  static fs::path MakeDir() {
    std::string pattern = (fs::temp_directory_path() / "tolvaner-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      Die("mkdtemp");
    }
    return pattern;
  }
  fs::path dir_;

 public:
  TForm1 form;
};

struct Result {
  double rate = 0;  // asked, bytes per second
  double seconds = 0;
  std::uint64_t sent = 0;  // carried by the line
  std::uint64_t lost = 0;  // did not fit in the device's buffer
  std::uint64_t read = 0;  // taken by the program
  std::uint64_t peakBacklog = 0;
  int polls = 0;
  int cappedPolls = 0;  // polls that stopped at the per-poll cap
  double maxPollMs = 0;
  double maxGapMs = 0;  // between the starts of two polls, at most (55 when on time)
  double pollCpu = 0;   // the polling thread's CPU time inside the polls
  double processCpu = 0;
  bool logWhole = true;  // the log holds exactly what was sent (when logging)
  std::vector<long> rssKiB;

  bool Kept() const { return lost == 0 && read == sent && logWhole; }
};

struct Settings {
  double trialSeconds = 3;
  double floodSeconds = 20;
  double qtSeconds = 5;     // each flood through the window, and each of `cat`
  int floods = 3;           // per rate, through the window and through `cat`
  double idleSeconds = 10;  // the window idle, port closed and then open
  std::size_t payload = 64;
  std::size_t deviceBuffer = 0;  // none: the line itself, as a UART
  bool qtOnly = false;           // only the Qt window's figures, for a profiler
  bool floodOnly = false;        // only the headless flood's figures, for a profiler
};

// Sends frames at `rate` bytes per second for `seconds` while the program polls in real time.
Result Run(const Traffic& traffic, const Settings& settings, double rate, double seconds, bool log,
           int holdMs = 0, int rssEverySeconds = 0) {
  Rig rig(log, std::lround(rate * 10));
  Result r;
  r.rate = rate;
  std::atomic<bool> stop{false};     // the line falls silent
  std::atomic<bool> abandon{false};  // the program stopped taking bytes: give up the rest
  std::atomic<bool> flushed{false};
  std::atomic<std::uint64_t> sent{0};
  std::uint64_t frames = 0;
  std::uint64_t lost = 0;
  std::uint64_t peakBacklog = 0;
  const std::size_t frameBytes = traffic.FrameBytes();
  const auto start = Clock::now();

  std::thread device([&] {
    // What the line carried meanwhile joins the device's buffer, whole frames at a time, or is
    // lost when it does not fit; then the pseudo-terminal takes what it can.
    std::deque<std::uint8_t> buffer;
    Bytes out;
    std::uint64_t due = 0;
    while (!abandon && (!stop || !buffer.empty())) {
      if (!stop) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        due = static_cast<std::uint64_t>(rate * elapsed / static_cast<double>(frameBytes));
      }
      for (; frames < due; ++frames) {
        const Bytes& f = traffic.frames[frames % traffic.frames.size()];
        if (settings.deviceBuffer == 0) {
          // The bare line: what it does not take now is gone.
          const std::size_t taken = rig.line.Offer(f);
          sent += taken;
          lost += f.size() - taken;
        } else if (buffer.size() + f.size() > settings.deviceBuffer) {
          lost += f.size();
        } else {
          buffer.insert(buffer.end(), f.begin(), f.end());
          sent += f.size();
        }
      }
      out.assign(buffer.begin(), buffer.end());
      const std::size_t taken = rig.line.Offer(out);
      buffer.erase(buffer.begin(), buffer.begin() + static_cast<long>(taken));
      const std::uint64_t readSoFar = rig.serial.read;
      const std::uint64_t carried = sent;
      peakBacklog = std::max(peakBacklog, carried > readSoFar ? carried - readSoFar : 0);
      // A driver hands bytes on as soon as there is room, not at its next turn.
      if (buffer.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      } else {
        rig.line.AwaitRoom(1);
      }
    }
    flushed = true;
  });

  const double cpuBefore = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  const auto end =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  auto next = Clock::now();
  auto nextRss = next;
  auto giveUp = Clock::time_point::max();
  auto lastPoll = Clock::time_point{};
  auto nextHold = start + std::chrono::milliseconds(500);
  for (;;) {
    const auto now = Clock::now();
    if (rssEverySeconds > 0 && now >= nextRss) {
      r.rssKiB.push_back(StatusKiB("VmRSS:"));
      nextRss = now + std::chrono::seconds(rssEverySeconds);
    }
    if (now >= end && !stop) {
      stop = true;
      giveUp = now + std::chrono::seconds(10);
    }
    if ((flushed && rig.serial.read == sent) || now > giveUp) {
      break;
    }
    next += std::chrono::milliseconds(kPollMs);
    std::this_thread::sleep_until(next);
    if (holdMs > 0 && Clock::now() >= nextHold) {
      // A handler that keeps the window's thread busy: no poll runs meanwhile.
      std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
      nextHold += std::chrono::seconds(1);
    }
    const double cpu0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const std::uint64_t read0 = rig.serial.read;
    const auto t0 = Clock::now();
    if (r.polls > 0) {
      r.maxGapMs =
          std::max(r.maxGapMs, std::chrono::duration<double, std::milli>(t0 - lastPoll).count());
    }
    lastPoll = t0;
    rig.backend.Advance(kPollMs);
    const auto t1 = Clock::now();
    r.pollCpu += CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
    r.cappedPolls += rig.serial.read - read0 >= port::kMostReadPerPoll ? 1 : 0;
    r.maxPollMs = std::max(r.maxPollMs, std::chrono::duration<double, std::milli>(t1 - t0).count());
    ++r.polls;
    if (t1 > next) {
      next = t1;  // a late timer does not fire twice to catch up
    }
  }
  stop = true;
  abandon = true;
  device.join();
  r.processCpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuBefore;
  r.seconds = seconds;
  r.sent = sent;
  r.lost = lost;
  r.read = rig.serial.read;
  r.peakBacklog = peakBacklog;
  if (rssEverySeconds > 0) {
    r.rssKiB.push_back(StatusKiB("VmRSS:"));
  }
  if (log) {
    std::ifstream in(rig.LogPath(), std::ios::binary);
    const std::string got{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    r.logWhole = lost == 0 && got.compare(0, 3, "--\n") == 0;
    std::size_t at = 3;
    for (std::uint64_t n = 0; r.logWhole && n < frames; ++n) {
      const std::string& lines = traffic.logLines[n % traffic.logLines.size()];
      r.logWhole = got.compare(at, lines.size(), lines) == 0;
      at += lines.size();
    }
    r.logWhole = r.logWhole && at == got.size();
  }
  return r;
}

void PrintTrial(const char* label, const Result& r, std::size_t frameBytes) {
  const double carried = static_cast<double>(r.sent + r.lost) / r.seconds;
  std::printf(
      "  %-12s %7.1f KB/s = %5.0f frames/s: %s; backlog peak %5.1f KB, poll max %4.1f ms, "
      "polls apart up to %5.1f ms, %3.0f ns/byte in the polls\n",
      label, carried / 1000.0, carried / static_cast<double>(frameBytes),
      r.Kept() ? "all delivered" : "LOST", static_cast<double>(r.peakBacklog) / 1000.0, r.maxPollMs,
      r.maxGapMs, r.pollCpu / static_cast<double>(std::max<std::uint64_t>(r.read, 1)) * 1e9);
  if (!r.Kept()) {
    std::printf(
        "  %-12s %llu bytes lost in the device, %llu of %llu read, log %s, %d of %d polls "
        "at the cap\n",
        "", static_cast<unsigned long long>(r.lost), static_cast<unsigned long long>(r.read),
        static_cast<unsigned long long>(r.sent), r.logWhole ? "whole" : "not whole", r.cappedPolls,
        r.polls);
  }
}

// CPU seconds of thread `tid` of this process, read through its own CPU clock (the kernel numbers
// a thread's clock after its id), so even a thread we did not start is measured to the nanosecond.
double TaskCpu(pid_t tid) {
  const auto clock = static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6U);
  timespec t{};
  if (clock_gettime(clock, &t) != 0) {
    return 0;
  }
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Every thread of this process now: its name and its CPU seconds so far.
struct Task {
  std::string name;
  double cpu = 0;
};
std::map<pid_t, Task> Tasks() {
  std::map<pid_t, Task> tasks;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/self/task", ec)) {
    const auto tid = static_cast<pid_t>(std::strtol(entry.path().filename().c_str(), nullptr, 10));
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    std::getline(comm, name);
    tasks[tid] = {name, TaskCpu(tid)};
  }
  return tasks;
}

// Runs the real Qt event loop (timers, view refreshes, offscreen painting) for `seconds`.
void RunLoopFor(double seconds) {
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
  loop.exec();
}

// One flood's cost, CPU seconds: the whole process with the device's own thread taken out, and
// that split into the window's thread, the port's reader and the rest.
struct Cost {
  double whole = 0;
  double window = 0;
  double reader = 0;
  double other = 0;
  std::uint64_t bytes = 0;  // the wire bytes it took
  bool kept = true;

  double PerByte(double cpu) const {
    return cpu / static_cast<double>(std::max<std::uint64_t>(bytes, 1)) * 1e9;
  }
};

// A device on `line` sending `traffic` at `rate` for as long as `stop` is unset; its own CPU
// seconds in `cpu` when it ends.
std::thread Device(Line& line, const Traffic& traffic, double rate, std::atomic<bool>& stop,
                   std::atomic<std::uint64_t>& sent, std::atomic<std::uint64_t>& lost,
                   double& cpu) {
  return std::thread([&line, &traffic, rate, &stop, &sent, &lost, &cpu] {
    ::prctl(PR_SET_NAME, "device", 0UL, 0UL, 0UL);
    const double cpu0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const std::size_t frameBytes = traffic.FrameBytes();
    const auto start = Clock::now();
    std::uint64_t frames = 0;
    while (!stop) {
      const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
      const auto due = static_cast<std::uint64_t>(rate * elapsed / static_cast<double>(frameBytes));
      for (; frames < due; ++frames) {
        const Bytes& frame = traffic.frames[frames % traffic.frames.size()];
        const std::size_t taken = line.Offer(frame);
        sent += taken;
        lost += frame.size() - taken;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    cpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
  });
}

// The floor: `cat` copying a raw pseudo-terminal, fed as the window is fed, to a file. Its CPU is
// what the kernel charged the child, user and system.
Cost CatFlood(const Traffic& traffic, double rate, double seconds) {
  Line line;
  const int slave = ::open(line.SlavePath().c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  termios raw{};
  if (slave < 0 || tcgetattr(slave, &raw) != 0) {
    Die("the pseudo-terminal for cat");
  }
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  char out[] = "/tmp/tolvaner-bench-cat-XXXXXX";
  const int file = ::mkstemp(out);
  if (file < 0) {
    Die("mkstemp");
  }
  const pid_t cat = ::fork();
  if (cat == 0) {
    ::dup2(slave, 0);
    ::dup2(file, 1);
    ::execlp("cat", "cat", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(file);
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> sent{0};
  std::atomic<std::uint64_t> lost{0};
  double deviceCpu = 0;
  std::thread device = Device(line, traffic, rate, stop, sent, lost, deviceCpu);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  device.join();
  std::error_code ec;
  for (int i = 0; i < 100 && fs::file_size(out, ec) < sent; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Cost c;
  c.bytes = fs::file_size(out, ec);
  c.kept = lost == 0 && c.bytes == sent;
  ::kill(cat, SIGTERM);
  int status = 0;
  rusage used{};
  ::wait4(cat, &status, 0, &used);
  c.whole = static_cast<double>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
            static_cast<double>(used.ru_utime.tv_usec + used.ru_stime.tv_usec) * 1e-6;
  ::close(slave);
  fs::remove(out, ec);
  return c;
}

struct RateFigures {
  double rate = 0;
  std::vector<Cost> window;
  std::vector<Cost> cat;
};

struct QtFigures {
  double closedIdle = 0;  // whole process, share of one CPU
  double openIdle = 0;
  std::vector<RateFigures> rates;
};

// The program in the real Qt window, its timers firing in Qt's own loop, logging on (as `cat`
// writes a file): idle closed, idle open, then `floods` floods at each rate on the bare line, each
// beside a flood of the same rate copied by `cat`.
QtFigures RunQt(const Traffic& traffic, const std::vector<double>& rates, int floods,
                double seconds, double idleSeconds) {
  int argc = 1;
  char name[] = "tolvaner";
  char* argv[] = {name, nullptr};
  ui::qt::QtBackend backend(argc, argv);
  ui::Application app("/usr/bin/tolvaner", backend);
  Line line;
  CountingSerial serial;
  std::string pattern = (fs::temp_directory_path() / "tolvaner-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    Die("mkdtemp");
  }
  QtFigures f;
  {
    TForm1 form(app, serial, pattern);
    app.Dispatch([&form] { form.FormCreate(); });
    form.CheckBox3.UserClick();
    form.ComboBox2.UserType(std::to_string(std::lround(kBaud3M * 10)));
    form.ComboBox1.UserType(line.SlavePath());
    backend.Realize(form);
    backend.WindowOf(form)->show();
    RunLoopFor(1);  // the window's first paint is no part of idling

    double cpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    RunLoopFor(idleSeconds);
    f.closedIdle = (CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu) / idleSeconds;

    form.CheckBox4.UserClick();
    if (form.State.PortHandle == port::kInvalidHandle) {
      Die("the program cannot open the pseudo-terminal");
    }
    cpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    RunLoopFor(idleSeconds);
    f.openIdle = (CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu) / idleSeconds;

    const pid_t windowThread = ::getpid();
    for (const double rate : rates) {
      RateFigures r;
      r.rate = rate;
      for (int n = 0; n < floods; ++n) {
        r.cat.push_back(CatFlood(traffic, rate, seconds));

        std::atomic<bool> stop{false};
        std::atomic<std::uint64_t> sent{0};
        std::atomic<std::uint64_t> lost{0};
        double deviceCpu = 0;
        const std::uint64_t read0 = serial.read;
        const auto tasks0 = Tasks();
        const double process0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        std::thread device = Device(line, traffic, rate, stop, sent, lost, deviceCpu);
        RunLoopFor(seconds);
        stop = true;
        device.join();
        // What is still queued is read by the next polls.
        for (int i = 0; i < 50 && serial.read - read0 < sent; ++i) {
          RunLoopFor(0.1);
        }
        Cost c;
        c.whole = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0 - deviceCpu;
        for (const auto& [tid, task] : Tasks()) {
          const auto before = tasks0.find(tid);
          const double used = task.cpu - (before == tasks0.end() ? 0 : before->second.cpu);
          if (tid == windowThread) {
            c.window = used;
          } else if (task.name == "port reader") {
            c.reader += used;
          }
        }
        c.other = c.whole - c.window - c.reader;
        c.bytes = serial.read - read0;
        c.kept = lost == 0 && c.bytes == sent;
        r.window.push_back(c);
      }
      f.rates.push_back(std::move(r));
    }
    form.CheckBox4.UserClick();
    backend.Forget(form);
  }
  std::error_code ec;
  fs::remove_all(pattern, ec);
  return f;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The median over the floods of one figure, in ns per wire byte.
template <typename Pick>
double MedianPerByte(const std::vector<Cost>& costs, Pick pick) {
  std::vector<double> values;
  for (const Cost& c : costs) {
    values.push_back(c.PerByte(pick(c)));
  }
  return Median(values);
}

void PrintQt(const QtFigures& qt, int floods, double seconds, double idleSeconds) {
  std::printf(
      "Through the Qt window (offscreen), logging on; whole process, the device's thread left "
      "out; medians of %d floods of %.0f s, each beside `cat` of a pseudo-terminal fed the same "
      "way to a file (ns of CPU per wire byte):\n",
      floods, seconds);
  std::printf("  %-10s %8s %8s %8s %8s %8s %7s  %s\n", "rate", "process", "window", "reader",
              "other", "cat", "x cat", "delivered");
  for (const RateFigures& r : qt.rates) {
    const double whole = MedianPerByte(r.window, [](const Cost& c) { return c.whole; });
    const double cat = MedianPerByte(r.cat, [](const Cost& c) { return c.whole; });
    bool kept = true;
    for (const Cost& c : r.window) {
      kept = kept && c.kept;
    }
    for (const Cost& c : r.cat) {
      kept = kept && c.kept;
    }
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.1f KB/s", r.rate / 1000.0);
    std::printf("  %-10s %8.0f %8.0f %8.0f %8.0f %8.0f %7.2f  %s\n", rate, whole,
                MedianPerByte(r.window, [](const Cost& c) { return c.window; }),
                MedianPerByte(r.window, [](const Cost& c) { return c.reader; }),
                MedianPerByte(r.window, [](const Cost& c) { return c.other; }), cat,
                cat > 0 ? whole / cat : 0.0, kept ? "all" : "LOST");
  }
  std::printf(
      "  idle over %.0f s, whole process: %.3f%% of one CPU with the port closed, %.3f%% "
      "with it open\n",
      idleSeconds, qt.closedIdle * 100.0, qt.openIdle * 100.0);
}

bool ParseArgs(int argc, char** argv, Settings& s) {
  for (int i = 1; i < argc; i += 2) {
    if (i + 1 >= argc) {
      return false;
    }
    const std::string flag = argv[i];
    const double value = std::atof(argv[i + 1]);
    if (flag == "--flood-seconds") {
      s.floodSeconds = value;
    } else if (flag == "--trial-seconds") {
      s.trialSeconds = value;
    } else if (flag == "--payload") {
      s.payload = static_cast<std::size_t>(value);
    } else if (flag == "--qt-seconds") {
      s.qtSeconds = value;
    } else if (flag == "--floods") {
      s.floods = static_cast<int>(value);
    } else if (flag == "--idle-seconds") {
      s.idleSeconds = value;
    } else if (flag == "--qt-only") {
      s.qtOnly = value != 0;
    } else if (flag == "--flood-only") {
      s.floodOnly = value != 0;
    } else if (flag == "--device-buffer") {
      s.deviceBuffer = static_cast<std::size_t>(value * 1024);
    } else {
      return false;
    }
  }
  return s.floodSeconds > 0 && s.trialSeconds > 0 && s.payload > 0 && s.floods > 0 &&
         s.qtSeconds > 0 && s.idleSeconds > 0;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!ParseArgs(argc, argv, settings)) {
    std::fprintf(
        stderr,
        "usage: %s [--flood-seconds N] [--trial-seconds N] [--payload BYTES] "
        "[--device-buffer KiB] [--qt-seconds N] [--floods N] [--idle-seconds N] [--qt-only 1] "
        "[--flood-only 1]\n",
        argv[0]);
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  const Traffic traffic(settings.payload);
  const std::size_t frameBytes = traffic.FrameBytes();
  const std::size_t ptyBytes = PseudoTerminalCapacity();
  std::printf(
      "Receive load: frames of %zu payload bytes, %zu bytes on the line; a poll every %d ms of "
      "wall time, at most %zu KiB a poll; device buffer %zu KiB (0: the bare line), then the "
      "pseudo-terminal's own %zu KiB; %u CPUs\n",
      settings.payload, frameBytes, kPollMs, port::kMostReadPerPoll / 1024,
      settings.deviceBuffer / 1024, ptyBytes / 1024, std::thread::hardware_concurrency());

  const std::vector<double> qtRates = {kBaud256k, kBaud3M, kBaud12M};
  if (settings.qtOnly) {
    PrintQt(RunQt(traffic, qtRates, settings.floods, settings.qtSeconds, settings.idleSeconds),
            settings.floods, settings.qtSeconds, settings.idleSeconds);
    return 0;
  }

  // (a) With the window's thread free, then held still 400 ms in every second: the line rates of
  // 256000 baud, 3 Mbaud and 12 Mbaud (the fastest USB adapters), then doubling until something
  // is lost, then halving the gap three times. Logging on: the log is the proof that nothing was
  // lost.
  for (const int holdMs : {0, 400}) {
    if (settings.floodOnly) {
      break;
    }
    std::printf(
        "Sustained rate, logging on, %.0f s a trial, %s:\n", settings.trialSeconds,
        holdMs == 0 ? "the window's thread free" : "the window's thread held 400 ms a second");
    PrintTrial("256000 baud",
               Run(traffic, settings, kBaud256k, settings.trialSeconds, true, holdMs), frameBytes);
    PrintTrial("3 Mbaud", Run(traffic, settings, kBaud3M, settings.trialSeconds, true, holdMs),
               frameBytes);
    const Result at12M = Run(traffic, settings, kBaud12M, settings.trialSeconds, true, holdMs);
    PrintTrial("12 Mbaud", at12M, frameBytes);
    double kept = at12M.Kept() ? kBaud12M : 0;
    double failed = at12M.Kept() ? 0 : kBaud12M;
    for (double rate = 2 * kBaud12M; failed == 0 && rate < 64 * kBaud12M; rate *= 2) {
      const Result r = Run(traffic, settings, rate, settings.trialSeconds, true, holdMs);
      PrintTrial("doubling", r, frameBytes);
      (r.Kept() ? kept : failed) = rate;
    }
    for (int step = 0; failed > 0 && step < 3; ++step) {
      const double rate = (std::max(kept, kBaud256k) + failed) / 2;
      const Result r = Run(traffic, settings, rate, settings.trialSeconds, true, holdMs);
      PrintTrial("narrowing", r, frameBytes);
      (r.Kept() ? kept : failed) = rate;
    }
    std::printf("Highest rate kept: %.1f KB/s = %.0f frames/s (%.2f x 3 Mbaud)\n", kept / 1000.0,
                kept / static_cast<double>(frameBytes), kept / kBaud3M);
  }

  // (b) and (c) A flood at 3 Mbaud, logging off: CPU per byte, and resident memory over time.
  const Result flood = Run(traffic, settings, kBaud3M, settings.floodSeconds, false, 0,
                           std::max(1, static_cast<int>(settings.floodSeconds / 10)));
  std::printf("Flood at 3 Mbaud for %.0f s, logging off:\n", settings.floodSeconds);
  PrintTrial("3 Mbaud", flood, frameBytes);
  std::printf(
      "  receive road CPU: %.0f ns per wire byte in the polls (%.2f%% of one CPU at 3 Mbaud); "
      "whole process, device thread included: %.0f ns per byte\n",
      flood.pollCpu / static_cast<double>(flood.read) * 1e9, flood.pollCpu / flood.seconds * 100.0,
      flood.processCpu / static_cast<double>(flood.read) * 1e9);
  std::printf("  VmRSS from the flood's start to its end (KiB):");
  for (long kib : flood.rssKiB) {
    std::printf(" %ld", kib);
  }
  std::printf("\n  VmRSS once the program closed %ld KiB; process peak (VmHWM) %ld KiB\n",
              StatusKiB("VmRSS:"), StatusKiB("VmHWM:"));

  if (settings.floodOnly) {
    return flood.Kept() ? 0 : 1;
  }

  // (d) Through the real Qt window, offscreen: what the whole process spends per wire byte at
  // three line rates beside `cat`, and idle with the port open and closed.
  PrintQt(RunQt(traffic, qtRates, settings.floods, settings.qtSeconds, settings.idleSeconds),
          settings.floods, settings.qtSeconds, settings.idleSeconds);
  return flood.Kept() ? 0 : 1;
}
