// tolvaner-cli send: one frame on a serial port, written the way the window's "send" writes it,
// and the replies awaited on the same open port when asked.
#include <array>
#include <iostream>
#include <memory>
#include <optional>

#include "link/frame.h"
#include "tools/capture.h"
#include "tools/commands.h"
#include "tools/hex_args.h"
#include "tools/link_options.h"
#include "tools/port_options.h"
#include "tools/receive.h"
#include "tools/stop_signals.h"

namespace cli {

namespace {

// How long send waits for the frames it awaits, unless told.
constexpr int kDefaultAwaitTimeout = 1000;

// --await and --timeout are kept as text, then turned into numbers by NumberArg in RunSend
// together with the option's name.
struct SendOptions {
  PortOptions port;
  LinkOptions link;
  std::vector<std::string> bytes;
  std::string capture;
  std::string await;
  // The default text also appears in the too-few-frames message, as in "within 1000 ms".
  std::string timeout = std::to_string(kDefaultAwaitTimeout);
  PrintOptions print;
};

// Parsing, payload and block stream all come before any port work. Then come the capture, the
// session, the write, the capture of what was sent, and only then the optional wait for replies.
void RunSend(const SendOptions& o) {
  // Everything is checked before the port is touched, so a bad argument sends nothing.
  const PortSettings settings = ParsePortOptions(o.port);
  const Link link = ParseLink(o.link);
  const auto payload = PayloadArgs(o.bytes, std::cin);
  const auto blockStream = BlockStreamOf(link, payload);
  // Without --await the count is 0 and nothing is received. Silence stays 0, so receiving ends
  // only on the count, --timeout, a stop signal or the port going away.
  const ReceiveLimits limits{
      .count = o.await.empty() ? 0 : NumberArg("--await", o.await, 1),
      .within = std::chrono::milliseconds(NumberArg("--timeout", o.timeout, 1))};

  const StopSignals stop;  // so an interrupted send still closes the port
  const TimeBase time;
  std::optional<LineCapture> capture;
  if (!o.capture.empty()) {
    capture.emplace(o.capture, settings, link.preamble, time);
  }
  PortSession session(settings);
  std::array<std::uint8_t, protocol::kChunkSize> chunk{};
  std::vector<std::uint8_t> sent;
  std::size_t wanted = 0;
  bool failed = false;
  port::Result lastWrite;
  // `wanted` counts every piece WriteFrame hands over, even those skipped after a failure, so the
  // message gives the frame's full length. `sent` holds only the bytes the port took.
  protocol::WriteFrame(chunk, link.preamble, blockStream, [&](std::span<const std::uint8_t> bytes) {
    wanted += bytes.size();
    if (failed || stop.Requested()) {
      failed = true;
      return;
    }
    std::size_t put = 0;
    lastWrite = session.Api().Write(session.Handle(), bytes, put);
    sent.insert(sent.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(put));
    failed = !lastWrite;
  });
  if (capture) {
    // What went out, whole or not: the capture shows the line as it was.
    capture->Sent(sent, Clock::now());
  }
  if (failed) {
    // Stopped by a signal, the port has no fault to tell.
    const std::string why = lastWrite ? "" : ": " + lastWrite.reason;
    // For example: "port 'COM3' took 12 of the frame's 40 bytes: " followed by the port's reason.
    throw RunError(kPortFailure, "port '" + session.Name() + "' took " +
                                     std::to_string(sent.size()) + " of the frame's " +
                                     std::to_string(wanted) + " bytes" + why);
  }
  // Without --await, the send is done once the whole frame was taken.
  if (limits.count == 0) {
    return;
  }
  // The same session, time base and capture carry on, so reply stamps and captured bytes follow on
  // from the frame just sent.
  const auto result = ReceiveFrames(session, link.crcSeed, limits, o.print, time,
                                    capture ? &*capture : nullptr, stop);
  // A port that vanished is reported as a port failure before the frame count is checked, even
  // when some frames were printed.
  if (!result.alive) {
    throw RunError(kPortFailure, "port '" + session.Name() + "' went away: " + result.alive.reason);
  }
  // With --await 3 and one frame in 1000 ms, this reads "1 of 3 awaited frames came within 1000
  // ms".
  if (result.printed < limits.count) {
    throw RunError(kTooFewFrames, std::to_string(result.printed) + " of " +
                                      std::to_string(limits.count) + " awaited frames came " +
                                      (result.stopped ? std::string("before the stop signal")
                                                      : "within " + o.timeout + " ms"));
  }
}

}  // namespace

void AddSend(CLI::App& app) {
  // The options are shared so they outlive AddSend, for the parser to fill in and the callback to
  // read.
  auto options = std::make_shared<SendOptions>();
  auto* cmd = app.add_subcommand("send", "Send one frame on a serial port");
  AddPortOptions(*cmd, options->port);
  AddLinkOptions(*cmd, options->link);
  cmd->add_option("bytes", options->bytes, "payload bytes in hex; - reads them from stdin");
  cmd->add_option("--capture", options->capture,
                  "also write the frame sent, and all received with --await, to this pcapng "
                  "file, for Wireshark");
  auto* await = cmd->add_option("--await", options->await,
                                "then print the next N frames received, as listen prints them");
  // needs(await) makes CLI11 reject --timeout given without --await. The print options below get
  // the same rule.
  cmd->add_option("--timeout", options->timeout,
                  "ms to wait for the awaited frames after sending (default 1000)")
      ->needs(await);
  for (auto* option : AddPrintOptions(*cmd, options->print)) {
    option->needs(await);
  }
  cmd->footer(
      "Opens and sets up the port as the window does, writes the frame as the window does\n"
      "and closes the port. With --await it first prints the frames that come back, read\n"
      "with --netid, on the same open port; listen's --json, --timestamps and --relative\n"
      "shape the lines.\n"
      "Exit status: 0 sent (and all awaited frames came); 1 the port could not be opened or\n"
      "configured, did not take the whole frame, or went away; 2 bad arguments; 3 fewer than\n"
      "--await frames came within --timeout; 4 the capture could not be written.");
  cmd->callback([options] { RunSend(*options); });
}

}  // namespace cli
