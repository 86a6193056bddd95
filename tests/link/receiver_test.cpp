// The receiver state machine and packet check on the streams that matter, plus a fault sweep.
#include "link/receiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

#include "link/line_code.h"
#include "tests/support/frames.h"
#include "tests/support/row_trace.h"

namespace {

using namespace protocol;
using fixtures::Bytes;
using fixtures::Frame;
using fixtures::Hex;
using fixtures::kWorkedFrame;

// Plays the window: remembers what the lamps, fields and buffer would show.
class Window : public ReceiverEvents {
 public:
  ReceiverRegisters rx;
  text::LineList memo6;
  text::LineList memo5;
  Receiver receiver{rx, memo6, memo5, *this};
  PacketOptions options;

  std::map<Lamp, bool> lamps;
  std::string edit1 = "0";
  std::string edit12, edit13;
  std::vector<std::string> memo2;
  bool timeoutRunning = false;
  int frames = 0;
  int mostLines = 0;  // the most lines the hidden block stream ever held
  std::optional<FrameEnd> lastEnd;
  std::vector<std::string> blockStreamAtEnd;  // Memo6 as the packet check found it

  void Feed(const Bytes& bytes) {
    for (auto b : bytes) {
      receiver.Step(b, options);
    }
  }
  std::string Lamps() const {
    std::string out;
    for (Lamp l : {Lamp::Frame, Lamp::Bits, Lamp::Crc}) {
      auto it = lamps.find(l);
      out += it == lamps.end() ? '-' : (it->second ? 'G' : 'R');
    }
    return out;
  }

  void FrameStarted() override {
    edit1 = "0";
    timeoutRunning = true;
    lamps.clear();
  }
  void FrameLengthChanged(int bytes) override {
    edit1 = std::to_string(bytes);
    mostLines = std::max(mostLines, memo6.Count());
  }
  void FrameEnded(FrameEnd how) override {
    lastEnd = how;
    timeoutRunning = false;
    ++frames;
    blockStreamAtEnd.clear();
    for (int i = 0; i < memo6.Count(); ++i) {
      blockStreamAtEnd.push_back(memo6.Get(i));
    }
  }
  void LightLamp(Lamp lamp, bool good) override { lamps[lamp] = good; }
  void ShowIdentifiers(std::uint16_t to, std::uint16_t from) override {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", to);
    edit13 = buf;
    std::snprintf(buf, sizeof buf, "%04X", from);
    edit12 = buf;
  }
  void ClearIdentifiers() override { edit12.clear(), edit13.clear(); }
  void Deliver(const std::string& line) override { memo2.push_back(line); }
  void PacketChecked(const PacketReport&) override {}
};

Bytes Replace(Bytes frame, std::size_t at, std::uint8_t value) {
  frame.at(at) = value;
  return frame;
}

TEST(Receiver, WorkedFrameFillsTheBlockStreamAndDelivers) {
  Window w;
  w.Feed(kWorkedFrame);
  EXPECT_EQ(w.blockStreamAtEnd,
            (std::vector<std::string>{"112", "104", "6", "0", "0", "2", "0", "1", "1", "2"}));
  EXPECT_EQ(w.edit1, "22");
  EXPECT_EQ(w.Lamps(), "GGG");
  EXPECT_EQ(w.edit13, "0002");
  EXPECT_EQ(w.edit12, "0001");
  EXPECT_EQ(w.memo2, (std::vector<std::string>{"01", "02"}));
  EXPECT_EQ(w.memo6.Count(), 0);
  EXPECT_EQ(w.memo5.Count(), 0);
  EXPECT_EQ(w.rx.RxState, 1);
  EXPECT_FALSE(w.timeoutRunning);
}

struct StreamCase {
  const char* name;
  Bytes stream;
  bool acceptDamaged;
  std::int32_t seed;
  std::string lamps;
  std::vector<std::string> delivered;
  std::string edit12;
  std::string edit13;
};

TEST(Receiver, StreamsGiveTheirLampsAndDelivery) {
  const Bytes worked = kWorkedFrame;
  const std::size_t last = worked.size() - 2;  // the last code byte, 59
  const std::vector<std::string> both = {"01", "02"};
  Bytes twoBlocks(20);
  for (std::size_t i = 0; i < twoBlocks.size(); ++i) {
    twoBlocks[i] = static_cast<std::uint8_t>(0x40 + i);
  }
  std::vector<std::string> twoBlocksLines;
  for (auto b : twoBlocks) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", b);
    twoBlocksLines.push_back(buf);
  }
  // A packet whose header length says 2: header bytes from offset 2 on arrive as payload.
  Bytes lowHeader = {0x02, 0x00, 0x00, 0x02, 0x00, 0x01, 0x01, 0x02};
  const auto lowHeaderFrame =
      protocol::BuildFrame({}, protocol::BuildBlockStream(lowHeader, 0xFFFF));

  const StreamCase cases[] = {
      {"worked frame", worked, false, 0xFFFF, "GGG", both, "0001", "0002"},
      {"invalid first code byte EA decodes the same", Replace(worked, 3, 0xEA), false, 0xFFFF,
       "GGG", both, "0001", "0002"},
      {"invalid last code byte D9 drops the payload",
       Replace(worked, last, 0xD9),
       false,
       0xFFFF,
       "GRG",
       {},
       "0001",
       "0002"},
      {"invalid last code byte D9 accepted", Replace(worked, last, 0xD9), true, 0xFFFF, "GRG", both,
       "0001", "0002"},
      {"other network drops payload and addresses", worked, false, 0xEDCB, "GGR", {}, "", ""},
      {"other network accepted", worked, true, 0xEDCB, "GGR", both, "0001", "0002"},
      {"odd frame", Hex("2B 55 56 59 4B"), false, 0xFFFF, "GR-", {}, "", ""},
      {"empty frame +K is a damaged packet", Hex("2B 4B"), true, 0xFFFF, "GGR", {}, "", ""},
      {"noise before the start mark", Hex("00 FF 4B 55 13"), false, 0xFFFF, "---", {}, "", ""},
      {"two blocks skip the second checksum", Frame(2, 1, twoBlocks), false, 0xFFFF, "GGG",
       twoBlocksLines, "0001", "0002"},
      {"retransmitters are skipped", Frame(2, 1, {0x01, 0x02}, 0xFFFF, {0x10, 0x20, 0x30}), false,
       0xFFFF, "GGG", both, "0001", "0002"},
      {"header length below six delivers header bytes",
       lowHeaderFrame,
       false,
       0xFFFF,
       "GGG",
       {"00", "02", "00", "01", "01", "02"},
       "0001",
       "0002"},
  };
  for (const auto& c : cases) {
    Window w;
    w.options = {.crcSeed = c.seed, .acceptDamaged = c.acceptDamaged};
    w.Feed(c.stream);
    EXPECT_EQ(w.Lamps(), c.lamps) << c.name;
    EXPECT_EQ(w.memo2, c.delivered) << c.name;
    EXPECT_EQ(w.edit12, c.edit12) << c.name;
    EXPECT_EQ(w.edit13, c.edit13) << c.name;
    EXPECT_EQ(w.rx.RxState, 1) << c.name;
  }
}

TEST(Receiver, FrameSplitAnywhereIsAssembledTheSame) {
  for (std::size_t cut = 0; cut <= kWorkedFrame.size(); ++cut) {
    Window w;
    w.Feed(Bytes(kWorkedFrame.begin(), kWorkedFrame.begin() + static_cast<long>(cut)));
    w.Feed(Bytes(kWorkedFrame.begin() + static_cast<long>(cut), kWorkedFrame.end()));
    EXPECT_EQ(w.Lamps(), "GGG") << "cut at " << cut;
    EXPECT_EQ(w.memo2, (std::vector<std::string>{"01", "02"})) << "cut at " << cut;
  }
}

// A caller that must look at the buffer after each delivery takes the bytes a frame at a time:
// every stop is just after an end mark that ended a frame, and the pieces add up to Feed.
TEST(Receiver, FeedingAFrameAtATimeStopsAfterEachEndMark) {
  Bytes stream = Hex("00 2B");  // noise, then a start mark the next frame's own start restarts
  Bytes odd = kWorkedFrame;     // a code byte short: ended by its end mark all the same
  odd.erase(odd.end() - 2);
  std::vector<std::size_t> ends;
  for (const Bytes& frame : {kWorkedFrame, odd, kWorkedFrame}) {
    stream.insert(stream.end(), frame.begin(), frame.end());
    ends.push_back(stream.size());
  }
  const Bytes tail = Hex("4B 2B 55");  // an end mark outside a frame, then a frame left open
  stream.insert(stream.end(), tail.begin(), tail.end());
  ends.push_back(stream.size());

  Window whole;
  whole.Feed(stream);
  Window pieces;
  std::vector<std::size_t> stops;
  for (std::size_t at = 0; at < stream.size();) {
    at += pieces.receiver.FeedToFrameEnd(std::span(stream).subspan(at), pieces.options);
    stops.push_back(at);
  }
  EXPECT_EQ(stops, ends);
  EXPECT_EQ(pieces.memo2, whole.memo2);
  EXPECT_EQ(pieces.frames, whole.frames);
  EXPECT_EQ(pieces.Lamps(), whole.Lamps());
  EXPECT_EQ(pieces.rx.RxState, whole.rx.RxState);
}

TEST(Receiver, SecondStartMarkInsideAFrameIsACodeByte) {
  Window w;
  // '+' then a stray '+' then the rest of the worked frame: one extra (invalid) code byte.
  Bytes stream = {0x2B, 0x2B};
  stream.insert(stream.end(), kWorkedFrame.begin() + 3, kWorkedFrame.end());
  w.Feed(stream);
  EXPECT_EQ(w.frames, 1);
  EXPECT_EQ(w.Lamps(), "GR-") << "21 code bytes: an odd frame";
  EXPECT_TRUE(w.memo2.empty());
}

TEST(Receiver, TimeOutDropsThePartialFrameAndTheNextStartsAfresh) {
  Window w;
  w.Feed(Bytes(kWorkedFrame.begin(), kWorkedFrame.begin() + 10));
  EXPECT_TRUE(w.timeoutRunning);
  EXPECT_EQ(w.rx.RxState, 3);
  w.receiver.TimeOut();
  EXPECT_EQ(w.Lamps(), "R--");
  EXPECT_FALSE(w.timeoutRunning);
  EXPECT_EQ(w.memo6.Count(), 0);
  EXPECT_EQ(w.rx.RxState, 1);
  w.Feed(kWorkedFrame);
  EXPECT_EQ(w.Lamps(), "GGG");
  EXPECT_EQ(w.memo2, (std::vector<std::string>{"01", "02"}));
}

// With no frame time-out a frame without an end mark would grow the hidden list for as long as
// the line runs; past the bound it is dropped as a damaged frame and the next one is received.
TEST(Receiver, FrameThatNeverEndsIsDroppedAtTheBound) {
  struct Row {
    const char* shows;
    std::size_t codeBytes;  // after the start mark, all valid codes of 00
    bool endMark;
    std::string lamps;
    std::optional<FrameEnd> end;
    const char* guards;  // the fault a different result would be
  };
  constexpr auto kBound = static_cast<std::size_t>(kMaxBlockStreamLines);
  const Row rows[] = {
      {"a frame of exactly the bound ends at its end mark", 2 * kBound, true, "GGR",
       FrameEnd::Normal, "a frame of exactly the bound dropped"},
      {"a frame one code byte past the bound is dropped there", 2 * kBound + 1, false, "R--",
       FrameEnd::Overlong, "the list grew past the bound"},
      {"an endless frame is dropped with its bytes", 5 * kBound, false, "R--", FrameEnd::Overlong,
       "an endless frame kept open or its bytes kept"},
      {"an end mark after the drop ends no frame", 3 * kBound, true, "R--", FrameEnd::Overlong,
       "an end mark after the drop taken for the dropped frame"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(fixtures::RowTrace(row));
    Window w;
    Bytes stream = {kStartMark};
    for (std::size_t i = 0; i < row.codeBytes; ++i) {
      stream.push_back(i % 2 == 0 ? EncodeHighNibble(0) : EncodeLowNibble(0));
    }
    if (row.endMark) {
      stream.push_back(kEndMark);
    }
    w.Feed(stream);
    EXPECT_LE(w.mostLines, kMaxBlockStreamLines);
    EXPECT_EQ(w.lastEnd, row.end);
    EXPECT_EQ(w.Lamps(), row.lamps);
    EXPECT_EQ(w.frames, 1);
    EXPECT_TRUE(w.memo2.empty());
    EXPECT_EQ(w.memo6.Count(), 0);
    EXPECT_EQ(w.rx.RxState, 1);
    EXPECT_FALSE(w.timeoutRunning);
    w.Feed(kWorkedFrame);
    EXPECT_EQ(w.Lamps(), "GGG");
    EXPECT_EQ(w.memo2, (std::vector<std::string>{"01", "02"}));
  }
}

TEST(Receiver, PacketCheckReadsTheBlockStreamAsOthersLeftIt) {
  // The check reads the hidden list, not bytes of its own: a list emptied or changed mid-frame
  // by someone else (the clear action empties it) is what it checks.
  struct Row {
    const char* shows;
    std::function<void(text::LineList&)> change;
    std::string edit12;  // the sender read from lines 6 and 7
    std::string lamps;
  };
  const Row rows[] = {
      {"a frame left as it came", [](text::LineList&) {}, "0001", "GGG"},
      {"a sender line rewritten mid-frame, its checksum failing",
       [](text::LineList& l) { l.Set(7, "9"); }, "0009", "GGR"},
      {"a list emptied mid-frame: too short for a header", [](text::LineList& l) { l.Clear(); }, "",
       "GGR"},
  };
  for (const auto& row : rows) {
    Window w;
    w.options.acceptDamaged = true;  // the identifiers stay though the checksum fails
    // The worked frame but its end mark, then the change, then the end mark.
    w.Feed(Bytes(kWorkedFrame.begin(), kWorkedFrame.end() - 1));
    row.change(w.memo6);
    w.Feed(Hex("4B"));
    EXPECT_EQ(w.edit12, row.edit12) << row.shows;
    EXPECT_EQ(w.Lamps(), row.lamps) << row.shows;
  }
}

TEST(Receiver, ChecksumErrorIsClearedAtTheNextStartMark) {
  Window w;
  w.options.crcSeed = 0xEDCB;
  w.Feed(Frame(2, 1, {7}, 0xFFFF));
  EXPECT_EQ(w.rx.RxCrcError, 1);
  w.Feed(Frame(2, 1, {7}, 0xEDCB));
  EXPECT_EQ(w.Lamps(), "GGG");
  EXPECT_EQ(w.memo2, (std::vector<std::string>{"07"}));
}

// Truncating the worked frame anywhere or flipping any bit of it never crashes the receiver,
// leaves it in a sane state, and the next good frame is still received.
TEST(Receiver, FaultSweepNeverStopsReception) {
  std::vector<Bytes> faults;
  for (std::size_t len = 0; len < kWorkedFrame.size(); ++len) {
    faults.emplace_back(kWorkedFrame.begin(), kWorkedFrame.begin() + static_cast<long>(len));
  }
  for (std::size_t at = 0; at < kWorkedFrame.size(); ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      faults.push_back(
          Replace(kWorkedFrame, at, static_cast<std::uint8_t>(kWorkedFrame[at] ^ (1u << bit))));
    }
  }
  for (const auto& fault : faults) {
    Window w;
    w.options.acceptDamaged = true;
    w.Feed(fault);
    ASSERT_TRUE(w.rx.RxState >= 1 && w.rx.RxState <= 3);
    ASSERT_LE(w.memo2.size(), 8u);
    if (w.rx.RxState != 1) {
      w.receiver.TimeOut();  // a frame left open ends with the frame time-out
    }
    w.memo2.clear();
    w.options.acceptDamaged = false;
    w.Feed(kWorkedFrame);
    ASSERT_EQ(w.Lamps(), "GGG") << testing::PrintToString(fault);
    ASSERT_EQ(w.memo2, (std::vector<std::string>{"01", "02"})) << testing::PrintToString(fault);
  }
}

}  // namespace
