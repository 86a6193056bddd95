// pcapng, the capture format Wireshark and tshark read: the few blocks the tools need (section
// header, interface description, enhanced packet), written and read back. Written here rather
// than taken from a library: Debian 12's libpcap writes only the older pcap format, and no
// packaged pcapng library is worth a dependency for three blocks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <istream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pcapng {

// The first four bytes of every pcapng file: the section header's block type.
inline constexpr std::uint32_t kSectionMagic = 0x0A0D0D0A;

// The first link type of the range kept for private use (LINKTYPE_USER0 .. USER15 are 147..162).
inline constexpr std::uint16_t kUserLinkType0 = 147;

// epb_flags' direction bits.
enum class Direction : std::uint8_t { Unknown = 0, Inbound = 1, Outbound = 2 };

struct Interface {
  std::uint16_t linkType = 0;
  std::string name;         // if_name
  std::string description;  // if_description
  bool operator==(const Interface&) const = default;
};

// The last microsecond of the year 9999: times are printed with four-digit years, and a stamp
// later than this is damage, not a time any capture was taken at.
inline constexpr std::int64_t kLatestMicros = 253'402'300'799'999'999;

struct Packet {
  std::uint32_t interface = 0;  // index into the interfaces read so far, over all sections
  std::int64_t micros = 0;      // microseconds since 1970-01-01 UTC, 0 .. kLatestMicros
  Direction direction = Direction::Unknown;
  std::vector<std::uint8_t> data;
  // epb_dropcount: packets lost between the one before and this one. 0 writes no option, as a
  // reader cannot tell "none lost" from "not counted" anyway.
  std::uint64_t dropped = 0;
  bool operator==(const Packet&) const = default;
};

// The blocks as bytes, little-endian. A section header of unknown length naming `application`
// (shb_userappl); an interface with microsecond time stamps (if_tsresol 6) and no snapshot
// limit; a packet whose data is whole (captured length = original length), with its direction
// (epb_flags) and its drop count (epb_dropcount) when they are known.
std::vector<std::uint8_t> SectionHeaderBlock(std::string_view application);
std::vector<std::uint8_t> InterfaceBlock(const Interface& interface);
std::vector<std::uint8_t> PacketBlock(const Packet& packet);

// A capture file with one section and one interface. Every block goes to the system as soon as
// it is written, so a writer that is killed leaves a file readable up to its last packet.
class Writer {
 public:
  // Creates or empties `path` and writes the section header and the interface. Error() says why
  // when that failed; every later Write then does nothing and fails.
  Writer(const std::string& path, std::string_view application, const Interface& interface);
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  bool Write(const Packet& packet);  // the packet's interface is ignored: there is one
  // Empty while every write succeeded; otherwise the path and the system's reason.
  const std::string& Error() const { return error_; }

 private:
  bool Put(const std::vector<std::uint8_t>& block);

  std::string path_;
  std::FILE* file_ = nullptr;
  std::string error_;
};

// Reads the blocks of a pcapng stream one packet at a time, in either byte order, over any
// number of sections. Blocks other than interfaces and packets are skipped.
class Reader {
 public:
  // `consumed` holds bytes already taken from the front of `in` (a caller that looked at the
  // magic first), read as if still there.
  explicit Reader(std::istream& in, std::string_view consumed = {});

  // The next packet; no value at the end of the input or at the first fault, which Error() then
  // describes with the byte offset where it lies. Enhanced and simple packets are returned. A
  // packet whose time, in the resolution its interface gives, lies past kLatestMicros is a fault.
  std::optional<Packet> Next();
  const std::vector<Interface>& Interfaces() const { return interfaces_; }
  const std::string& Error() const { return error_; }

 private:
  bool Take(std::span<std::uint8_t> out);
  std::uint32_t U32(const std::uint8_t* p) const;
  std::uint16_t U16(const std::uint8_t* p) const;
  bool Fail(std::uint64_t at, const std::string& what);
  bool ReadInterface(std::span<const std::uint8_t> body);

  std::istream& in_;
  std::string consumed_;
  std::size_t consumedAt_ = 0;
  std::uint64_t offset_ = 0;
  bool swapped_ = false;
  bool inSection_ = false;
  std::size_t sectionBase_ = 0;  // index of the section's first interface
  std::vector<Interface> interfaces_;
  std::vector<long double> unitsPerSecond_;  // from each interface's if_tsresol
  std::string error_;
  bool done_ = false;
};

}  // namespace pcapng
