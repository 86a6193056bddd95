// The receive loop: poll the port, feed the receiver, print what ended.
#include "tools/receive.h"

#include <algorithm>
#include <cstdio>

#include "tools/record_format.h"

namespace cli {

namespace {

// How often the port is asked for bytes: finer than the window's 55 ms so scripts see frames
// sooner; the frame time-out and the silence are timed apart from it.
constexpr std::chrono::milliseconds kPollInterval{5};

// Prints the decoder's finished records and counts them against the frame limit.
class Printer {
 public:
  Printer(const PrintOptions& options, const TimeBase& time, int count)
      : options_(options), time_(time), count_(count) {}

  // Every record taken in one call gets the same stamp, `at`, which is the poll time rather than
  // each frame's own end. Once the limit is reached, the rest of the batch is not printed.
  void Print(TimedDecoder& decoder, Clock::time_point at) {
    for (const auto& record : decoder.TakeRecords()) {
      if (Done()) {
        break;
      }
      const auto line = FormatLine(record, options_, time_.Micros(at), time_.Seconds(at));
      std::printf("%s\n", line.c_str());
      ++printed_;
    }
    std::fflush(stdout);
  }
  // A count of 0 means no limit. With a count of 3, Done turns true after the third line.
  bool Done() const { return count_ > 0 && printed_ >= count_; }
  int Printed() const { return printed_; }

 private:
  // These are references, so the caller's options and time base must outlive the printer, as they
  // do in ReceiveFrames.
  const PrintOptions& options_;
  const TimeBase& time_;
  int count_;  // 0: no limit
  int printed_ = 0;
};

}  // namespace

// The options are returned so that send can make each of them need --await.
std::vector<CLI::Option*> AddPrintOptions(CLI::App& cmd, PrintOptions& options) {
  return {cmd.add_flag("--json", options.json, "one JSON object per frame"),
          cmd.add_flag("--timestamps", options.timestamps,
                       "put the time each frame ended first, in UTC: 2026-12-12T20:30:01.123Z"),
          cmd.add_flag("--relative", options.relative,
                       "put the seconds since the port was opened first instead: 0.123")};
}

// The record's JSON begins with "{". Dropping that brace lets the prefix and "time" be spliced in
// first. An ISO stamp goes in as a quoted string; a relative one goes in as a bare number, so
// 0.1234 s becomes "time":0.123.
std::string FormatLine(const protocol::FrameRecord& record, const PrintOptions& options,
                       std::int64_t micros, double seconds, std::string_view prefixJson) {
  std::string stamp;
  char text[32];
  switch (options.Form()) {
    case Stamps::None:
      break;
    case Stamps::Iso:
      stamp = IsoTime(micros);
      break;
    case Stamps::Relative:
      std::snprintf(text, sizeof text, "%.3f", seconds);
      stamp = text;
      break;
  }
  if (!options.json) {
    return (stamp.empty() ? "" : stamp + " ") + FormatRecord(record);
  }
  std::string fields(prefixJson);
  if (!stamp.empty()) {
    fields += "\"time\":" + (options.Form() == Stamps::Iso ? '"' + stamp + '"' : stamp) + ",";
  }
  return "{" + fields + FormatRecordJson(record).substr(1);
}

// Each pass expires timed-out frames, prints them, checks the port's status, reads what is queued,
// and otherwise sleeps until the nearest deadline. After the loop, a frame still open is finished
// and printed.
ReceiveResult ReceiveFrames(PortSession& session, std::int32_t crcSeed, const ReceiveLimits& limits,
                            const PrintOptions& print, const TimeBase& time, LineCapture* capture,
                            const StopSignals& stop) {
  TimedDecoder decoder(crcSeed, limits.frameTimeout);
  decoder.SetCapture(capture);
  Printer printer(print, time, limits.count);
  std::vector<std::uint8_t> buffer(4096);
  const auto started = Clock::now();
  auto lastByte = started;
  ReceiveResult result;
  while (!printer.Done() && !stop.Requested()) {
    const auto now = Clock::now();
    // Expiring on every pass ends a frame whose time-out passed during a wait, even when no
    // further byte comes.
    decoder.Expire(now);
    printer.Print(decoder, now);
    if (printer.Done()) {
      break;
    }
    std::uint32_t errors = 0;
    std::uint32_t queued = 0;
    // The status call gives both the error flags and the count of queued bytes. If it fails, the
    // device is taken as gone.
    result.alive = session.Api().GetStatus(session.Handle(), errors, queued);
    if (!result.alive) {
      break;
    }
    if ((errors & port::kInputOverflow) != 0) {
      // Frames around the loss may show as damaged; say why rather than leave them unexplained.
      std::fprintf(stderr, "input lost: the port's queue overflowed\n");
      decoder.InputLost(now);
    }
    if (queued > 0) {
      // At most one buffer is read per pass. With 10000 bytes queued, 4096 are read now and the
      // rest on the following passes.
      const auto want = std::min<std::size_t>(queued, buffer.size());
      std::size_t got = 0;
      result.alive = session.Api().Read(session.Handle(), std::span(buffer).first(want), got);
      if (!result.alive) {
        break;
      }
      if (got > 0) {
        decoder.Feed(std::span(buffer).first(got), now);
        printer.Print(decoder, now);
        lastByte = now;
        // Skipping the limit checks and the wait drains a steady stream without pause. Silence and
        // `within` are checked only on a pass that reads nothing.
        continue;
      }
    }
    // Running out of silence ends the loop without setting timedOut, which is set only for
    // `within`.
    if (limits.silence.count() > 0 && now - lastByte >= limits.silence) {
      break;
    }
    if (limits.within.count() > 0 && now - started >= limits.within) {
      result.timedOut = true;
      break;
    }
    // The loop wakes at the earliest of the next poll, the decoder's deadline, the end of the
    // silence and the end of `within`. For example, with a deadline 2 ms away it waits 2 ms rather
    // than 5.
    auto wake = now + kPollInterval;
    if (const auto due = decoder.Deadline()) {
      wake = std::min(wake, *due);
    }
    if (limits.silence.count() > 0) {
      wake = std::min(wake, lastByte + limits.silence);
    }
    if (limits.within.count() > 0) {
      wake = std::min(wake, started + limits.within);
    }
    // Rounding up means the wait never ends before the deadline it was set for.
    stop.Wait(std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now()));
  }
  // As decode does at the end of its input, a frame still open is shown as unterminated.
  const auto end = Clock::now();
  decoder.Finish(end);
  printer.Print(decoder, end);
  result.printed = printer.Printed();
  // This is read after the loop, so a signal that arrived during the final wait still counts as a
  // stop.
  result.stopped = stop.Requested();
  return result;
}

}  // namespace cli
