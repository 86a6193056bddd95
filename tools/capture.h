// What crossed the port, kept as a pcapng capture: each frame exactly as it was on the wire and
// the bytes between frames as packets of their own, each with its time and direction.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "link/frame.h"
#include "tools/pcapng.h"
#include "tools/port_options.h"
#include "tools/timed_decoder.h"

namespace cli {

// The link type of the tools' captures, from the private-use range; the Wireshark dissector
// (packaging/wireshark/tolvaner.lua) registers on the same one.
inline constexpr std::uint16_t kCaptureLinkType = pcapng::kUserLinkType0 + 3;  // LINKTYPE_USER3

// A run of bytes between frames is cut into packets of at most this many, so noise without end
// still reaches the file.
inline constexpr std::size_t kMaxGapPacket = 4096;

// Steady-clock times as wall-clock ones: both clocks read once at the start, so the stamps keep
// the steady clock's order whatever happens to the system's clock meanwhile.
class TimeBase {
 public:
  TimeBase();
  Clock::time_point Start() const { return steady_; }
  // Microseconds since 1970-01-01 UTC.
  std::int64_t Micros(Clock::time_point t) const;
  // Seconds since the start.
  double Seconds(Clock::time_point t) const;

 private:
  Clock::time_point steady_;
  std::int64_t wallMicros_;
};

// "2026-12-12T20:30:01.123Z": ISO 8601 in UTC, to the millisecond, so texts sort as times do.
std::string IsoTime(std::int64_t micros);

// A capture file fed by a command: the frames it sent, and every byte it received, cut where the
// receiver's frames begin and end. A frame's packet holds its preamble (the whole pairs of the
// preamble code just before its start mark), the start mark, the code bytes and the end mark; a
// frame the receiver dropped (time-out, overlong, end of the run) ends where it was dropped. A
// packet's time is when its last byte crossed the port. Where input was lost, a packet ends, and
// the first received packet after it carries pcapng's drop count (epb_dropcount).
class LineCapture {
 public:
  // Creates the file and describes the port in it; throws RunError(kCaptureFailure) if it cannot.
  LineCapture(const std::string& path, const PortSettings& settings,
              const protocol::Preamble& preamble, const TimeBase& time);

  void Sent(std::span<const std::uint8_t> frame, Clock::time_point at);
  // One received byte, with the receiver's state before and after it.
  void Received(std::uint8_t byte, bool wasInFrame, bool inFrame, Clock::time_point at);
  // The receiver dropped the frame it had open.
  void FrameDropped(Clock::time_point at);
  // Input was lost just before the next byte received (the port's queue overflowed): what is
  // held is written as it stands, so no packet spans the gap, and the next received packet
  // carries the drop count that tells a reader of the gap.
  void InputLost(Clock::time_point at);
  // Writes what is still held: an open frame and the bytes after the last frame.
  void Finish(Clock::time_point at);

 private:
  void Put(std::vector<std::uint8_t> data, pcapng::Direction direction, Clock::time_point at);
  void PutGap(std::size_t count);

  pcapng::Writer writer_;
  protocol::Preamble preamble_;
  const TimeBase& time_;
  std::vector<std::uint8_t> gap_;
  Clock::time_point gapAt_{};
  std::vector<std::uint8_t> frame_;
  bool lost_ = false;  // input was lost since the last received packet
};

// The drop count written after lost input. The port says only that bytes were lost, not how
// many frames they held, and a count of packets is what the option means: 1 reads as "at least
// one", the least that is sure.
inline constexpr std::uint64_t kLostInputDropCount = 1;

}  // namespace cli
