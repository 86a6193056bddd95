// Reading the port options and opening the port the way the window does.
#include "tools/port_options.h"

#include <cctype>

#include "port/line_texts.h"
#include "text/convert.h"
#include "tools/commands.h"

namespace cli {

// Used in the configure error, so the message names the settings the port refused.
std::string DescribeSettings(const PortSettings& s) {
  return std::to_string(s.baudRate) + " baud, parity " +
         std::string(port::TextOf(port::kParityTexts, s.parity)) + ", " +
         std::string(port::TextOf(port::kStopBitsTexts, s.stopBits)) + " stop bit(s), 8 data bits";
}

void AddPortOptions(CLI::App& cmd, PortOptions& options) {
  cmd.add_option("--port", options.name,
                 "the serial port, e.g. /dev/ttyUSB0 or COM1, or across the network "
                 "rfc2217://HOST:PORT (RFC 2217) or socket://HOST:PORT (raw TCP: the port "
                 "settings are not sent)")
      ->required();
  cmd.add_option("--baud", options.baud, "baud rate (default 9600)");
  cmd.add_option("--parity", options.parity,
                 "NO, ODD, EVEN, MARK or SPACE, either case (default NO)");
  cmd.add_option("--stop-bits", options.stopBits, "1 or 2 (default 1)");
}

PortSettings ParsePortOptions(const PortOptions& options) {
  // Checks run baud, then parity, then stop bits, so the first bad option in that order is
  // reported. The name is taken as given and only tested when the port is opened.
  PortSettings settings{.name = options.name};
  try {
    // StrToInt's own message is kept after the option name. A value it accepts can still be 0 or
    // negative, which is refused below.
    settings.baudRate = text::StrToInt(options.baud);
  } catch (const text::ConversionError& e) {
    throw UsageError(std::string("--baud: ") + e.what());
  }
  if (settings.baudRate <= 0) {
    throw UsageError("--baud: '" + options.baud + "' is not a positive rate");
  }
  // The window's texts are upper case; the command line takes them as other serial tools do, in
  // either case.
  std::string parityText = options.parity;
  // Parity "even" or "Even" becomes "EVEN". Stop bits are matched exactly as typed.
  for (auto& c : parityText) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  const auto parity = port::CodeOf(port::kParityTexts, parityText);
  if (!parity) {
    throw UsageError("--parity: '" + options.parity + "' is not one of NO, ODD, EVEN, MARK, SPACE");
  }
  settings.parity = *parity;
  // The window offers 1.5 too; the command line refuses it, since with 8 data bits no port has it.
  const auto stopBits = port::CodeOf(port::kStopBitsTexts, options.stopBits);
  // Tested before the empty case, so the text the window offers for 1.5 gets its own message
  // instead of "not 1 or 2".
  if (stopBits == port::kOneAndHalfStopBits) {
    throw UsageError("--stop-bits: 1.5 stop bits exist only with 5 data bits; the program sends 8");
  }
  if (!stopBits) {
    throw UsageError("--stop-bits: '" + options.stopBits + "' is not 1 or 2");
  }
  settings.stopBits = *stopBits;
  return settings;
}

PortSession::PortSession(const PortSettings& settings, port::SerialApi& api)
    : api_(api), name_(settings.name) {
  // Filled by GetSettings with the port's current control block. Only baud, parity, stop bits and
  // byte size are changed, so every other field keeps what the port had.
  port::DeviceControl control;
  // Opening, queue sizes of 256 and reading the control block run in order, each only after the
  // one before succeeded. The first failure's reason is the one reported.
  port::Result opened = api_.Open(name_, handle_);
  if (opened) {
    opened = api_.SetQueueSizes(handle_, 256, 256);
  }
  if (opened) {
    opened = api_.GetSettings(handle_, control);
  }
  if (!opened) {
    // The handle is closed here because the destructor never runs for a constructor that throws.
    api_.Close(handle_);
    throw RunError(kPortFailure, "cannot open port '" + name_ + "': " + opened.reason);
  }
  control.BaudRate = settings.baudRate;
  control.Parity = settings.parity;
  control.StopBits = settings.stopBits;
  control.ByteSize = 8;
  port::Timeouts timeouts;
  port::Result configured = api_.SetSettings(handle_, control);
  if (configured) {
    configured = api_.GetTimeouts(handle_, timeouts);
  }
  if (configured) {
    // Whatever timeouts the port had are replaced by a default-constructed Timeouts.
    configured = api_.SetTimeouts(handle_, port::Timeouts{});
  }
  if (!configured) {
    // A configure failure closes the handle too, for the same reason, and reports with the same
    // kPortFailure status as an open failure.
    api_.Close(handle_);
    throw RunError(kPortFailure, "cannot configure port '" + name_ + "' for " +
                                     DescribeSettings(settings) + ": " + configured.reason);
  }
}

PortSession::~PortSession() {
  // Runs on every exit of the session's owner, including when a RunError unwinds past it.
  api_.Close(handle_);
}

}  // namespace cli
