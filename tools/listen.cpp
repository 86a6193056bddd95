// tolvaner-cli listen: frames received on a serial port, printed as decode prints them.
#include <memory>
#include <optional>

#include "link/parameters.h"
#include "tools/capture.h"
#include "tools/commands.h"
#include "tools/hex_args.h"
#include "tools/link_options.h"
#include "tools/port_options.h"
#include "tools/receive.h"
#include "tools/stop_signals.h"

namespace cli {

namespace {

// Every field is kept as typed and is checked only when the command runs. An empty count or
// timeout means the option was not given.
struct ListenOptions {
  PortOptions port;
  std::string netid = "0000";
  PrintOptions print;
  std::string count;
  std::string timeout;
  // Defaults to kFrameTimeout's count, which RunListen reads back as milliseconds.
  std::string frameTimeout = std::to_string(kFrameTimeout.count());
  std::string capture;
  std::string preambleCode = "B24D";
};

void RunListen(const ListenOptions& o) {
  const PortSettings settings = ParsePortOptions(o.port);
  const std::int32_t seed = protocol::CrcSeedOf(IdentifierArg("--netid", o.netid));
  // All arguments are checked before the port is opened, so a bad one fails without touching the
  // port. An absent --count or --timeout becomes 0, while given values must be at least 1. Only
  // the frame timeout may be given as 0.
  const ReceiveLimits limits{
      .count = o.count.empty() ? 0 : NumberArg("--count", o.count, 1),
      .silence =
          std::chrono::milliseconds(o.timeout.empty() ? 0 : NumberArg("--timeout", o.timeout, 1)),
      .frameTimeout = std::chrono::milliseconds(NumberArg("--frame-timeout", o.frameTimeout, 0))};
  // Only the code comes from the command line, and the length keeps its "0" default. The preamble
  // is handed only to the capture.
  const auto preamble = ParsePreamble({.code = o.preambleCode});

  const StopSignals stop;
  const TimeBase time;
  // Left empty without --capture, in which case ReceiveFrames is given a null pointer instead.
  std::optional<LineCapture> capture;
  if (!o.capture.empty()) {
    capture.emplace(o.capture, settings, preamble, time);
  }
  // Opened after the capture is set up, and closed by its destructor when RunListen returns or
  // throws.
  PortSession session(settings);
  const auto result =
      ReceiveFrames(session, seed, limits, o.print, time, capture ? &*capture : nullptr, stop);
  // A lost port is reported before the frame count, so it decides the exit status even when too
  // few frames also came.
  if (!result.alive) {
    throw RunError(kPortFailure, "port '" + session.Name() + "' went away: " + result.alive.reason);
  }
  // Only a given --count is checked. With --count 5 and 3 frames printed, the message reads "3 of
  // 5 frames came before", followed by the stop signal or the silence.
  if (limits.count > 0 && result.printed < limits.count) {
    throw RunError(kTooFewFrames, std::to_string(result.printed) + " of " +
                                      std::to_string(limits.count) + " frames came before " +
                                      (result.stopped ? std::string("the stop signal")
                                                      : o.timeout + " ms of silence"));
  }
}

}  // namespace

void AddListen(CLI::App& app) {
  // Shared with the callback, since CLI11 writes the parsed values into this struct after
  // AddListen has returned, and the callback runs later still.
  auto options = std::make_shared<ListenOptions>();
  auto* cmd = app.add_subcommand("listen", "Print each frame received on a serial port");
  AddPortOptions(*cmd, options->port);
  cmd->add_option("--netid", options->netid, "network identifier, hex (default 0000)");
  AddPrintOptions(*cmd, options->print);
  cmd->add_option("--count", options->count, "stop after this many frames");
  cmd->add_option("--timeout", options->timeout, "stop after this many ms without a byte");
  cmd->add_option("--frame-timeout", options->frameTimeout,
                  "ms from a start mark until an open frame is dropped as unterminated "
                  "(default 1000; 0: never)");
  cmd->add_option("--capture", options->capture,
                  "also write every byte received to this pcapng file, for Wireshark");
  cmd->add_option("--preamble-code", options->preambleCode,
                  "preamble code a capture counts as part of the frame that follows it, hex "
                  "(default B24D)");
  cmd->footer(
      "Prints the lines decode prints, each flushed as it comes. Without --count or --timeout\n"
      "it runs until SIGINT, SIGTERM or SIGHUP; a frame still open at the end prints as\n"
      "unterminated.\n"
      "A capture holds one packet per frame as it was on the wire (its preamble, marks and\n"
      "code bytes) and the bytes between frames as packets of their own, each stamped with\n"
      "the time its last byte came; every packet is on disk as soon as it is complete.\n"
      "Exit status: 0 done; 1 the port could not be opened or configured, or went away;\n"
      "2 bad arguments; 3 fewer than --count frames came; 4 the capture could not be written.");
  cmd->callback([options] { RunListen(*options); });
}

}  // namespace cli
