// Writing and reading the pcapng blocks the tools use.
#include "tools/pcapng.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace pcapng {

namespace {

// Written in the file's own byte order, so a reader sees 1A 2B 3C 4D from a big-endian writer and
// 4D 3C 2B 1A from a little-endian one.
constexpr std::uint32_t kByteOrderMagic = 0x1A2B3C4D;
constexpr std::uint32_t kInterfaceType = 1;
constexpr std::uint32_t kSimplePacketType = 3;
constexpr std::uint32_t kEnhancedPacketType = 6;
// Written as one 32-bit zero, code 0 and length 0, to close every options list.
constexpr std::uint16_t kEndOfOptions = 0;
constexpr std::uint16_t kShbUserApplication = 4;
constexpr std::uint16_t kIfName = 2;
constexpr std::uint16_t kIfDescription = 3;
constexpr std::uint16_t kIfTsResolution = 9;
constexpr std::uint16_t kEpbFlags = 2;
constexpr std::uint16_t kEpbDropCount = 4;
constexpr std::uint8_t kMicroseconds = 6;  // if_tsresol: 10^-6 s
// Type, length, and the length again at the end.
constexpr std::size_t kBlockFrame = 12;
// No block the tools read is near this; a larger length is a damaged file, not a reason to
// allocate gigabytes.
constexpr std::uint32_t kMaxBlock = 16u << 20;

// Rounds up to the 32-bit boundary that pcapng fields and blocks keep: 0 stays 0, 5 becomes 8, 8
// stays 8.
std::size_t Padded(std::size_t n) {
  return (n + 3) & ~std::size_t{3};
}

// Builds one block little-endian: type and a zero length placeholder at construction, then fields
// and options in between. Finish appends the trailing length and patches the same value into bytes
// 4 to 7. Finish moves the bytes out, so a builder yields one block.
class BlockBuilder {
 public:
  explicit BlockBuilder(std::uint32_t type) {
    U32(type);
    U32(0);  // the length, once known
  }
  void U16(std::uint16_t v) {
    bytes_.push_back(static_cast<std::uint8_t>(v));
    bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void U32(std::uint32_t v) {
    U16(static_cast<std::uint16_t>(v));
    U16(static_cast<std::uint16_t>(v >> 16));
  }
  void U64(std::uint64_t v) {
    U32(static_cast<std::uint32_t>(v));
    U32(static_cast<std::uint32_t>(v >> 32));
  }
  // Pads with zeros after the data so the next field starts on a 32-bit boundary. Three bytes of
  // data get one zero added.
  void Bytes(std::span<const std::uint8_t> data) {
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    bytes_.resize(Padded(bytes_.size()), 0);
  }
  void Option(std::uint16_t code, std::span<const std::uint8_t> value) {
    U16(code);
    U16(static_cast<std::uint16_t>(value.size()));
    Bytes(value);
  }
  // An empty text writes no option at all. A text longer than 0xFFFF bytes is cut to that, the
  // most a 16-bit option length can state.
  void Option(std::uint16_t code, std::string_view text) {
    if (!text.empty()) {
      const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
      Option(code, std::span(p, std::min<std::size_t>(text.size(), 0xFFFF)));
    }
  }
  std::vector<std::uint8_t> Finish() {
    // Counts the trailing length not yet appended: a section header with an empty application name
    // is 28 bytes here, so its length is 32.
    const auto length = static_cast<std::uint32_t>(bytes_.size() + 4);
    U32(length);
    for (int i = 0; i < 4; ++i) {
      bytes_[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
    }
    return std::move(bytes_);
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

std::vector<std::uint8_t> SectionHeaderBlock(std::string_view application) {
  BlockBuilder b(kSectionMagic);
  // A reader learns from this magic alone how to read every later number of the section.
  b.U32(kByteOrderMagic);
  b.U16(1);  // version 1.0
  b.U16(0);
  b.U32(0xFFFFFFFF);  // section length unknown: the file grows as packets come
  b.U32(0xFFFFFFFF);
  b.Option(kShbUserApplication, application);
  b.U32(kEndOfOptions);
  return b.Finish();
}

std::vector<std::uint8_t> InterfaceBlock(const Interface& interface) {
  BlockBuilder b(kInterfaceType);
  b.U16(interface.linkType);
  b.U16(0);
  b.U32(0);  // no snapshot limit: every byte of the line is kept
  b.Option(kIfName, interface.name);
  b.Option(kIfDescription, interface.description);
  // A one-byte value, padded by Bytes to four, stating 10^-6 s units so that packet stamps can be
  // raw microseconds.
  const std::uint8_t resolution[] = {kMicroseconds};
  b.Option(kIfTsResolution, resolution);
  b.U32(kEndOfOptions);
  return b.Finish();
}

std::vector<std::uint8_t> PacketBlock(const Packet& packet) {
  BlockBuilder b(kEnhancedPacketType);
  b.U32(packet.interface);
  const auto micros = static_cast<std::uint64_t>(packet.micros);
  // The stamp is split high word first, as enhanced packet blocks store it.
  b.U32(static_cast<std::uint32_t>(micros >> 32));
  b.U32(static_cast<std::uint32_t>(micros));
  // Captured and original length are the same number, since the data is written whole.
  b.U32(static_cast<std::uint32_t>(packet.data.size()));
  b.U32(static_cast<std::uint32_t>(packet.data.size()));
  b.Bytes(packet.data);
  // Unknown writes no flags option. Inbound and Outbound put their value in the low byte of a
  // 32-bit word, little-endian like the rest of the block.
  if (packet.direction != Direction::Unknown) {
    const auto flags = static_cast<std::uint32_t>(packet.direction);
    const std::uint8_t value[] = {static_cast<std::uint8_t>(flags), 0, 0, 0};
    b.Option(kEpbFlags, value);
  }
  if (packet.dropped != 0) {
    // Written field by field rather than through Option: a 64-bit count as two little-endian
    // words, the low one first.
    b.U16(kEpbDropCount);
    b.U16(8);
    b.U64(packet.dropped);
  }
  b.U32(kEndOfOptions);
  return b.Finish();
}

Writer::Writer(const std::string& path, std::string_view application, const Interface& interface)
    : path_(path), file_(std::fopen(path.c_str(), "wb")) {
  // A failed open leaves file_ null, which Put then refuses. The interface follows only a header
  // that was written, so a file never holds an interface without its section.
  if (file_ == nullptr) {
    error_ = "cannot write '" + path_ + "': " + std::strerror(errno);
    return;
  }
  if (Put(SectionHeaderBlock(application))) {
    Put(InterfaceBlock(interface));
  }
}

Writer::~Writer() {
  if (file_ != nullptr) {
    std::fclose(file_);
  }
}

bool Writer::Write(const Packet& packet) {
  return Put(PacketBlock(packet));
}

bool Writer::Put(const std::vector<std::uint8_t>& block) {
  // Any earlier failure makes every later block fail too, so a capture never resumes after a lost
  // block. Each block is flushed at once, and a short write or a failed flush records errno's
  // text.
  if (file_ == nullptr || !error_.empty()) {
    return false;
  }
  if (std::fwrite(block.data(), 1, block.size(), file_) != block.size() ||
      std::fflush(file_) != 0) {
    error_ = "cannot write '" + path_ + "': " + std::strerror(errno);
    return false;
  }
  return true;
}

Reader::Reader(std::istream& in, std::string_view consumed) : in_(in), consumed_(consumed) {}

// Serves the bytes handed to the constructor first and only then reads `in`, so one field can
// straddle the two. offset_ grows by what was actually got, even when short, and the result says
// whether `out` was filled.
bool Reader::Take(std::span<std::uint8_t> out) {
  std::size_t got = 0;
  while (got < out.size() && consumedAt_ < consumed_.size()) {
    out[got++] = static_cast<std::uint8_t>(consumed_[consumedAt_++]);
  }
  if (got < out.size()) {
    in_.read(reinterpret_cast<char*>(out.data() + got),
             static_cast<std::streamsize>(out.size() - got));
    got += static_cast<std::size_t>(in_.gcount());
  }
  offset_ += got;
  return got == out.size();
}

// swapped_ is set when the section's byte-order magic came big-endian. Bytes 12 34 56 78 read as
// 0x12345678 then, and as 0x78563412 otherwise.
std::uint32_t Reader::U32(const std::uint8_t* p) const {
  return swapped_ ? (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                     std::uint32_t{p[2]} << 8 | p[3])
                  : (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 |
                     std::uint32_t{p[1]} << 8 | p[0]);
}

std::uint16_t Reader::U16(const std::uint8_t* p) const {
  return static_cast<std::uint16_t>(swapped_ ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]));
}

// Latches the reader: done_ stops every later Next, and the message carries the offset of the
// failing block's first byte.
bool Reader::Fail(std::uint64_t at, const std::string& what) {
  error_ = what + " at byte " + std::to_string(at);
  done_ = true;
  return false;
}

// Link type is in bytes 0 and 1, followed by two reserved bytes, a 4-byte snapshot length, and
// options from byte 8. Option parsing stops quietly at the end marker or at an option that
// overruns the body, keeping what it read. Only a body under 8 bytes is a fault.
bool Reader::ReadInterface(std::span<const std::uint8_t> body) {
  if (body.size() < 8) {
    return false;
  }
  Interface interface { .linkType = U16(body.data()) };
  // Without if_tsresol, stamps count microseconds.
  long double units = 1e6L;
  for (std::size_t at = 8; at + 4 <= body.size();) {
    const std::uint16_t code = U16(body.data() + at);
    const std::uint16_t length = U16(body.data() + at + 2);
    at += 4;
    if (code == kEndOfOptions || at + length > body.size()) {
      break;
    }
    const std::string value(reinterpret_cast<const char*>(body.data() + at), length);
    if (code == kIfName) {
      interface.name = value;
    } else if (code == kIfDescription) {
      interface.description = value;
    } else if (code == kIfTsResolution && length >= 1) {
      // Any resolution from seconds (0) to 2^-127 or 10^-127 s; a long double holds each
      // exactly enough for microseconds, where an integer would overflow.
      const std::uint8_t r = body[at];
      // The top bit picks base 2, else base 10: 6 gives 10^6 units per second, 0x89 gives 2^9 =
      // 512.
      const int exponent = r & 0x7F;
      units = (r & 0x80u) != 0 ? std::ldexp(1.0L, exponent) : std::pow(10.0L, exponent);
    }
    // Option values are padded to 32 bits, so after a 5-byte name the next option starts 8 bytes
    // on.
    at += Padded(length);
  }
  // The two lists grow together, so an interface's index also finds its resolution.
  interfaces_.push_back(interface);
  unitsPerSecond_.push_back(units);
  return true;
}

// Loops over blocks and returns at the first packet, so section headers, interfaces and other
// blocks are consumed silently on the way.
std::optional<Packet> Reader::Next() {
  while (!done_) {
    const std::uint64_t blockAt = offset_;
    std::uint8_t head[8];
    std::span<std::uint8_t> headSpan(head);
    // A clean end falls between blocks.
    if (consumedAt_ == consumed_.size() && in_.peek() == std::char_traits<char>::eof()) {
      // Input that ends before any section header, an empty one included, is a fault rather than a
      // clean end.
      if (!inSection_) {
        Fail(blockAt, "no pcapng section header");
      }
      done_ = true;
      return std::nullopt;
    }
    // Type and length come first, but how to read them is unknown until a section header's magic
    // has been seen.
    if (!Take(headSpan)) {
      Fail(blockAt, "the capture is cut short inside a block");
      return std::nullopt;
    }
    // The section type reads the same in either byte order, so it can be recognised before
    // swapped_ is known.
    const bool section = head[0] == 0x0A && head[1] == 0x0D && head[2] == 0x0D && head[3] == 0x0A;
    if (!section && !inSection_) {
      Fail(blockAt, "no pcapng section header");
      return std::nullopt;
    }
    std::vector<std::uint8_t> body;
    if (section) {
      std::uint8_t order[4];
      if (!Take(order)) {
        Fail(blockAt, "the capture is cut short inside a block");
        return std::nullopt;
      }
      // Compares the first two magic bytes from each end: 1A 2B at the front means big-endian.
      if (order[0] == 0x1A && order[1] == 0x2B) {
        swapped_ = true;
      } else if (order[3] == 0x1A && order[2] == 0x2B) {
        swapped_ = false;
      } else {
        Fail(blockAt, "a section header with no byte-order magic");
        return std::nullopt;
      }
      // The magic is kept as the body's first bytes, so the length check and the read below count
      // it.
      body.assign(order, order + 4);
      inSection_ = true;
      // Interface numbers in packet blocks restart with each section. With two interfaces in the
      // first section, the second section's interface 0 is index 2.
      sectionBase_ = interfaces_.size();
    }
    const std::uint32_t type = U32(head);
    const std::uint32_t length = U32(head + 4);
    // A length must be a multiple of 4, must cover the 12 framing bytes plus any magic already
    // read, and must stay within kMaxBlock. Checking before the resize keeps a damaged length from
    // allocating.
    if (length % 4 != 0 || length < kBlockFrame + body.size() || length > kMaxBlock) {
      Fail(blockAt, "a block of impossible length " + std::to_string(length));
      return std::nullopt;
    }
    const std::size_t already = body.size();
    // The body holds everything after type and length. The trailing length is included here, then
    // compared and dropped.
    body.resize(length - 8);
    if (!Take(std::span(body).subspan(already))) {
      Fail(blockAt, "the capture is cut short inside a block");
      return std::nullopt;
    }
    if (U32(body.data() + body.size() - 4) != length) {
      Fail(blockAt, "a block whose two lengths differ");
      return std::nullopt;
    }
    body.resize(body.size() - 4);
    // Nothing more of a section header is used; its options are skipped.
    if (section) {
      continue;
    }
    if (type == kInterfaceType) {
      if (!ReadInterface(body)) {
        Fail(blockAt, "an interface block too short for its fields");
        return std::nullopt;
      }
      continue;
    }
    // Any other block type is skipped whole, its bytes already consumed.
    if (type != kEnhancedPacketType && type != kSimplePacketType) {
      continue;
    }
    Packet packet;
    std::size_t dataAt = 0;
    std::size_t captured = 0;
    long double units = 1e6L;
    std::uint64_t stamp = 0;
    if (type == kEnhancedPacketType) {
      // An enhanced packet body is interface, stamp high, stamp low, captured and original length,
      // so the data starts 20 bytes in.
      if (body.size() < 20) {
        Fail(blockAt, "a packet block too short for its fields");
        return std::nullopt;
      }
      const std::uint32_t interface = U32(body.data());
      if (sectionBase_ + interface >= interfaces_.size()) {
        Fail(blockAt, "a packet of interface " + std::to_string(interface) +
                          ", which the section has not described");
        return std::nullopt;
      }
      packet.interface = static_cast<std::uint32_t>(sectionBase_ + interface);
      units = unitsPerSecond_[packet.interface];
      stamp = std::uint64_t{U32(body.data() + 4)} << 32 | U32(body.data() + 8);
      captured = U32(body.data() + 12);
      dataAt = 20;
    } else {
      if (body.size() < 4 || sectionBase_ >= interfaces_.size()) {
        Fail(blockAt, "a simple packet block with no interface or length");
        return std::nullopt;
      }
      packet.interface = static_cast<std::uint32_t>(sectionBase_);
      // A simple packet states only its original length, so what it holds is that length cut to
      // the block's size. It carries no stamp, so its time stays 0.
      captured = std::min<std::size_t>(U32(body.data()), body.size() - 4);
      dataAt = 4;
    }
    // Only an enhanced packet can fail here, since its captured length is taken as stated.
    if (captured > body.size() - dataAt) {
      Fail(blockAt, "a packet longer than its block");
      return std::nullopt;
    }
    packet.data.assign(body.begin() + static_cast<std::ptrdiff_t>(dataAt),
                       body.begin() + static_cast<std::ptrdiff_t>(dataAt + captured));
    // Checked before any conversion: a damaged stamp or resolution (seconds give a stamp a
    // million times the reach) must not become a negative time or a made-up year.
    const long double micros = units == 1e6L ? static_cast<long double>(stamp)
                                             : static_cast<long double>(stamp) * 1e6L / units;
    // With nanosecond units (10^9), a stamp of 1,500,000,000,000 becomes 1,500,000,000
    // microseconds before this comparison.
    if (!(micros <= static_cast<long double>(kLatestMicros))) {
      Fail(blockAt, "a packet time stamp past the year 9999");
      return std::nullopt;
    }
    // Microsecond stamps skip the floating-point path and are copied exactly.
    packet.micros =
        units == 1e6L ? static_cast<std::int64_t>(stamp) : static_cast<std::int64_t>(micros);
    if (type == kEnhancedPacketType) {
      // Options start after the data padded to 32 bits. As with interfaces, the end marker or an
      // overrunning option ends the list without a fault.
      for (std::size_t at = dataAt + Padded(captured); at + 4 <= body.size();) {
        const std::uint16_t code = U16(body.data() + at);
        const std::uint16_t len = U16(body.data() + at + 2);
        at += 4;
        if (code == kEndOfOptions || at + len > body.size()) {
          break;
        }
        if (code == kEpbFlags && len == 4) {
          // Both bits set is no direction pcapng defines.
          const std::uint32_t bits = U32(body.data() + at) & 3u;
          packet.direction = bits == 3 ? Direction::Unknown : static_cast<Direction>(bits);
        } else if (code == kEpbDropCount && len == 8) {
          // Two words in the section's byte order, the low one first only when little-endian.
          const std::uint64_t first = U32(body.data() + at);
          const std::uint64_t second = U32(body.data() + at + 4);
          packet.dropped = swapped_ ? first << 32 | second : second << 32 | first;
        }
        at += Padded(len);
      }
    }
    return packet;
  }
  return std::nullopt;
}

}  // namespace pcapng
