// The receiver state machine and the packet check.
#include "link/receiver.h"

#include <string>

#include "link/line_code.h"
#include "link/wire_layout.h"
#include "text/convert.h"

namespace protocol {

// Each byte moves the machine between three states. State 1 waits for the start mark. State 2
// expects the first code byte of a packet byte, or the end mark. State 3 expects the second code
// byte, or the end mark. Each completed pair appends one decimal line to blockStream_ and the same
// value to streamBytes_.
inline void Receiver::StepOne(std::uint8_t byte, const PacketOptions& options) {
  switch (rx_.RxState) {
    case 2:
    case 3:
      if (byte == kEndMark) {
        // An end mark in state 3 comes after an odd number of code bytes, so half a packet byte is
        // pending. That frame is discarded without a check.
        const bool odd = rx_.RxState == 3;
        rx_.RxState = 1;
        events_.FrameEnded(odd ? FrameEnd::Odd : FrameEnd::Normal);
        events_.LightLamp(Lamp::Frame, true);
        if (odd) {
          events_.LightLamp(Lamp::Bits, false);
          ClearBlockStream();
        } else {
          CheckPacket(options);
        }
      } else if (rx_.RxState == 2 && blockStream_.Count() >= kMaxBlockStreamLines) {
        // The first code byte of a packet byte the frame has no room for.
        DropFrame(FrameEnd::Overlong);
      } else if (rx_.RxState == 2) {
        // Each code byte overwrites RxBadCode, so the packet check sees only the flag left by the
        // last code byte read.
        rx_.RxBadCode = static_cast<std::uint8_t>(IsBadCode(byte));
        rx_.RxByte = DecodeHighNibble(byte);
        rx_.RxState = 3;
      } else {
        rx_.RxBadCode = static_cast<std::uint8_t>(IsBadCode(byte));
        rx_.RxByte = static_cast<std::uint8_t>(rx_.RxByte + DecodeLowNibble(byte));
        // The kept bytes stay usable only while the list's version is still the one this receiver
        // recorded after its own last Add. Once another change is seen, the flag stays false until
        // ClearBlockStream.
        streamBytesValid_ = streamBytesValid_ && blockStream_.Version() == streamVersion_;
        blockStream_.Add(std::string(text::ByteDecimal(rx_.RxByte)));
        streamBytes_.push_back(rx_.RxByte);
        // The version is recorded after this receiver's own Add, so the next comparison does not
        // count that Add as a foreign change.
        streamVersion_ = blockStream_.Version();
        // For example, 3 lines give FrameLength(3) = 2*3 + 2 = 8 bytes.
        events_.FrameLengthChanged(FrameLength(blockStream_.Count()));
        rx_.RxState = 2;
      }
      break;
    default:
      // Waiting for a start mark (and any other value: a damaged state starts afresh here).
      rx_.RxState = 1;
      if (byte == kStartMark) {
        // Only the error flags are reset here. RxCrcComputed is reseeded at the start of each
        // block's piece, and RxCrcReceived is rebuilt from each block's checksum bytes.
        rx_.RxBadCode = 0;
        rx_.RxCrcError = 0;
        rx_.RxState = 2;
        events_.FrameStarted();
      }
      break;
  }
}

void Receiver::Step(std::uint8_t byte, const PacketOptions& options) {
  StepOne(byte, options);
}

void Receiver::Feed(std::span<const std::uint8_t> bytes, const PacketOptions& options) {
  for (const std::uint8_t byte : bytes) {
    StepOne(byte, options);
  }
}

// Returns how many bytes were consumed, including the end mark that ended a frame. For example,
// from state 1 the bytes '+', a, b, 'K', x give 4, and x is left for the caller.
std::size_t Receiver::FeedToFrameEnd(std::span<const std::uint8_t> bytes,
                                     const PacketOptions& options) {
  std::size_t taken = 0;
  while (taken < bytes.size()) {
    const std::uint8_t byte = bytes[taken++];
    // This is tested before StepOne because StepOne resets RxState to 1 at the end mark. Testing
    // afterwards would never see the frame end.
    const bool ends = byte == kEndMark && (rx_.RxState == 2 || rx_.RxState == 3);
    StepOne(byte, options);
    if (ends) {
      break;
    }
  }
  return taken;
}

// This drops and reports even when no frame is in progress, whereas InputLost acts only inside a
// frame.
void Receiver::TimeOut() {
  DropFrame(FrameEnd::TimedOut);
}

void Receiver::InputLost() {
  if (rx_.RxState != 1) {
    DropFrame(FrameEnd::Spliced);
  }
}

// Only the Frame lamp is changed. The Bits and Crc lamps and the payload list are left as they
// were.
void Receiver::DropFrame(FrameEnd how) {
  events_.LightLamp(Lamp::Frame, false);
  events_.FrameEnded(how);
  ClearBlockStream();
  rx_.RxState = 1;
}

void Receiver::ClearBlockStream() {
  blockStream_.Clear();
  streamBytes_.clear();
  // Both lists are now empty, so the kept bytes match the lines again and are trusted from this
  // version on.
  streamVersion_ = blockStream_.Version();
  streamBytesValid_ = true;
}

void Receiver::CheckPacket(const PacketOptions& options) {
  PacketReport report;
  const int lines = blockStream_.Count();
  // For example, a stream of 7 lines cannot reach the sender's second byte at line FirstBlockAt(5)
  // = 7.
  if (lines < kShortestPacketStream) {
    // No header to read: a damaged packet whatever the options say, so nothing is delivered.
    report.bitsGood = rx_.RxBadCode == 0;
    events_.LightLamp(Lamp::Bits, report.bitsGood);
    events_.LightLamp(Lamp::Crc, false);
    events_.ClearIdentifiers();
    ClearBlockStream();
    payload_.Clear();
    events_.PacketChecked(report);
    return;
  }

  // The kept bytes are read only if no foreign change was seen, the version is unchanged and the
  // counts agree. Otherwise each line is parsed with StrToInt.
  const bool fromBytes = streamBytesValid_ && blockStream_.Version() == streamVersion_ &&
                         streamBytes_.size() == static_cast<std::size_t>(lines);
  // Two copies of the check: one reading the kept bytes straight, the other the lines themselves
  // (which may not convert: the failure then leaves what was done so far, as the lines direct).
  if (fromBytes) {
    const std::uint8_t* bytes = streamBytes_.data();
    CheckStream(options, lines, [bytes](int j) { return int{bytes[j]}; });
  } else {
    CheckStream(options, lines, [this](int j) { return text::StrToInt(blockStream_.Get(j)); });
  }
}

template <typename LineValue>
void Receiver::CheckStream(const PacketOptions& options, int lines, LineValue line) {
  PacketReport report;
  report.hasHeader = true;
  auto identifier = [&line](int at) {
    return static_cast<std::uint16_t>(line(FirstBlockAt(at)) * 256 + line(FirstBlockAt(at) + 1));
  };
  const int headerLength = line(FirstBlockAt(kHeaderLengthAt));
  report.receiver = identifier(kReceiverAt);
  report.sender = identifier(kSenderAt);
  events_.ShowIdentifiers(report.receiver, report.sender);

  // Lines already in the payload list came from elsewhere and have no value kept here.
  const int foreign = payload_.Count();
  payloadValues_.clear();
  const int payloadFrom = FirstBlockAt(headerLength);
  // k is j's position within its 18-line block. It returns to 0 at j = 18, 36 and so on.
  for (int j = 0, k = 0; j < lines; ++j, k = k + 1 == kBlockSize ? 0 : k + 1) {
    const int v = line(j);
    if (k == kChecksumHighAt) {
      rx_.RxCrcReceived = v * 256;
    } else if (k == kChecksumLowAt) {
      rx_.RxCrcReceived += v;
    } else if (k == kPieceAt) {
      // The CRC is reseeded at the first piece byte, so the updates made on the two checksum bytes
      // are discarded. Each block's checksum covers its piece alone.
      rx_.RxCrcComputed = options.crcSeed;
    }
    rx_.RxCrcComputed = static_cast<std::int32_t>(
        CrcUpdate(static_cast<std::uint32_t>(rx_.RxCrcComputed), static_cast<std::uint8_t>(v)));
    if ((k == kLastInBlock || j == lines - 1) && rx_.RxCrcComputed != rx_.RxCrcReceived) {
      rx_.RxCrcError = 1;
    }
    if (k >= kPieceAt && j >= payloadFrom) {
      if (v >= 0 && v <= 255) {
        payload_.Add(std::string(text::ByteHex(static_cast<std::uint8_t>(v))));
      } else {
        // Values outside 0 to 255 can come only from parsed lines.
        payload_.Add(text::FormatHex2(static_cast<std::uint32_t>(v)));
      }
      payloadValues_.push_back(v);
    }
  }

  report.bitsGood = rx_.RxBadCode == 0;
  events_.LightLamp(Lamp::Bits, report.bitsGood);
  if (!report.bitsGood && !options.acceptDamaged) {
    payload_.Clear();
  }
  report.crcGood = rx_.RxCrcError == 0;
  events_.LightLamp(Lamp::Crc, report.crcGood);
  // A checksum failure also clears the shown identifiers, which a code-byte failure does not.
  if (!report.crcGood && !options.acceptDamaged) {
    payload_.Clear();
    events_.ClearIdentifiers();
  }

  const int count = payload_.Count();
  // The values line up with the lines only if nothing was cleared or added by others in between. A
  // clear leaves a count of 0, so nothing is delivered.
  const bool valued = count == foreign + static_cast<int>(payloadValues_.size());
  for (int i = 0; i < count; ++i) {
    if (valued && i >= foreign) {
      events_.DeliverValue(payload_.Get(i), payloadValues_[static_cast<std::size_t>(i - foreign)]);
    } else {
      events_.Deliver(payload_.Get(i));
    }
  }
  // The delivered count includes any foreign lines. Both lists are emptied before PacketChecked,
  // as the event promises.
  report.delivered = count;
  ClearBlockStream();
  payload_.Clear();
  events_.PacketChecked(report);
}

}  // namespace protocol
