// The pcapng writer and reader: what one writes the other reads back, and damaged or foreign
// files give a reason, never a crash.
#include "tools/pcapng.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/files.h"
#include "tools/capture.h"

namespace {

using pcapng::Direction;
using pcapng::Packet;
using Bytes = std::vector<std::uint8_t>;

const pcapng::Interface kInterface{.linkType = cli::kCaptureLinkType,
                                   .name = "/dev/ttyUSB0",
                                   .description = "/dev/ttyUSB0: 9600 baud, parity NO"};

// Packets whose lengths cover every padding, in both directions and none, some after lost input
// (a drop count whose high word matters too).
std::vector<Packet> SamplePackets() {
  std::vector<Packet> packets;
  for (std::uint8_t n = 0; n < 6; ++n) {
    packets.push_back({.micros = 1'797'107'570'738'250 + n,
                       .direction = static_cast<Direction>(n % 3),
                       .data = Bytes(n, static_cast<std::uint8_t>(0x2B + n)),
                       .dropped = n == 3 ? 1u : (n == 4 ? 0x5'0000'0007u : 0u)});
  }
  return packets;
}

std::string FileOf(const std::vector<Packet>& packets) {
  std::string file;
  auto add = [&file](const Bytes& b) { file.append(b.begin(), b.end()); };
  add(pcapng::SectionHeaderBlock("test"));
  add(pcapng::InterfaceBlock(kInterface));
  for (const auto& p : packets) {
    add(pcapng::PacketBlock(p));
  }
  return file;
}

struct ReadBack {
  std::vector<Packet> packets;
  std::vector<pcapng::Interface> interfaces;
  std::string error;
};

ReadBack Read(const std::string& bytes) {
  std::istringstream in(bytes);
  pcapng::Reader reader(in);
  ReadBack back;
  while (auto p = reader.Next()) {
    back.packets.push_back(*p);
  }
  back.interfaces = reader.Interfaces();
  back.error = reader.Error();
  return back;
}

// The file with its interface's if_tsresol byte (microseconds, as written) replaced.
std::string WithResolution(std::string file, std::uint8_t resolution) {
  const std::string option{9, 0, 1, 0, 6};
  const auto at = file.find(option);
  EXPECT_NE(at, std::string::npos);
  file[at + 4] = static_cast<char>(resolution);
  return file;
}

// The same file with every 32- and 16-bit field swapped, as a big-endian machine writes it.
std::string BigEndian() {
  auto u32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  std::string shb = u32(0x0A0D0D0A) + u32(28) + u32(0x1A2B3C4D) + u32(0x00010000) +
                    u32(0xFFFFFFFF) + u32(0xFFFFFFFF) + u32(28);
  // link type 150 with nanosecond stamps (if_tsresol 9)
  std::string idb = u32(1) + u32(32) + u32(150u << 16) + u32(0) + u32((9u << 16) | 1) +
                    std::string{9, 0, 0, 0} + u32(0) + u32(32);
  // with a drop count of 0x500000007 (epb_dropcount, high word first)
  std::string epb = u32(6) + u32(52) + u32(0) + u32(0) + u32(5'000'000) + u32(3) + u32(3) +
                    std::string{'\x2B', '\x55', '\x4B', 0} + u32((4u << 16) | 8) + u32(5) + u32(7) +
                    u32(0) + u32(52);
  return shb + idb + epb;
}

TEST(Pcapng, ReadsBackWhatItWrites) {
  const auto packets = SamplePackets();
  const auto back = Read(FileOf(packets));
  EXPECT_EQ(back.error, "");
  EXPECT_EQ(back.packets, packets);
  ASSERT_EQ(back.interfaces.size(), 1u);
  EXPECT_EQ(back.interfaces[0], kInterface);
}

TEST(Pcapng, ReadsWhatOthersMayWrite) {
  struct Row {
    const char* name;
    std::string file;
    std::vector<Packet> packets;
    std::uint16_t linkType;
  };
  const auto one = SamplePackets();
  // A block of an unknown type (a name resolution block, say) between packets is skipped.
  const std::string unknown = std::string{4, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0};
  const auto file = FileOf(one);
  const auto firstPacketAt = FileOf({}).size();
  const Row rows[] = {
      {"a big-endian section with nanosecond stamps",
       BigEndian(),
       {{.micros = 5'000, .data = {0x2B, 0x55, 0x4B}, .dropped = 0x5'0000'0007}},
       150},
      {"an unknown block skipped",
       file.substr(0, firstPacketAt) + unknown + file.substr(firstPacketAt), one,
       cli::kCaptureLinkType},
      {"stamps in whole seconds (if_tsresol 0)",
       WithResolution(FileOf({{.micros = 1'797'107'570, .data = {0x2B}}}), 0),
       {{.micros = 1'797'107'570'000'000, .data = {0x2B}}},
       cli::kCaptureLinkType},
      {"stamps in 2^-127 s, the finest a resolution byte gives",
       WithResolution(FileOf({{.micros = -1, .data = {0x2B}}}), 0xFF),
       {{.micros = 0, .data = {0x2B}}},
       cli::kCaptureLinkType},
      {"a second section restarts the interfaces",
       FileOf({}) + FileOf({one[1]}),
       {[&] {
         auto p = one[1];
         p.interface = 1;
         return p;
       }()},
       cli::kCaptureLinkType},
  };
  for (const auto& row : rows) {
    const auto back = Read(row.file);
    EXPECT_EQ(back.error, "") << row.name;
    EXPECT_EQ(back.packets, row.packets) << row.name;
    EXPECT_EQ(back.interfaces.at(0).linkType, row.linkType) << row.name;
  }
}

TEST(Pcapng, DamageEndsTheReadingWithItsPlace) {
  const auto packets = SamplePackets();
  const auto file = FileOf(packets);
  struct Row {
    const char* name;
    std::string file;
    std::string error;
  };
  std::string longer = file;
  longer[FileOf({}).size() + 4] = 0x7F;  // the first packet's length
  std::string noInterface = file;
  noInterface[FileOf({}).size() + 8] = 5;
  const Row rows[] = {
      {"not pcapng", "hello, world", "no pcapng section header at byte 0"},
      {"empty", "", "no pcapng section header at byte 0"},
      {"impossible length", longer, "a block of impossible length"},
      {"unknown interface", noInterface, "a packet of interface 5"},
      // Each would have become a negative or wrapped time: a year printed as -28164, or a
      // signed overflow where decode takes the time since the first packet.
      {"a microsecond stamp past 9999", FileOf({{.micros = std::int64_t{1} << 62, .data = {0x2B}}}),
       "a packet time stamp past the year 9999"},
      {"a stamp in whole seconds past 9999",
       WithResolution(FileOf({{.micros = -1, .data = {0x2B}}}), 0),
       "a packet time stamp past the year 9999"},
      {"the last microsecond of 9999 in seconds, one past",
       WithResolution(FileOf({{.micros = pcapng::kLatestMicros / 1'000'000 + 1, .data = {0x2B}}}),
                      0),
       "a packet time stamp past the year 9999"},
  };
  for (const auto& row : rows) {
    EXPECT_NE(Read(row.file).error.find(row.error), std::string::npos)
        << row.name << ": " << Read(row.file).error;
  }
  // Cut anywhere, the packets before the cut are read and the cut is named, unless it falls
  // between blocks.
  for (std::size_t cut = 0; cut < file.size(); ++cut) {
    const auto back = Read(file.substr(0, cut));
    ASSERT_LE(back.packets.size(), packets.size());
    const auto whole =
        std::vector(packets.begin(), packets.begin() + static_cast<long>(back.packets.size()));
    EXPECT_EQ(back.packets, whole) << cut;
    const bool betweenBlocks =
        cut == pcapng::SectionHeaderBlock("test").size() || cut == FileOf(whole).size();
    EXPECT_EQ(back.error.empty(), betweenBlocks) << cut << ": " << back.error;
  }
}

TEST(Pcapng, AWriterLeavesEveryPacketOnDiskAsItGoes) {
  fixtures::TempDir dir;
  const auto path = dir / "line.pcapng";
  pcapng::Writer writer(path.string(), "test", kInterface);
  ASSERT_EQ(writer.Error(), "");
  for (const auto& p : SamplePackets()) {
    ASSERT_TRUE(writer.Write(p));
    // Read while the writer still holds the file, as after a kill.
    const auto back = Read(fixtures::ReadFile(path).value_or(""));
    EXPECT_EQ(back.error, "");
    EXPECT_EQ(back.packets.back(), p);
  }
  pcapng::Writer nowhere((dir / "no" / "such.pcapng").string(), "test", kInterface);
  EXPECT_NE(nowhere.Error().find("no/such.pcapng': No such file or directory"), std::string::npos)
      << nowhere.Error();
  EXPECT_FALSE(nowhere.Write(SamplePackets()[0]));
}

TEST(IsoTime, SortsAndReadsAsUtcToTheMillisecond) {
  struct Row {
    std::int64_t micros;
    const char* text;
  };
  const Row rows[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {1'797'107'401'123'999, "2026-12-12T20:30:01.123Z"},  // truncated, not rounded
      {951'782'400'000'000, "2000-02-29T00:00:00.000Z"},    // a leap day
  };
  for (const auto& row : rows) {
    EXPECT_EQ(cli::IsoTime(row.micros), row.text);
  }
}

}  // namespace
