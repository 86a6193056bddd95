// Fuzz target for the link layer alone: the stream decoder fed arbitrary bytes, time-outs and
// frames built from arbitrary parameters, checked after every step against the guarantees written
// in link/decoder.h. No window and no port, so it runs fast enough for millions of inputs.
//
// Input: byte 0 holds the options (bit 0: damaged packets accepted; bit 1: a run may reach the
// bound), bytes 1-2 the checksum seed.
// Then steps, each an op byte, by its low two bits:
//   0 raw bytes: the next (op >> 2) + 1 bytes
//   1 a time-out
//   2 a built frame: receiver, sender (two bytes each), route length (op >> 2, at most five used)
//     and its identifiers, preamble pairs (a byte, mod 4) and code (two bytes), payload length
//     (a byte) and the payload
//   3 a run: the next byte, ((op >> 2) + 1) x 2 times; with option bit 1, op >> 2 == 63 is as
//     many times as a frame holds code bytes at the decoder's bound (an input's first such run
//     only), so that the bound is one step away. Such an input costs 131,072 decoder steps, a
//     hundred times an ordinary one: the option keeps the fuzzer's time on the others.
// Only the first kMostInput bytes are read, and the steps end once they have fed kMostFed bytes
// (the bound's run aside): an input costs what its steps feed, a run feeds up to 64 times the
// bytes it takes, and a few long inputs would otherwise take most of a run's time. A frame longer
// than kMostFed is the bound's run's to reach.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "link/decoder.h"
#include "link/frame.h"
#include "link/line_code.h"
#include "link/wire_layout.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

void Require(bool holds, const char* what) {
  fuzz::Require(holds, "stream decoder", what);
}

bool Judged(const std::optional<bool>& v) {
  return v.has_value();
}

// What every record holds, whatever the input.
void CheckRecord(const protocol::FrameRecord& r, bool acceptDamaged) {
  using protocol::FrameVerdict;
  Require(r.payload.size() * protocol::kCodeBytesPerByte <= static_cast<std::size_t>(r.bytes),
          "a payload longer than half the frame");
  Require(r.bytes >= 0 && r.bytes % protocol::kCodeBytesPerByte == 0, "an odd byte count");
  Require(r.sender.has_value() == r.receiver.has_value(), "one identifier without the other");
  switch (r.frame) {
    case FrameVerdict::Ok:
      Require(Judged(r.bitsGood) && Judged(r.crcGood), "a checked frame not judged");
      Require(r.bytes >= protocol::FrameLength(protocol::kShortestPacketStream),
              "a frame with a header shorter than a header");
      if (!acceptDamaged) {
        Require(r.payload.empty() || (*r.bitsGood && *r.crcGood), "a damaged payload delivered");
        Require(*r.crcGood || !r.sender, "identifiers kept for a failed checksum");
      }
      break;
    case FrameVerdict::Short:
      Require(Judged(r.bitsGood) && r.crcGood == false, "a short frame judged as whole");
      Require(r.bytes < protocol::FrameLength(protocol::kShortestPacketStream),
              "a frame with a header called short");
      [[fallthrough]];
    case FrameVerdict::Odd:
    case FrameVerdict::Unterminated:
    case FrameVerdict::Overlong:
      Require(r.payload.empty() && !r.sender, "a payload or identifiers from no packet check");
      break;
  }
  if (r.frame == FrameVerdict::Odd) {
    Require(r.bitsGood == false && !Judged(r.crcGood), "an odd frame judged otherwise");
  }
  if (r.frame == FrameVerdict::Unterminated || r.frame == FrameVerdict::Overlong) {
    Require(!Judged(r.bitsGood) && !Judged(r.crcGood), "a dropped frame judged");
  }
}

class Harness {
 public:
  Harness(std::int32_t seed, bool acceptDamaged)
      : decoder_(seed, acceptDamaged), seed_(seed), acceptDamaged_(acceptDamaged) {}

  // One byte, and exactly the records its frame end (if any) gives.
  void Feed(std::uint8_t byte) {
    ++fed_;
    const bool wasInFrame = decoder_.InFrame();
    decoder_.Feed(std::span(&byte, 1));
    const int state = decoder_.Registers().RxState;
    Require(state >= 1 && state <= 3, "a state outside 1-3");
    const auto& records = Take();
    if (!wasInFrame) {
      Require(records.empty(), "a record with no frame open");
      Require(decoder_.InFrame() == (byte == protocol::kStartMark), "a frame opened by no start");
    } else if (byte == protocol::kEndMark) {
      Require(records.size() == 1 && !decoder_.InFrame(), "an end mark that is not one record");
      Require(records[0].frame != protocol::FrameVerdict::Unterminated &&
                  records[0].frame != protocol::FrameVerdict::Overlong,
              "an end mark recorded as a drop");
    } else if (!decoder_.InFrame()) {
      Require(records.size() == 1 && records[0].frame == protocol::FrameVerdict::Overlong,
              "a frame left without its end mark or the bound");
    } else {
      Require(records.empty(), "a record while the frame goes on");
    }
  }

  // `count` times a byte that is no start mark, fed at once and held to what feeding it byte by
  // byte must give: outside a frame nothing; in a frame, an end mark ends it as one record, and
  // any other byte either keeps it open with no record or drops it once past the bound.
  void Run(std::uint8_t byte, std::size_t count) {
    fed_ += count;
    const bool wasInFrame = decoder_.InFrame();
    const std::vector<std::uint8_t> bytes(count, byte);
    decoder_.Feed(bytes);
    const int state = decoder_.Registers().RxState;
    Require(state >= 1 && state <= 3, "a state outside 1-3");
    const auto& records = Take();
    if (!wasInFrame) {
      Require(records.empty() && !decoder_.InFrame(), "a record or a frame from no start");
    } else if (byte == protocol::kEndMark) {
      Require(records.size() == 1 && !decoder_.InFrame(), "an end mark that is not one record");
      Require(records[0].frame != protocol::FrameVerdict::Unterminated &&
                  records[0].frame != protocol::FrameVerdict::Overlong,
              "an end mark recorded as a drop");
    } else if (decoder_.InFrame()) {
      Require(records.empty(), "a record while the frame goes on");
    } else {
      Require(records.size() == 1 && records[0].frame == protocol::FrameVerdict::Overlong,
              "a frame left without its end mark or the bound");
    }
  }

  void TimeOut() {
    const bool wasInFrame = decoder_.InFrame();
    decoder_.TimeOut();
    const auto& records = Take();
    Require(!decoder_.InFrame(), "a frame open after a time-out");
    Require(records.size() == (wasInFrame ? 1u : 0u), "a time-out that is not one record");
    Require(records.empty() || records[0].frame == protocol::FrameVerdict::Unterminated,
            "a time-out recorded as other than unterminated");
  }

  // A built frame; when no frame was open it must decode to exactly what it carries.
  void Frame(std::uint16_t to, std::uint16_t from, const std::vector<std::uint16_t>& route,
             const protocol::Preamble& preamble, std::span<const std::uint8_t> payload) {
    const bool wasInFrame = decoder_.InFrame();
    const auto stream = protocol::BuildBlockStream(protocol::BuildPacket(to, from, route, payload),
                                                   static_cast<std::uint32_t>(seed_));
    std::vector<protocol::FrameRecord> records;
    for (const std::uint8_t b : protocol::BuildFrame(preamble, stream)) {
      Feed(b);
      records.insert(records.end(), taken_.begin(), taken_.end());
    }
    if (wasInFrame) {
      return;
    }
    Require(records.size() == 1, "a built frame that is not one record");
    const auto& r = records[0];
    Require(r.frame == protocol::FrameVerdict::Ok && r.bitsGood == true && r.crcGood == true,
            "a built frame judged damaged");
    Require(r.receiver == to && r.sender == from, "a built frame's identifiers changed");
    Require(r.bytes == protocol::FrameLength(static_cast<int>(stream.size())),
            "a built frame's length changed");
    Require(std::equal(r.payload.begin(), r.payload.end(), payload.begin(), payload.end()),
            "a built frame's payload changed");
  }

  void Finish() { TimeOut(); }

  // How many bytes the decoder has been fed.
  std::size_t Fed() const { return fed_; }

 private:
  const std::vector<protocol::FrameRecord>& Take() {
    taken_ = decoder_.TakeRecords();
    for (const auto& r : taken_) {
      CheckRecord(r, acceptDamaged_);
    }
    return taken_;
  }

  protocol::StreamDecoder decoder_;
  std::int32_t seed_;
  bool acceptDamaged_;
  std::vector<protocol::FrameRecord> taken_;
  std::size_t fed_ = 0;
};

// A preamble byte that is a start mark would open the frame early; the frame's own bytes would
// then be read as code bytes. Such a preamble is not one the round trip promises anything for.
std::uint8_t NoStartMark(std::uint8_t b) {
  return b == protocol::kStartMark ? static_cast<std::uint8_t>(b ^ 0x80) : b;
}

constexpr std::size_t kMostInput = 1024;
constexpr std::size_t kMostFed = 2048;
constexpr std::size_t kBoundRun = std::size_t{protocol::kMaxBlockStreamLines} * 2;

}  // namespace

// libFuzzer gives every input of the corpus its turns whatever it costs, and the inputs that reach
// the bound hold its rarest features, so they would take most of a run's time. Scaled by speed,
// an input's turns follow what it costs: the bound is still reached, at a share of the time that
// leaves the rest of the decoder its own. The flag goes first, so one given on the command line
// still decides.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static char scaled[] = "-entropic_scale_per_exec_time=1";
  static std::vector<char*> args;
  args.assign(*argv, *argv + *argc);
  args.insert(args.begin() + 1, scaled);
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size()) - 1;
  *argv = args.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, std::min(size, kMostInput));
  bool boundRun = false;
  const std::uint8_t options = in.Byte();
  const bool acceptDamaged = (options & 1) != 0;
  const bool mayReachBound = (options & 2) != 0;
  Harness harness(in.Word(), acceptDamaged);
  while (!in.Empty() && harness.Fed() < kMostFed + (boundRun ? kBoundRun : 0)) {
    const std::uint8_t op = in.Byte();
    const int arg = op >> 2;
    switch (op & 3) {
      case 0:
        for (const std::uint8_t b : in.Bytes(static_cast<std::size_t>(arg) + 1)) {
          harness.Feed(b);
        }
        break;
      case 1:
        harness.TimeOut();
        break;
      case 2: {
        const std::uint16_t to = in.Word();
        const std::uint16_t from = in.Word();
        std::vector<std::uint16_t> route(static_cast<std::size_t>(arg % 8));
        for (auto& hop : route) {
          hop = in.Word();
        }
        protocol::Preamble preamble{.pairs = in.Byte() % 4};
        preamble.high = NoStartMark(in.Byte());
        preamble.low = NoStartMark(in.Byte());
        const auto payload = in.Bytes(in.Byte());
        harness.Frame(to, from, route, preamble, payload);
        break;
      }
      case 3: {
        const std::uint8_t b = in.Byte();
        std::size_t count = static_cast<std::size_t>(arg + 1) * 2;
        if (arg == 63 && mayReachBound && !boundRun) {
          count = kBoundRun;
          boundRun = true;
        }
        if (b == protocol::kStartMark) {
          // What a start mark does inside a frame is the receiver's to decide: byte by byte.
          for (std::size_t i = 0; i < count; ++i) {
            harness.Feed(b);
          }
        } else {
          harness.Run(b, count);
        }
        break;
      }
    }
  }
  harness.Finish();
  return 0;
}
