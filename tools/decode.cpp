// tolvaner-cli decode: a raw byte stream, or a capture the tools wrote, read through the
// program's receiver.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>

#include "link/decoder.h"
#include "link/parameters.h"
#include "tools/commands.h"
#include "tools/hex_args.h"
#include "tools/pcapng.h"
#include "tools/receive.h"
#include "tools/record_format.h"

namespace cli {

namespace {

struct DecodeOptions {
  std::string netid = "0000";
  PrintOptions print;
  std::string file;
};

void PrintRaw(protocol::StreamDecoder& decoder, bool json) {
  for (const auto& record : decoder.TakeRecords()) {
    auto line = json ? FormatRecordJson(record) : FormatRecord(record);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  std::fflush(stdout);
}

const char* DirectionWord(pcapng::Direction d) {
  switch (d) {
    case pcapng::Direction::Inbound:
      return "in";
    case pcapng::Direction::Outbound:
      return "out";
    case pcapng::Direction::Unknown:
      break;
  }
  return "unknown";
}

// Each packet is read on its own, as the dissector reads it: the capture cut the line where the
// receiver's frames began and ended, so a frame still open at a packet's end is one the receiver
// dropped there.
void DecodeCapture(std::istream& in, std::string_view magic, std::int32_t seed,
                   const DecodeOptions& o, const std::string& name) {
  pcapng::Reader reader(in, magic);
  protocol::StreamDecoder decoder(seed);
  std::optional<std::int64_t> first;
  std::uint64_t number = 0;
  while (const auto packet = reader.Next()) {
    ++number;
    if (packet->dropped != 0) {
      // On standard error, as listen tells of the loss while it happens: the frames stay lines
      // of one form.
      std::fprintf(stderr, "input lost before packet %llu (drop count %llu)\n",
                   static_cast<unsigned long long>(number),
                   static_cast<unsigned long long>(packet->dropped));
    }
    first = first.value_or(packet->micros);
    decoder.Feed(packet->data);
    decoder.Finish();
    const std::string fields = "\"packet\":" + std::to_string(number) + ",\"direction\":\"" +
                               DirectionWord(packet->direction) + "\",";
    // The reader keeps every time within 0 .. kLatestMicros, so the difference cannot overflow.
    for (const auto& record : decoder.TakeRecords()) {
      auto line = FormatLine(record, o.print, packet->micros,
                             static_cast<double>(packet->micros - *first) / 1e6, fields);
      line += '\n';
      std::fwrite(line.data(), 1, line.size(), stdout);
    }
    std::fflush(stdout);
  }
  if (!reader.Error().empty()) {
    throw UsageError("'" + name + "': " + reader.Error());
  }
}

void RunDecode(const DecodeOptions& o) {
  const std::int32_t seed = protocol::CrcSeedOf(IdentifierArg("--netid", o.netid));
  std::istream* in = &std::cin;
  std::ifstream file;
  const std::string name = o.file.empty() ? std::string("-") : o.file;
  if (name != "-") {
    file.open(o.file, std::ios::binary);
    if (!file) {
      throw UsageError("cannot read '" + o.file + "'");
    }
    in = &file;
  }
  // A capture starts with its section header's magic; anything else is the line's bytes.
  char start[4];
  in->read(start, sizeof start);
  const std::string_view head(start, static_cast<std::size_t>(in->gcount()));
  if (head == std::string_view("\x0A\x0D\x0D\x0A", 4)) {
    DecodeCapture(*in, head, seed, o, name);
    return;
  }
  if (o.print.Form() != Stamps::None) {
    throw UsageError("--timestamps, --relative: '" + name +
                     "' is a raw stream, which holds no times; a capture does");
  }
  protocol::StreamDecoder decoder(seed);
  decoder.Feed(std::span(reinterpret_cast<const std::uint8_t*>(head.data()), head.size()));
  std::uint8_t buffer[4096];
  while (*in) {
    in->read(reinterpret_cast<char*>(buffer), sizeof buffer);
    decoder.Feed(std::span(buffer, static_cast<std::size_t>(in->gcount())));
    PrintRaw(decoder, o.print.json);
  }
  if (in->bad()) {
    throw UsageError("error reading '" + name + "'");
  }
  decoder.Finish();
  PrintRaw(decoder, o.print.json);
}

}  // namespace

void AddDecode(CLI::App& app) {
  auto options = std::make_shared<DecodeOptions>();
  auto* cmd = app.add_subcommand("decode",
                                 "Read a raw byte stream or a pcapng capture and print each frame");
  cmd->add_option("--netid", options->netid, "network identifier, hex (default 0000)");
  AddPrintOptions(*cmd, options->print);
  cmd->add_option("file", options->file, "the stream or capture to read (default: standard input)");
  cmd->footer(
      "A file that starts as pcapng does (as listen --capture and send --capture write) is\n"
      "read packet by packet, in order, each packet on its own; --json then also gives each\n"
      "frame's packet number (as Wireshark counts) and direction (in or out), and\n"
      "--timestamps and --relative the packet's time (relative: since the first packet).\n"
      "A packet that marks lost input before it (a drop count, as listen writes after its\n"
      "port's queue overflowed) is told of on standard error.\n"
      "Anything else is read as the line's raw bytes.");
  cmd->callback([options] { RunDecode(*options); });
}

}  // namespace cli
