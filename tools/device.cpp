// tolvaner-cli device: a virtual Tolvaner device at the far end of a pseudo-terminal, so the
// program and scripts can be tried without hardware.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/frame.h"
#include "link/parameters.h"
#include "tools/commands.h"
#include "tools/faults.h"
#include "tools/hex_args.h"
#include "tools/link_options.h"
#include "tools/stop_signals.h"
#include "tools/timed_decoder.h"

namespace cli {

namespace {

// Floods go to the program's own identifier as it is set by default.
constexpr std::uint16_t kFloodReceiver = 0x0001;
// A stats report names at most this many runs of dropped frames; the rest are counted.
constexpr std::size_t kMaxNamedDropRuns = 16;
// How often --stats reports while the device runs.
constexpr std::chrono::seconds kStatsPeriod{1};
// Replies stop being queued once this much waits for a program that does not read.
constexpr std::size_t kMaxPending = 64 * 1024;
// While no one has the port open, how often the device looks again.
constexpr std::chrono::milliseconds kClosedNap{10};

struct DeviceOptions {
  std::string netid = "0000";
  std::string id = "0002";
  PreambleOptions preamble;
  std::string replyDelay = "20";
  std::vector<std::string> faults;
  std::string flood;
  bool stats = false;
};

[[noreturn]] void PtyFailed(const char* what) {
  throw RunError(kPortFailure, std::string("cannot create a pseudo-terminal: ") + what + ": " +
                                   std::strerror(errno));
}

int Milliseconds(Clock::duration d) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
  return static_cast<int>(std::clamp<std::int64_t>(ms, 0, 60'000));
}

class Device {
 public:
  Device(const DeviceOptions& o, const StopSignals& stop) : stop_(stop) {
    const std::uint16_t netid = IdentifierArg("--netid", o.netid);
    id_ = IdentifierArg("--id", o.id);
    link_ = {.crcSeed = protocol::CrcSeedOf(netid),
             .from = id_,
             .to = 0,
             .preamble = ParsePreamble(o.preamble)};
    replyDelay_ = std::chrono::milliseconds(NumberArg("--reply-delay", o.replyDelay, 0));
    for (const auto& f : o.faults) {
      faults_.push_back(ParseFault(f));
    }
    if (!o.flood.empty()) {
      floodRate_ = NumberArg("--flood", o.flood, 1);
      floodFrameSize_ = FloodFrame(0).size();
      stats_ = o.stats;
    }
    decoder_.emplace(link_.crcSeed, kFrameTimeout);
  }

  ~Device() {
    if (master_ >= 0) {
      ::close(master_);
    }
  }

  // Creates the pseudo-terminal and returns the path of the end the program opens.
  std::string Create() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0) {
      PtyFailed("posix_openpt");
    }
    char name[128];
    if (grantpt(master_) != 0 || unlockpt(master_) != 0 ||
        ptsname_r(master_, name, sizeof name) != 0) {
      PtyFailed("ptsname");
    }
    // Settings made through the master are the slave's: raw from the start, so a program that
    // opens the port without setting it up gets the bytes as they are, with no echo.
    termios raw{};
    if (tcgetattr(master_, &raw) != 0) {
      PtyFailed("tcgetattr");
    }
    cfmakeraw(&raw);
    if (tcsetattr(master_, TCSANOW, &raw) != 0) {
      PtyFailed("tcsetattr");
    }
    // A slave never opened shows no hang-up on the master, one opened and closed does. Opening
    // and closing it once here makes the hang-up mean "no one has the port open" from the start,
    // and no fd of ours stays open to keep the port busy or take its exclusive hold.
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0) {
      PtyFailed(name);
    }
    ::close(slave);
    struct stat out {};
    watchStdout_ =
        fstat(STDOUT_FILENO, &out) == 0 && (S_ISFIFO(out.st_mode) || S_ISSOCK(out.st_mode));
    return name;
  }

  void Run() {
    while (!stop_.Requested()) {
      if (!portOpen_) {
        if (SlaveClosed()) {
          if (!Wait(Clock::now() + kClosedNap, false)) {
            return;
          }
          continue;
        }
        PortOpened();
      }
      const auto now = Clock::now();
      decoder_->Expire(now);
      if (!ReadInput(now)) {
        PortClosed();
        continue;
      }
      Answer(now);
      QueueDueReplies(now);
      if (!Flush() || !SendDueFlood(now)) {
        PortClosed();
        continue;
      }
      ReportIfDue(now);
      if (!Wait(NextWake(now), true)) {
        return;
      }
    }
  }

  // One line on standard error: how many flood frames went onto the line and which were dropped
  // because the program's side was full, so loss in the device can be told from loss in the
  // program. Nothing for a device that does not flood.
  void Report() const {
    if (!floodRate_) {
      return;
    }
    std::string line = "flood: " + std::to_string(floodSent_) + " frames sent, " +
                       std::to_string(floodDropped_) + " dropped because the line was full";
    for (std::size_t i = 0; i < droppedRuns_.size() && i < kMaxNamedDropRuns; ++i) {
      const auto& [first, last] = droppedRuns_[i];
      line += i == 0 ? ": " : ", ";
      line += Hex8(first);
      if (last != first) {
        line += "-" + Hex8(last);
      }
    }
    if (droppedRuns_.size() > kMaxNamedDropRuns) {
      line += " and " + std::to_string(droppedRuns_.size() - kMaxNamedDropRuns) + " more runs";
    }
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
  }

 private:
  std::vector<std::uint8_t> FloodFrame(std::uint32_t counter) const {
    Link link = link_;
    link.to = kFloodReceiver;
    const std::uint8_t payload[] = {
        static_cast<std::uint8_t>(counter >> 24), static_cast<std::uint8_t>(counter >> 16),
        static_cast<std::uint8_t>(counter >> 8), static_cast<std::uint8_t>(counter)};
    return FrameWith(link, payload, 0);
  }

  bool SlaveClosed() const {
    pollfd master{.fd = master_, .events = POLLIN, .revents = 0};
    return ::poll(&master, 1, 0) > 0 && (master.revents & POLLHUP) != 0;
  }

  void PortOpened() {
    portOpen_ = true;
    floodStart_ = Clock::now();
    floodDone_ = 0;
  }

  // What was on its way when the program closed the port is lost, as on a real line: nothing
  // stale waits for the next open.
  void PortClosed() {
    portOpen_ = false;
    pending_.clear();
    pendingAt_ = 0;
    replies_.clear();
    (void)tcflush(master_, TCIOFLUSH);
    decoder_.emplace(link_.crcSeed, kFrameTimeout);
  }

  // Reads all that is waiting; false once the program has closed the port.
  bool ReadInput(Clock::time_point now) {
    std::uint8_t buffer[4096];
    for (;;) {
      const ssize_t got = ::read(master_, buffer, sizeof buffer);
      if (got > 0) {
        if (!floodRate_) {
          decoder_->Feed(std::span(buffer, static_cast<std::size_t>(got)), now);
        }
        continue;
      }
      if (got < 0 && errno == EINTR) {
        continue;
      }
      return got < 0 && errno == EAGAIN;
    }
  }

  void Answer(Clock::time_point now) {
    for (const auto& r : decoder_->TakeRecords()) {
      if (r.frame != protocol::FrameVerdict::Ok || r.bitsGood != true || r.crcGood != true ||
          r.receiver != id_ || !r.sender) {
        continue;
      }
      Link reply = link_;
      reply.to = *r.sender;
      const FaultSet faults = faults_.empty() ? 0 : faults_[repliesSent_++ % faults_.size()];
      replies_.push_back({now + replyDelay_, FrameWith(reply, r.payload, faults)});
    }
  }

  void QueueDueReplies(Clock::time_point now) {
    while (!replies_.empty() && replies_.front().due <= now) {
      if (pending_.size() - pendingAt_ < kMaxPending) {
        Queue(replies_.front().frame);
      }
      replies_.pop_front();
    }
  }

  // Frames fall due by the wall clock from the moment the port was opened, as a device on a line
  // sends whether or not anyone keeps up: after a late wake everything that fell due goes out in
  // order, as fast as the line takes it. A frame is begun only when the line has room and, once
  // begun, is finished before the next; one that falls due while the program's side is full is
  // dropped whole, its number with it, so the gap shows. False once the program has closed the
  // port.
  bool SendDueFlood(Clock::time_point now) {
    if (!floodRate_) {
      return true;
    }
    const double seconds = std::chrono::duration<double>(now - floodStart_).count();
    const auto due = static_cast<std::int64_t>(
                         std::floor(seconds * *floodRate_ / static_cast<double>(floodFrameSize_))) +
                     1;
    for (; floodDone_ < due; ++floodDone_) {
      const std::uint32_t number = floodCounter_++;
      if (pendingAt_ < pending_.size()) {
        Dropped(number);
        continue;
      }
      Queue(FloodFrame(number));
      ++floodSent_;
      if (!Flush()) {
        return false;
      }
    }
    return true;
  }

  void Dropped(std::uint32_t number) {
    ++floodDropped_;
    if (!droppedRuns_.empty() && droppedRuns_.back().second + 1 == number) {
      droppedRuns_.back().second = number;
    } else {
      droppedRuns_.emplace_back(number, number);
    }
  }

  static std::string Hex8(std::uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
    return text;
  }

  void ReportIfDue(Clock::time_point now) {
    if (!stats_ || now < nextReport_) {
      return;
    }
    Report();
    nextReport_ = now + kStatsPeriod;
  }

  Clock::time_point NextFloodFrame() const {
    const double seconds =
        static_cast<double>(floodDone_) * static_cast<double>(floodFrameSize_) / *floodRate_;
    return floodStart_ +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  }

  void Queue(const std::vector<std::uint8_t>& bytes) {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pendingAt_));
    pendingAt_ = 0;
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  }

  // Writes what the port takes without waiting; false once the program has closed the port.
  bool Flush() {
    while (pendingAt_ < pending_.size()) {
      const ssize_t put =
          ::write(master_, pending_.data() + pendingAt_, pending_.size() - pendingAt_);
      if (put > 0) {
        pendingAt_ += static_cast<std::size_t>(put);
        continue;
      }
      if (put < 0 && errno == EINTR) {
        continue;
      }
      return put < 0 && errno == EAGAIN;
    }
    return true;
  }

  std::optional<Clock::time_point> NextWake(Clock::time_point now) const {
    std::optional<Clock::time_point> wake;
    auto consider = [&wake](Clock::time_point t) { wake = wake ? std::min(*wake, t) : t; };
    if (!replies_.empty()) {
      consider(replies_.front().due);
    }
    if (const auto due = decoder_->Deadline()) {
      consider(*due);
    }
    if (floodRate_) {
      consider(std::max(now, NextFloodFrame()));
    }
    if (stats_) {
      consider(nextReport_);
    }
    return wake;
  }

  // Sleeps until `wake` (no value: until something happens), the port's input or room for
  // output, or a stop. False when the device is to end: a stop signal, or its standard output
  // was a pipe whose reader is gone.
  bool Wait(std::optional<Clock::time_point> wake, bool watchPort) {
    pollfd fds[3];
    nfds_t n = 0;
    fds[n++] = {.fd = stop_.Fd(), .events = POLLIN, .revents = 0};
    const nfds_t stdoutAt = n;
    if (watchStdout_) {
      fds[n++] = {.fd = STDOUT_FILENO, .events = 0, .revents = 0};
    }
    const nfds_t portAt = n;
    if (watchPort) {
      const short events = pendingAt_ < pending_.size() ? POLLIN | POLLOUT : POLLIN;
      fds[n++] = {.fd = master_, .events = events, .revents = 0};
    }
    const int timeout = wake ? Milliseconds(*wake - Clock::now()) : -1;
    if (::poll(fds, n, timeout) < 0 && errno != EINTR) {
      throw RunError(kPortFailure, std::string("poll: ") + std::strerror(errno));
    }
    if (watchStdout_ && (fds[stdoutAt].revents & (POLLERR | POLLHUP)) != 0) {
      return false;
    }
    if (watchPort && (fds[portAt].revents & POLLHUP) != 0) {
      PortClosed();
    }
    return !stop_.Requested();
  }

  struct Scheduled {
    Clock::time_point due;
    std::vector<std::uint8_t> frame;
  };

  const StopSignals& stop_;
  std::uint16_t id_ = 0x0002;
  Link link_;
  std::chrono::milliseconds replyDelay_{20};
  std::vector<FaultSet> faults_;
  std::size_t repliesSent_ = 0;
  std::optional<std::int32_t> floodRate_;
  std::size_t floodFrameSize_ = 0;
  Clock::time_point floodStart_{};
  std::int64_t floodDone_ = 0;  // frames due since the port was opened, sent or lost
  std::uint32_t floodCounter_ = 0;
  std::uint64_t floodSent_ = 0;
  std::uint64_t floodDropped_ = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> droppedRuns_;  // first and last number
  bool stats_ = false;
  Clock::time_point nextReport_ = Clock::now() + kStatsPeriod;

  int master_ = -1;
  bool watchStdout_ = false;
  bool portOpen_ = false;
  std::optional<TimedDecoder> decoder_;  // the receiver keeps references into itself: no moves
  std::deque<Scheduled> replies_;
  std::vector<std::uint8_t> pending_;
  std::size_t pendingAt_ = 0;
};

void RunDevice(const DeviceOptions& o) {
  const StopSignals stop;
  Device device(o, stop);
  const std::string path = device.Create();
  std::printf("%s\n", path.c_str());
  std::fflush(stdout);
  device.Run();
  device.Report();
}

}  // namespace

void AddDevice(CLI::App& app) {
  auto options = std::make_shared<DeviceOptions>();
  auto* cmd = app.add_subcommand("device",
                                 "Be a Tolvaner device at the far end of a new pseudo-terminal "
                                 "(Linux only: Windows has none)");
  cmd->add_option("--netid", options->netid, "network identifier, hex (default 0000)");
  cmd->add_option("--id", options->id, "the device's identifier, hex (default 0002)");
  AddPreambleOptions(*cmd, options->preamble);
  auto* delay =
      cmd->add_option("--reply-delay", options->replyDelay, "ms before a reply (default 20)");
  auto* fault =
      cmd->add_option("--fault", options->faults,
                      "damage replies: " + FaultNames() + ", or several joined with +; repeatable")
          ->take_all()
          ->expected(1)
          ->allow_extra_args(false);
  auto* flood = cmd->add_option("--flood", options->flood,
                                "instead of answering, send frames at this many bytes per second")
                    ->excludes(delay)
                    ->excludes(fault);
  cmd->add_flag("--stats", options->stats,
                "with --flood, report frames sent and dropped every second on standard error")
      ->needs(flood);
  cmd->footer(
      "Prints the path of the port to open, then answers each good frame addressed to --id\n"
      "with a frame from --id back to its sender carrying the same payload.\n"
      "\n" +
      FaultTable() +
      "One --fault damages every reply. Several take turns, reply by reply: '--fault none\n"
      "--fault crc' alternates good and bad replies. Kinds joined with + apply together:\n"
      "'--fault crc+bits'.\n"
      "\n"
      "--flood sends frames to 0001 whose payload is a 32-bit counter, high byte first, from\n"
      "00000000 at the first open, paced by the clock while the port is open; after a late\n"
      "wake every frame that fell due goes out at once, in order. A frame that finds the\n"
      "program's side full is dropped whole, its number with it, so the gap shows. On exit\n"
      "(and every second with --stats) one line on standard error counts the frames sent and\n"
      "dropped and names the dropped numbers: 'flood: 120 frames sent, 3 dropped because the\n"
      "line was full: 00000040-00000042'.\n"
      "\n"
      "Nothing is kept for a closed port: what was on its way when the program closed it is\n"
      "dropped. Ends with status 0 on SIGINT, SIGTERM or SIGHUP, or when its standard output\n"
      "is a pipe whose reader has gone.");
  cmd->callback([options] { RunDevice(*options); });
}

}  // namespace cli
