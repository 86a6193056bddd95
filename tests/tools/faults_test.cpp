// The virtual device's fault injection, read back by the program's own receiver.
#include "tools/faults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "link/decoder.h"
#include "tools/commands.h"
#include "tools/record_format.h"

namespace {

std::string Verdict(const std::vector<std::uint8_t>& frame, std::int32_t seed) {
  protocol::StreamDecoder decoder(seed);
  decoder.Feed(frame);
  decoder.Finish();
  const auto records = decoder.TakeRecords();
  return records.size() == 1 ? cli::FormatRecord(records[0])
                             : std::to_string(records.size()) + " records";
}

// Each kind the help lists gives the verdict its line in the help promises, whatever the preamble
// and route, so the damage lands on the frame and never on what surrounds it.
TEST(Faults, EachKindGivesTheVerdictTheHelpPromises) {
  // The help's promise for each kind, in the receiver's words.
  const std::map<std::string, std::string> promised = {
      {"none", "frame=ok bits=ok crc=ok from=0002 to=0001 bytes=26 payload=0102"},
      // "a wrong checksum byte"
      {"crc", "frame=ok bits=ok crc=bad from=0002 to=0001 bytes=26 payload=0102"},
      // "the last code byte invalid (it still reads right: checksum good)"
      {"bits", "frame=ok bits=bad crc=ok from=0002 to=0001 bytes=26 payload=0102"},
      // "the last code byte left out"
      {"odd", "frame=odd bits=bad crc=- from=- to=- bytes=24 payload=-"},
      // "no end mark"
      {"unterminated", "frame=unterminated bits=- crc=- from=- to=- bytes=26 payload=-"},
      // "line noise before the start mark (the frame itself is good)"
      {"noise", "frame=ok bits=ok crc=ok from=0002 to=0001 bytes=26 payload=0102"},
      // Kinds joined with + apply together.
      {"crc+bits", "frame=ok bits=bad crc=bad from=0002 to=0001 bytes=26 payload=0102"},
  };
  for (const auto& kind : cli::kFaultKinds) {
    EXPECT_TRUE(promised.contains(kind.name)) << kind.name << " has no promised verdict here";
  }
  const std::uint8_t payload[] = {0x01, 0x02};
  for (const int pairs : {0, 3}) {
    const cli::Link link{.crcSeed = 0xEDCB,
                         .from = 0x0002,
                         .to = 0x0001,
                         .route = {0x0042},
                         .preamble = {.pairs = pairs}};
    for (const auto& [kind, verdict] : promised) {
      const auto frame = cli::FrameWith(link, payload, cli::ParseFault(kind));
      EXPECT_EQ(Verdict(frame, link.crcSeed), verdict) << kind << ", preamble pairs " << pairs;
    }
  }
}

// Joined kinds each leave their own mark on the wire: no damage undoes or hides another's.
TEST(Faults, JoinedKindsEachLeaveTheirMark) {
  const cli::Link link{.crcSeed = 0xEDCB, .from = 0x0002, .to = 0x0001, .preamble = {.pairs = 2}};
  const std::uint8_t payload[] = {0x01, 0x02, 0x03};
  for (const auto& a : cli::kFaultKinds) {
    for (const auto& b : cli::kFaultKinds) {
      if (a.faults == 0 || b.faults == 0 || a.faults == b.faults) {
        continue;
      }
      const auto joined = cli::FrameWith(link, payload, a.faults | b.faults);
      EXPECT_NE(joined, cli::FrameWith(link, payload, a.faults)) << a.name << "+" << b.name;
      EXPECT_NE(joined, cli::FrameWith(link, payload, b.faults)) << a.name << "+" << b.name;
    }
  }
}

TEST(Faults, AnUnknownKindIsAUsageErrorListingTheKinds) {
  for (const std::string text : {"bogus", "crc+", "+crc", "CRC", ""}) {
    try {
      (void)cli::ParseFault(text);
      ADD_FAILURE() << "'" << text << "' was taken";
    } catch (const cli::UsageError& e) {
      EXPECT_EQ(std::string(e.what()), "--fault: '" + text +
                                           "' is not crc, bits, odd, unterminated, noise or none, "
                                           "or several joined with +");
    }
  }
}

}  // namespace
