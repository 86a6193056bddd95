// The Telnet and RFC 2217 wire format alone: decoding cut anywhere, 0xFF both ways, the answers
// the negotiation gives, and which network names are taken.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "port/rfc2217.h"
#include "port/serial_port.h"

namespace {

namespace t = port::rfc2217;
using Bytes = std::vector<std::uint8_t>;

// Gathers what both Feed calls append, the data bytes and the events, so a whole row can be
// compared at once.
struct Decoded {
  Bytes data;
  std::vector<t::Event> events;
};

// One decoder is fed the input in two pieces split at `cut`, so anything cut mid-command must be
// carried in the decoder between calls. A cut of 0 makes the first piece empty and a cut of
// in.size() makes the second empty. For example, {1, 255, 255, 2} cut at 2 leaves the first 0xFF
// of the doubled pair alone in the first call.
Decoded Decode(const Bytes& in, std::size_t cut) {
  t::Decoder decoder;
  Decoded out;
  // Both calls append to the same vectors, so the result is the two outputs one after the other.
  decoder.Feed(std::span(in).first(cut), out.data, out.events);
  decoder.Feed(std::span(in).subspan(cut), out.data, out.events);
  return out;
}

TEST(NetworkCodec, DecodesTheSameWhereverTheInputIsCut) {
  struct Row {
    const char* shows;
    Bytes in;
    Bytes data;
    std::vector<t::Event> events;
  };
  using K = t::Event::Kind;
  // In the third row each 255 255 inside the subnegotiation becomes one 255, so four give the
  // payload two. The 0xF0 without a 255 before it stays in the payload, and only 255 kSe ends it,
  // leaving 9 as data.
  const Row rows[] = {
      {"a doubled 0xFF is one data byte", {1, 255, 255, 2}, {1, 255, 2}, {}},
      {"a negotiation between data bytes is taken out",
       {1, 255, t::kDo, 44, 2},
       {1, 2},
       {{K::kNegotiation, t::kDo, 44, {}}}},
      {"a server's answer with a doubled 0xFF in its value keeps it once",
       {255, t::kSb, 44, 101, 0x7F, 255, 255, 255, 255, 0xF0, 255, t::kSe, 9},
       {9},
       {{K::kSubnegotiation, 0, 44, {101, 0x7F, 255, 255, 0xF0}}}},
      {"a subnegotiation without its SE ends at the next command, data after it kept",
       {255, t::kSb, 44, 107, 0, 255, t::kWill, 1, 7},
       {7},
       {{K::kSubnegotiation, 0, 44, {107, 0}}, {K::kNegotiation, t::kWill, 1, {}}}},
      {"no-operation and go-ahead carry nothing", {255, 241, 5, 255, 249, 6}, {5, 6}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.shows);
    // Cut runs to in.size() inclusive, so a 4-byte input is decoded 5 times, once at every split
    // point.
    for (std::size_t cut = 0; cut <= row.in.size(); ++cut) {
      const Decoded got = Decode(row.in, cut);
      EXPECT_EQ(got.data, row.data) << "cut at " << cut;
      // ASSERT stops the row here, so the loop below never indexes an expected event that does not
      // exist.
      ASSERT_EQ(got.events.size(), row.events.size()) << "cut at " << cut;
      for (std::size_t i = 0; i < got.events.size(); ++i) {
        EXPECT_EQ(got.events[i].kind, row.events[i].kind);
        EXPECT_EQ(got.events[i].verb, row.events[i].verb);
        EXPECT_EQ(got.events[i].option, row.events[i].option);
        EXPECT_EQ(got.events[i].payload, row.events[i].payload);
      }
    }
  }
}

TEST(NetworkCodec, EveryByteValueCrossesIntactAndCommandsStayWhole) {
  Bytes all;
  for (int value = 0; value < 256; ++value) {
    all.push_back(static_cast<std::uint8_t>(value));
  }
  Bytes wire;
  t::AppendData(wire, all);
  // The 256 values plus one extra 0xFF for the doubled byte make 257.
  EXPECT_EQ(wire.size(), 257U) << "only 0xFF is doubled";
  // The rate's four bytes go into the payload high byte first, FF 00 FF FF, so three of them need
  // doubling on the wire.
  t::AppendCommand(wire, t::kSetBaudRate, t::BaudRateValue(0xFF00FFFF));
  // A cut at the end feeds everything in the first call and an empty span in the second.
  const Decoded got = Decode(wire, wire.size());
  EXPECT_EQ(got.data, all);
  ASSERT_EQ(got.events.size(), 1U);
  EXPECT_EQ(got.events[0].payload, (Bytes{t::kSetBaudRate, 0xFF, 0x00, 0xFF, 0xFF}))
      << "0xFF inside a command's value is doubled on the wire and undone";
  // A subnegotiation that never ends is held to its limit, not grown with every byte.
  Bytes endless = {255, t::kSb, 44};
  // The three-byte header is followed by 7s up to 100000 bytes, far past any limit, with no SE.
  endless.resize(100000, 7);
  t::Decoder decoder;
  Decoded held;
  decoder.Feed(endless, held.data, held.events);
  const Bytes end = {255, t::kSe};
  // The SE comes in a second call, so the decoder must still be inside the subnegotiation from the
  // first call.
  decoder.Feed(end, held.data, held.events);
  ASSERT_EQ(held.events.size(), 1U);
  // The payload stops growing at kMaxSubnegotiation; what came past the limit is not kept.
  EXPECT_EQ(held.events[0].payload.size(), t::Decoder::kMaxSubnegotiation);
}

TEST(NetworkCodec, NegotiationAnswersOnceAndRefusesWhatAPortDoesNotUse) {
  // Every row below asks the same negotiator, so option state carries from row to row: the last
  // two rows depend on the WONT 0 before them.
  t::Negotiator negotiator;
  // The opening offers WILL for options 44, 0 and 3 and asks DO for 0 and 3, each as 255, verb,
  // option.
  const Bytes opening = negotiator.Opening();
  EXPECT_EQ(opening, (Bytes{255, t::kWill, 44, 255, t::kWill, 0, 255, t::kWill, 3, 255, t::kDo, 0,
                            255, t::kDo, 3}));
  struct Row {
    const char* shows;
    std::uint8_t verb;
    std::uint8_t option;
    Bytes answer;
  };
  const Row rows[] = {
      {"the server's DO for what the client offered is no new request", t::kDo, 44, {}},
      {"the server's WILL binary agrees with the client's DO", t::kWill, 0, {}},
      {"a server's echo is refused (the far device echoes, if anyone)",
       t::kWill,
       1,
       {255, t::kDont, 1}},
      {"a DONT for what the client does not do needs no answer", t::kDont, 1, {}},
      {"an option the client does not know is refused", t::kDo, 24, {255, t::kWont, 24}},
      {"the server turning binary off is agreed to once", t::kWont, 0, {255, t::kDont, 0}},
      {"and asked again later, it is taken up again", t::kWill, 0, {255, t::kDo, 0}},
  };
  for (const auto& row : rows) {
    // An empty answer means nothing is sent back for that verb and option.
    EXPECT_EQ(negotiator.Answer(row.verb, row.option), row.answer) << row.shows;
  }
  // The server's DO 44 in the first row is what made the port option accepted.
  EXPECT_EQ(negotiator.ComPortAccepted(), true);
  // A DONT 44 is answered with WONT 44 and turns ComPortAccepted back to false.
  EXPECT_EQ(negotiator.Answer(t::kDont, 44), (Bytes{255, t::kWont, 44}));
  EXPECT_EQ(negotiator.ComPortAccepted(), false) << "a server refusing port control is known";
}

TEST(NetworkCodec, NetworkNamesAreTakenApartOrRefused) {
  struct Row {
    std::string name;
    bool parsed;
    bool telnet;
    std::string host;
    std::string service;
  };
  // Brackets are taken off the host, so "[::1]:65535" gives "::1" and "65535", and a scope such as
  // "%eth0" stays in the host.
  const Row rows[] = {
      {"rfc2217://127.0.0.1:4001", true, true, "127.0.0.1", "4001"},
      {"socket://device-server.lab:23", true, false, "device-server.lab", "23"},
      {"RFC2217://[::1]:65535", true, true, "::1", "65535"},
      {"rfc2217://[fe80::1%eth0]:1", true, true, "fe80::1%eth0", "1"},
      {"rfc2217://::1:4001", false},         // IPv6 without brackets is ambiguous
      {"rfc2217://127.0.0.1", false},        // no port
      {"rfc2217://127.0.0.1:0", false},      // port 0 is no server
      {"rfc2217://127.0.0.1:65536", false},  // beyond TCP's ports
      {"rfc2217://127.0.0.1:040", false},    // a leading zero reads differently to other tools
      {"rfc2217://:4001", false},            // no host
      {"rfc2217://[]:4001", false},          // empty brackets
      {"socket://host/path:4001", false},    // a path is not a host
      {"socket://user@host:4001", false},    // nor a user
      {"rfc2217://127.0.0.1:4001x", false},  // trailing text after the port
  };
  for (const auto& row : rows) {
    // Every row, even one that fails to parse, counts as a network name by its scheme, while only
    // ParseNetworkName decides whether it is usable.
    EXPECT_TRUE(t::IsNetworkName(row.name)) << row.name;
    const auto parts = t::ParseNetworkName(row.name);
    ASSERT_EQ(parts.has_value(), row.parsed) << row.name;
    if (parts) {
      EXPECT_EQ(parts->telnet, row.telnet) << row.name;
      EXPECT_EQ(parts->host, row.host) << row.name;
      EXPECT_EQ(parts->service, row.service) << row.name;
    }
  }
  EXPECT_FALSE(t::IsNetworkName("/dev/ttyUSB0"));
  EXPECT_FALSE(t::IsNetworkName("COM2"));
}

TEST(NetworkCodec, ParityAndStopBitCodesMapBothWays) {
  // Each parity code up to kSpaceParity goes to its value and back to the same code; ParityValue
  // returns something that converts to false when a code has no value, so it is dereferenced only
  // where a value exists.
  for (std::uint8_t code = 0; code <= port::kSpaceParity; ++code) {
    EXPECT_EQ(t::ParityCode(*t::ParityValue(code)), code);
  }
  EXPECT_EQ(t::ParityValue(port::kMarkParity), 4);
  for (std::uint8_t code = 0; code <= port::kTwoStopBits; ++code) {
    EXPECT_EQ(t::StopBitsCode(*t::StopSizeValue(code)), code);
  }
  EXPECT_EQ(t::StopSizeValue(port::kOneAndHalfStopBits), 3);
  // Code 5 lies past kSpaceParity and has no value.
  EXPECT_FALSE(t::ParityValue(5));
  // A stop size of 0 has no code.
  EXPECT_FALSE(t::StopBitsCode(0));
}

}  // namespace
