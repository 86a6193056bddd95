// The Telnet and RFC 2217 (Com Port Control) wire format as pure functions on bytes: the network
// port's protocol logic, with no sockets, shared by both platforms and tested alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace port::rfc2217 {

// Telnet's command bytes and the options the client uses.
inline constexpr std::uint8_t kSe = 240;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kIac = 255;
inline constexpr std::uint8_t kBinary = 0;
inline constexpr std::uint8_t kSuppressGoAhead = 3;
inline constexpr std::uint8_t kComPortOption = 44;

// The client's Com Port Control commands; the server answers each with the same value plus
// kServerOffset.
inline constexpr std::uint8_t kSetBaudRate = 1;
inline constexpr std::uint8_t kSetDataSize = 2;
inline constexpr std::uint8_t kSetParity = 3;
inline constexpr std::uint8_t kSetStopSize = 4;
inline constexpr std::uint8_t kSetControl = 5;
inline constexpr std::uint8_t kServerOffset = 100;
// The last client command number; answers to commands up to it are kept.
inline constexpr std::uint8_t kLastCommand = 12;

// Values of SET-PARITY (1 none, 2 odd, 3 even, 4 mark, 5 space), of SET-STOPSIZE (1 one, 2 two,
// 3 one and a half) and of SET-CONTROL for the two output lines.
inline constexpr std::uint8_t kControlDtrOn = 8;
inline constexpr std::uint8_t kControlDtrOff = 9;
inline constexpr std::uint8_t kControlRtsOn = 11;
inline constexpr std::uint8_t kControlRtsOff = 12;

// The wire values for the port's parity and stop-bit codes (port::kNoParity...,
// port::kOneStopBit...); no value for a code outside them.
std::optional<std::uint8_t> ParityValue(std::uint8_t parityCode);
std::optional<std::uint8_t> StopSizeValue(std::uint8_t stopBitsCode);
// The port's code for a wire value the server reports; no value for one the port has no code for.
std::optional<std::uint8_t> ParityCode(std::uint8_t wireValue);
std::optional<std::uint8_t> StopBitsCode(std::uint8_t wireValue);

// Appends data bytes to `out` as they cross the connection: a 0xFF data byte is doubled, since a
// lone 0xFF starts a Telnet command.
void AppendData(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> data);
// Appends IAC verb option (verb is kWill, kWont, kDo or kDont).
void AppendNegotiation(std::vector<std::uint8_t>& out, std::uint8_t verb, std::uint8_t option);
// Appends a Com Port Control command: IAC SB 44 command value IAC SE, 0xFF in the value doubled.
void AppendCommand(std::vector<std::uint8_t>& out, std::uint8_t command,
                   std::span<const std::uint8_t> value);
// The four bytes of a SET-BAUDRATE value, in network order (0 asks for the current rate).
std::vector<std::uint8_t> BaudRateValue(std::uint32_t rate);

// What the decoder found besides data.
struct Event {
  enum class Kind : std::uint8_t { kNegotiation, kSubnegotiation };
  Kind kind;
  std::uint8_t verb = 0;              // kNegotiation: kWill, kWont, kDo or kDont
  std::uint8_t option = 0;            // either kind
  std::vector<std::uint8_t> payload;  // kSubnegotiation: the bytes after the option, undoubled
};

// Splits what arrives from the server into data and Telnet commands. Input may be cut anywhere
// (inside a doubled 0xFF, a negotiation or a subnegotiation): the decoder keeps its place between
// calls. A subnegotiation longer than kMaxSubnegotiation is cut to that length rather than grown
// without bound; stray commands (NOP, GA, a lone IAC before another byte) are skipped.
class Decoder {
 public:
  static constexpr std::size_t kMaxSubnegotiation = 64;

  // Appends the data bytes of `in` to `data` and the commands to `events`, in order of arrival
  // within each.
  void Feed(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& data,
            std::vector<Event>& events);

 private:
  enum class State : std::uint8_t { kData, kIac, kVerb, kSbOption, kSbData, kSbIac };
  State state_ = State::kData;
  std::uint8_t verb_ = 0;
  Event sub_{Event::Kind::kSubnegotiation};
};

// The client's side of the option negotiation, so that every request is answered once and no
// answer loops. The client wants to send and receive binary, to do without go-ahead, and to
// offer Com Port Control; it refuses everything else (a server's echo, say).
class Negotiator {
 public:
  // What the client sends as soon as it connects.
  std::vector<std::uint8_t> Opening();
  // The answer to a server's negotiation (empty when none is due), and what it settles.
  std::vector<std::uint8_t> Answer(std::uint8_t verb, std::uint8_t option);

  // True once the server said DO COM-PORT-OPTION; false once it refused it.
  std::optional<bool> ComPortAccepted() const { return comPort_; }

 private:
  // Whether each side has the option on, as far as the client has said or agreed.
  bool ours_[256] = {};
  bool theirs_[256] = {};
  std::optional<bool> comPort_;
};

// A network port name taken apart: "rfc2217://HOST:PORT" or "socket://HOST:PORT", the scheme in
// any letter case, HOST an IPv4 address, a host name or an IPv6 address in brackets, PORT 1 to
// 65535 in decimal.
struct NetworkName {
  bool telnet = false;  // rfc2217:// (else raw socket://)
  std::string host;     // without the brackets
  std::string service;  // the port number's text
};

// True for a name that starts with either scheme: such a name is the network port's to open or
// to refuse.
bool IsNetworkName(std::string_view name);
// The parts of a network port name; no value for one that does not follow the form.
std::optional<NetworkName> ParseNetworkName(std::string_view name);

}  // namespace port::rfc2217
