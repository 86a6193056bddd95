// Frames received on an open port, printed one line each as they come: the loop listen runs, and
// send runs after its frame when asked to await replies.
#pragma once

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdint>
#include <string>

#include "port/serial_port.h"
#include "tools/capture.h"
#include "tools/port_options.h"
#include "tools/stop_signals.h"
#include "tools/timed_decoder.h"

namespace cli {

enum class Stamps { None, Iso, Relative };

struct PrintOptions {
  bool json = false;
  bool timestamps = false;
  bool relative = false;
  Stamps Form() const {
    return relative ? Stamps::Relative : (timestamps ? Stamps::Iso : Stamps::None);
  }
};

// --json, --timestamps and --relative; the returned options are those a caller may tie to others.
std::vector<CLI::Option*> AddPrintOptions(CLI::App& cmd, PrintOptions& options);

// A record as listen prints it, stamped as asked: "2026-12-12T20:30:01.123Z frame=ok ...",
// "0.123 frame=ok ...", or a "time" field first in the JSON object, after `prefixJson` (fields
// with their trailing commas).
// `micros` is the time since 1970 in UTC, `seconds` the time since the start.
std::string FormatLine(const protocol::FrameRecord& record, const PrintOptions& options,
                       std::int64_t micros, double seconds, std::string_view prefixJson = {});

struct ReceiveLimits {
  int count = 0;                        // frames to print; 0: no limit
  std::chrono::milliseconds silence{};  // end after this long without a byte; 0: never
  std::chrono::milliseconds within{};   // end this long after the start; 0: never
  std::chrono::milliseconds frameTimeout = kFrameTimeout;
};

struct ReceiveResult {
  int printed = 0;
  bool stopped = false;   // a stop signal came
  bool timedOut = false;  // `within` ran out
  port::Result alive;     // the last status or read: it fails once the device is gone
};

// Prints each frame received on `session` until a limit is met, a stop signal comes or the port
// goes away; a frame still open at the end prints as unterminated. Every byte also goes to
// `capture` when there is one.
ReceiveResult ReceiveFrames(PortSession& session, std::int32_t crcSeed, const ReceiveLimits& limits,
                            const PrintOptions& print, const TimeBase& time, LineCapture* capture,
                            const StopSignals& stop);

}  // namespace cli
