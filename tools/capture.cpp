// Cutting the line into packets and writing them, and the time stamps they carry.
#include "tools/capture.h"

#include <cstdio>

#include "link/wire_layout.h"
#include "tools/application.h"
#include "tools/commands.h"

namespace cli {

// The two clocks are read one after the other, and the wall reading is kept as microseconds since
// the system clock's epoch.
TimeBase::TimeBase()
    : steady_(Clock::now()),
      wallMicros_(std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count()) {}

std::int64_t TimeBase::Micros(Clock::time_point t) const {
  // The wall time at the start plus the steady time since. A point 2.5 ms after a start reading of
  // 1,000,000 gives 1,002,500.
  return wallMicros_ + std::chrono::duration_cast<std::chrono::microseconds>(t - steady_).count();
}

double TimeBase::Seconds(Clock::time_point t) const {
  return std::chrono::duration<double>(t - steady_).count();
}

std::string IsoTime(std::int64_t micros) {
  using namespace std::chrono;
  // Floored to the millisecond, so a stamp of 1,500 microseconds reads 1970-01-01T00:00:00.001Z.
  const sys_time<milliseconds> t{floor<milliseconds>(microseconds(micros))};
  const auto day = floor<days>(t);
  const year_month_day date{day};
  const hh_mm_ss time{t - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int{date.year()},
                unsigned{date.month()}, unsigned{date.day()},
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()),
                static_cast<int>(time.subseconds().count()));
  return text;
}

LineCapture::LineCapture(const std::string& path, const PortSettings& settings,
                         const protocol::Preamble& preamble, const TimeBase& time)
    : writer_(path, VersionLine(),
              {.linkType = kCaptureLinkType,
               .name = settings.name,
               .description = settings.name + ": " + DescribeSettings(settings)}),
      preamble_(preamble),
      time_(time) {
  // The writer's failure shows in Error(), which is turned into RunError here.
  if (!writer_.Error().empty()) {
    throw RunError(kCaptureFailure, writer_.Error());
  }
}

void LineCapture::Put(std::vector<std::uint8_t> data, pcapng::Direction direction,
                      Clock::time_point at) {
  // Only an inbound packet carries the drop count, and the flag clears only after that packet is
  // written, so sent frames in between leave it for the next received packet.
  const bool afterLoss = lost_ && direction == pcapng::Direction::Inbound;
  if (!writer_.Write({.micros = time_.Micros(at),
                      .direction = direction,
                      .data = std::move(data),
                      .dropped = afterLoss ? kLostInputDropCount : 0})) {
    throw RunError(kCaptureFailure, writer_.Error());
  }
  if (afterLoss) {
    lost_ = false;
  }
}

void LineCapture::PutGap(std::size_t count) {
  if (count == 0) {
    return;
  }
  // The oldest count bytes leave the gap as one packet, stamped with the time of the latest gap
  // byte held.
  std::vector<std::uint8_t> packet(gap_.begin(), gap_.begin() + static_cast<std::ptrdiff_t>(count));
  gap_.erase(gap_.begin(), gap_.begin() + static_cast<std::ptrdiff_t>(count));
  Put(std::move(packet), pcapng::Direction::Inbound, gapAt_);
}

void LineCapture::Sent(std::span<const std::uint8_t> frame, Clock::time_point at) {
  Put({frame.begin(), frame.end()}, pcapng::Direction::Outbound, at);
}

void LineCapture::Received(std::uint8_t byte, bool wasInFrame, bool inFrame, Clock::time_point at) {
  // There are three cases by the receiver's state: a byte inside a frame, a byte between frames,
  // and a start mark that opens a frame.
  if (wasInFrame) {
    frame_.push_back(byte);
    if (!inFrame) {
      Put(std::move(frame_), pcapng::Direction::Inbound, at);
      frame_.clear();
    }
    return;
  }
  if (!inFrame) {
    gap_.push_back(byte);
    gapAt_ = at;
    // Once the gap reaches kMaxGapPacket bytes, everything is written except a tail long enough
    // for the longest preamble.
    if (gap_.size() >= kMaxGapPacket) {
      // Keep what could still turn out to be the next frame's preamble.
      PutGap(gap_.size() - protocol::kPreamblePairSize * protocol::kMaxPreamblePairs);
    }
    return;
  }
  // A start mark: the whole preamble pairs just before it belong to its frame.
  std::size_t kept = gap_.size();
  // Walks back a pair at a time. With high AA and low 55, a gap of 11 AA 55 AA 55 leaves kept at
  // 1, so 11 is written alone and the frame begins AA 55 AA 55.
  while (kept >= protocol::kPreamblePairSize && gap_[kept - 2] == preamble_.high &&
         gap_[kept - 1] == preamble_.low) {
    kept -= protocol::kPreamblePairSize;
  }
  PutGap(kept);
  // PutGap removed the bytes it wrote, so what is left in the gap is exactly the preamble.
  frame_.assign(gap_.begin(), gap_.end());
  frame_.push_back(byte);
  gap_.clear();
}

void LineCapture::FrameDropped(Clock::time_point at) {
  if (!frame_.empty()) {
    Put(std::move(frame_), pcapng::Direction::Inbound, at);
    frame_.clear();
  }
}

void LineCapture::InputLost(Clock::time_point at) {
  // Written before the flag is set: these bytes came before the gap.
  FrameDropped(at);
  // The whole gap is written, with no tail kept for a preamble, since no frame is joined across
  // lost input.
  PutGap(gap_.size());
  lost_ = true;
}

void LineCapture::Finish(Clock::time_point at) {
  // An open frame goes first, then the bytes held between frames.
  FrameDropped(at);
  PutGap(gap_.size());
}

}  // namespace cli
