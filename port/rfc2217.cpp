// The Telnet and RFC 2217 wire format: data doubling, commands, the decoder and the negotiation.
#include "port/rfc2217.h"

#include <array>
#include <charconv>

#include "port/serial_port.h"

namespace port::rfc2217 {
namespace {

// The port's codes in order, next to their wire values.
constexpr std::array<std::uint8_t, 5> kParityWire = {1, 2, 3, 4, 5};  // none odd even mark space
// Indexed by the port's code, so StopSizeValue(kTwoStopBits) gives 2 and StopBitsCode(3) gives
// kOneAndHalfStopBits (1): the wire values are not in the codes' order.
constexpr std::array<std::uint8_t, 3> kStopWire = {1, 3, 2};          // one, one and a half, two

// Options the client agrees to turn on for its own side when the server says DO; every other DO
// gets WONT.
bool Wanted(std::uint8_t option) {
  return option == kBinary || option == kSuppressGoAhead || option == kComPortOption;
}

// The server sends binary and does without go-ahead; Com Port Control is the client's option.
bool WantedFromServer(std::uint8_t option) {
  return option == kBinary || option == kSuppressGoAhead;
}

// Linear search for the first index holding `value`: CodeFor(kParityWire, 3) returns 2, even
// parity; a wire value such as 0 or 6 finds nothing.
template <std::size_t N>
std::optional<std::uint8_t> CodeFor(const std::array<std::uint8_t, N>& wire, std::uint8_t value) {
  for (std::size_t code = 0; code < N; ++code) {
    if (wire[code] == value) {
      return static_cast<std::uint8_t>(code);
    }
  }
  return std::nullopt;
}

}  // namespace

// The bound check keeps an unknown code from reading past the table: kSpaceParity (4) gives 5,
// code 5 gives no value.
std::optional<std::uint8_t> ParityValue(std::uint8_t parityCode) {
  return parityCode < kParityWire.size() ? std::optional(kParityWire[parityCode]) : std::nullopt;
}

std::optional<std::uint8_t> StopSizeValue(std::uint8_t stopBitsCode) {
  return stopBitsCode < kStopWire.size() ? std::optional(kStopWire[stopBitsCode]) : std::nullopt;
}

std::optional<std::uint8_t> ParityCode(std::uint8_t wireValue) {
  return CodeFor(kParityWire, wireValue);
}

std::optional<std::uint8_t> StopBitsCode(std::uint8_t wireValue) {
  return CodeFor(kStopWire, wireValue);
}

// Only 0xFF is doubled: {0x41, 0xFF} becomes {0x41, 0xFF, 0xFF}.
void AppendData(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> data) {
  for (const std::uint8_t byte : data) {
    out.push_back(byte);
    if (byte == kIac) {
      out.push_back(kIac);
    }
  }
}

// Byte by byte: GCC 12 at -O3 misreads an insert of a short list as an overflow.
void AppendNegotiation(std::vector<std::uint8_t>& out, std::uint8_t verb, std::uint8_t option) {
  for (const std::uint8_t byte : {kIac, verb, option}) {
    out.push_back(byte);
  }
}

// The header bytes go in undoubled and only the value passes through AppendData, so SET-DATASIZE 8
// becomes 255 250 44 2 8 255 240.
void AppendCommand(std::vector<std::uint8_t>& out, std::uint8_t command,
                   std::span<const std::uint8_t> value) {
  for (const std::uint8_t byte : {kIac, kSb, kComPortOption, command}) {
    out.push_back(byte);
  }
  AppendData(out, value);
  out.push_back(kIac);
  out.push_back(kSe);
}

// Most significant byte first: 115200 (0x0001C200) gives {0, 1, 194, 0}.
std::vector<std::uint8_t> BaudRateValue(std::uint32_t rate) {
  return {static_cast<std::uint8_t>(rate >> 24), static_cast<std::uint8_t>(rate >> 16),
          static_cast<std::uint8_t>(rate >> 8), static_cast<std::uint8_t>(rate)};
}

// The state and a half-built subnegotiation live in the members, so a command cut between two
// calls is finished by the second.
void Decoder::Feed(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& data,
                   std::vector<Event>& events) {
  for (const std::uint8_t byte : in) {
    switch (state_) {
      case State::kData:
        if (byte == kIac) {
          state_ = State::kIac;
        } else {
          data.push_back(byte);
        }
        break;
      case State::kIac:
        if (byte == kIac) {
          data.push_back(kIac);
          state_ = State::kData;
        } else if (byte >= kWill) {
          verb_ = byte;
          state_ = State::kVerb;
        } else if (byte == kSb) {
          state_ = State::kSbOption;
        } else {
          state_ = State::kData;  // NOP, go-ahead and the like carry nothing for a port
        }
        break;
      case State::kVerb:
        events.push_back({Event::Kind::kNegotiation, verb_, byte, {}});
        state_ = State::kData;
        break;
      case State::kSbOption:
        sub_.option = byte;
        sub_.payload.clear();
        state_ = State::kSbData;
        break;
      case State::kSbData:
        if (byte == kIac) {
          state_ = State::kSbIac;
        } else if (sub_.payload.size() < kMaxSubnegotiation) {
          sub_.payload.push_back(byte);
        }
        break;
      case State::kSbIac:
        if (byte == kIac) {
          if (sub_.payload.size() < kMaxSubnegotiation) {
            sub_.payload.push_back(kIac);
          }
          state_ = State::kSbData;
          break;
        }
        // IAC SE ends it; IAC and any other command ends it too, and that command is read as
        // if it stood alone, so a server that forgets SE cannot swallow the data after it.
        events.push_back(sub_);
        state_ = State::kData;
        if (byte != kSe) {
          // The re-fed pair only moves the state (to kVerb, kSbOption or back to kData), and the
          // outer loop then reads the bytes that follow, such as the option after IAC WILL.
          const std::uint8_t again[] = {kIac, byte};
          Feed(again, data, events);
        }
        break;
    }
  }
}

// Marks each option as on before asking, so the server's confirming DO or WILL finds it set and
// gets no second reply. Com Port Control is offered but never asked of the server.
std::vector<std::uint8_t> Negotiator::Opening() {
  std::vector<std::uint8_t> out;
  for (const std::uint8_t option : {kComPortOption, kBinary, kSuppressGoAhead}) {
    ours_[option] = true;
    AppendNegotiation(out, kWill, option);
  }
  for (const std::uint8_t option : {kBinary, kSuppressGoAhead}) {
    theirs_[option] = true;
    AppendNegotiation(out, kDo, option);
  }
  return out;
}

std::vector<std::uint8_t> Negotiator::Answer(std::uint8_t verb, std::uint8_t option) {
  std::vector<std::uint8_t> out;
  switch (verb) {
    case kDo:
      // Recorded on every DO, even one that repeats an earlier DO.
      if (option == kComPortOption) {
        comPort_ = true;
      }
      // A reply goes out only when the option's state changes: a second DO BINARY gets nothing
      // back.
      if (!Wanted(option)) {
        AppendNegotiation(out, kWont, option);
      } else if (!ours_[option]) {
        ours_[option] = true;
        AppendNegotiation(out, kWill, option);
      }
      break;
    case kDont:
      if (option == kComPortOption) {
        comPort_ = false;
      }
      // A DONT for an option already off gets no reply.
      if (ours_[option]) {
        ours_[option] = false;
        AppendNegotiation(out, kWont, option);
      }
      break;
    case kWill:
      // Refused options keep no state, so each WILL ECHO is answered with DONT ECHO again.
      if (!WantedFromServer(option)) {
        AppendNegotiation(out, kDont, option);
      } else if (!theirs_[option]) {
        theirs_[option] = true;
        AppendNegotiation(out, kDo, option);
      }
      break;
    case kWont:
      if (theirs_[option]) {
        theirs_[option] = false;
        AppendNegotiation(out, kDont, option);
      }
      break;
    default:
      break;
  }
  return out;
}

namespace {

constexpr std::string_view kTelnetScheme = "rfc2217://";
constexpr std::string_view kSocketScheme = "socket://";

bool StartsWithFolded(std::string_view name, std::string_view prefix) {
  if (name.size() < prefix.size()) {
    return false;
  }
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c = name[i];
    // Setting bit 0x20 turns an ASCII capital into its small letter.
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c) != prefix[i]) {
      return false;
    }
  }
  return true;
}

bool HostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

// Hexadecimal digits, colons and dots, and after a '%' the zone: an interface's name or number.
bool Ipv6Character(char c) {
  return HostCharacter(c) || c == ':' || c == '%';
}

}  // namespace

bool IsNetworkName(std::string_view name) {
  return StartsWithFolded(name, kTelnetScheme) || StartsWithFolded(name, kSocketScheme);
}

std::optional<NetworkName> ParseNetworkName(std::string_view name) {
  NetworkName parts;
  if (StartsWithFolded(name, kTelnetScheme)) {
    parts.telnet = true;
    name.remove_prefix(kTelnetScheme.size());
  } else if (StartsWithFolded(name, kSocketScheme)) {
    name.remove_prefix(kSocketScheme.size());
  } else {
    return std::nullopt;
  }
  // The last colon, so "[::1]:4000" splits before 4000, not inside the address.
  const std::size_t colon = name.rfind(':');
  if (colon == std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view host = name.substr(0, colon);
  const std::string_view service = name.substr(colon + 1);
  // "[fe80::1%2]" gives "fe80::1%2"; brackets with no colon inside, as in "[host]", are refused.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    if (host.empty() || host.find(':') == std::string_view::npos) {
      return std::nullopt;
    }
    for (const char c : host) {
      if (!Ipv6Character(c)) {
        return std::nullopt;
      }
    }
  } else {
    if (host.empty()) {
      return std::nullopt;
    }
    for (const char c : host) {
      if (!HostCharacter(c)) {
        return std::nullopt;  // an unbracketed IPv6 address, a path, a user name, a space
      }
    }
  }
  unsigned number = 0;
  const auto [end, error] =
      std::from_chars(service.data(), service.data() + service.size(), number);
  // Refuses a leading zero ("0800"), a sign, trailing text ("80x"), out-of-range text and 0 or
  // anything above 65535; an empty service fails first, before its front is read.
  if (service.empty() || service.front() == '0' || error != std::errc{} ||
      end != service.data() + service.size() || number == 0 || number > 65535) {
    return std::nullopt;
  }
  parts.host = std::string(host);
  parts.service = std::string(service);
  return parts;
}

}  // namespace port::rfc2217
