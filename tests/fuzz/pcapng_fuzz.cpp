// Fuzz target for the capture reader that decode uses: any bytes as a pcapng file. Whatever they
// hold, the reader must end (at the end or at a fault it names), and every packet it gives must be
// one decode can print: a time within the years it writes, an interface it has read, and data
// that a packet block of its own carries back unchanged.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_input.h"
#include "tools/pcapng.h"

namespace {

void Require(bool holds, const char* what) {
  fuzz::Require(holds, "pcapng reader", what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::istringstream in(bytes);
  pcapng::Reader reader(in);
  std::vector<pcapng::Packet> packets;
  std::size_t carried = 0;
  while (auto packet = reader.Next()) {
    Require(packet->micros >= 0 && packet->micros <= pcapng::kLatestMicros,
            "a time outside the years decode prints");
    Require(packet->interface < reader.Interfaces().size(), "a packet of an unread interface");
    carried += packet->data.size();
    Require(carried <= size, "more packet data than the file holds");
    packets.push_back(*std::move(packet));
  }
  Require(!reader.Next().has_value(), "a packet after the end");

  // What was read, written again by the writer's own blocks and read back, is the same.
  std::string again;
  const auto add = [&again](const std::vector<std::uint8_t>& block) {
    again.append(block.begin(), block.end());
  };
  add(pcapng::SectionHeaderBlock("fuzz"));
  add(pcapng::InterfaceBlock({}));
  for (auto packet : packets) {
    packet.interface = 0;
    add(pcapng::PacketBlock(packet));
  }
  std::istringstream written(again);
  pcapng::Reader rereader(written);
  for (const auto& packet : packets) {
    const auto back = rereader.Next();
    Require(back.has_value(), "a packet written again that does not read back");
    Require(back->micros == packet.micros && back->data == packet.data &&
                back->direction == packet.direction && back->dropped == packet.dropped,
            "a packet written again that reads back otherwise");
  }
  Require(!rereader.Next().has_value() && rereader.Error().empty(),
          "a capture written again that does not end cleanly");
  return 0;
}
