// Turning the receiver's reports into one record per frame.
#include "link/decoder.h"

#include <utility>

#include "text/convert.h"

namespace protocol {

// The receiver is given references to the registers, both line lists and this object as its event
// sink; those members are declared before receiver_, so they already exist when it is built, and
// the options are passed on each Feed.
StreamDecoder::StreamDecoder(std::int32_t crcSeed, bool acceptDamaged)
    : receiver_(registers_, blockStream_, payload_, *this),
      options_{.crcSeed = crcSeed, .acceptDamaged = acceptDamaged} {}

void StreamDecoder::Feed(std::span<const std::uint8_t> bytes) {
  receiver_.Feed(bytes, options_);
}

// Only an open frame is timed out, so a time-out while idle adds no record.
void StreamDecoder::TimeOut() {
  if (InFrame()) {
    receiver_.TimeOut();
  }
}

void StreamDecoder::InputLost() {
  receiver_.InputLost();
}

// Ending the input is treated as a time-out, so an open frame is recorded as unterminated and an
// idle decoder records nothing.
void StreamDecoder::Finish() {
  TimeOut();
}

std::vector<FrameRecord> StreamDecoder::TakeRecords() {
  // Swapping hands over the records and leaves records_ empty for the next frames.
  std::vector<FrameRecord> taken;
  taken.swap(records_);
  return taken;
}

void StreamDecoder::FrameStarted() {
  // Every frame starts from a blank record, so nothing from the last frame carries over.
  current_ = FrameRecord{};
}

void StreamDecoder::FrameLengthChanged(int bytes) {
  current_.bytes = bytes;
}

// A normal or odd end does not record yet: a normal frame is recorded when its packet is checked,
// and an odd one when its bit lamp lights. The other ends record at once, since nothing more
// follows for them.
void StreamDecoder::FrameEnded(FrameEnd how) {
  switch (how) {
    case FrameEnd::Normal:
      current_.frame = FrameVerdict::Ok;
      break;
    case FrameEnd::Odd:
      current_.frame = FrameVerdict::Odd;
      break;
    case FrameEnd::TimedOut:
    case FrameEnd::Spliced:  // it never ended as it was sent
      current_.frame = FrameVerdict::Unterminated;
      records_.push_back(std::move(current_));
      break;
    case FrameEnd::Overlong:
      current_.frame = FrameVerdict::Overlong;
      records_.push_back(std::move(current_));
      break;
  }
}

void StreamDecoder::LightLamp(Lamp lamp, bool good) {
  switch (lamp) {
    case Lamp::Frame:
      // The frame lamp adds nothing to the record.
      break;
    case Lamp::Bits:
      current_.bitsGood = good;
      // An odd frame lights only the frame and bit lamps and is over.
      if (current_.frame == FrameVerdict::Odd) {
        records_.push_back(std::move(current_));
      }
      break;
    case Lamp::Crc:
      current_.crcGood = good;
      break;
  }
}

void StreamDecoder::ShowIdentifiers(std::uint16_t receiver, std::uint16_t sender) {
  current_.receiver = receiver;
  current_.sender = sender;
}

void StreamDecoder::ClearIdentifiers() {
  current_.receiver.reset();
  current_.sender.reset();
}

void StreamDecoder::Deliver(const std::string& line) {
  // A line that does not scan as hex is recorded as a zero byte, so the payload keeps one byte for
  // each line delivered.
  current_.payload.push_back(static_cast<std::uint8_t>(text::ScanHex(line).value_or(0)));
}

void StreamDecoder::DeliverValue(const std::string&, int value) {
  // The line is the value's "%02X" text, whose low two digits are the value's low byte.
  current_.payload.push_back(static_cast<std::uint8_t>(value));
}

// A frame that ended normally is recorded here, as Short when it held no header.
void StreamDecoder::PacketChecked(const PacketReport& report) {
  if (!report.hasHeader) {
    current_.frame = FrameVerdict::Short;
  }
  records_.push_back(std::move(current_));
}

}  // namespace protocol
