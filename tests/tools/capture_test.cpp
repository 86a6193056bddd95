// Captures: what listen --capture and send --capture write is the line byte for byte, decode
// reads it back, and Wireshark's dissector (when tshark is installed) reads each frame as the
// program's receiver does.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "tests/support/cli_process.h"
#include "tests/support/files.h"
#include "tests/support/frames.h"
#include "tests/support/pty.h"
#include "tests/tools/serial_link.h"
#include "tools/capture.h"
#include "tools/faults.h"
#include "tools/pcapng.h"

namespace {

using namespace std::chrono_literals;
using fixtures::Bytes;

// Standard output of a shell command; its standard error is dropped (tshark run as root warns
// there).
std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    out.append(buffer, n);
  }
  pclose(pipe);
  return out;
}

bool HaveTshark() {
  return std::system("tshark --version >/dev/null 2>&1") == 0;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// A field of one of decode's JSON lines, unquoted; null reads as empty, as tshark leaves an
// absent field.
std::string JsonField(const std::string& line, const std::string& key) {
  const auto at = line.find("\"" + key + "\":");
  if (at == std::string::npos) {
    return "<missing>";
  }
  auto value = line.substr(at + key.size() + 3);
  value = value.substr(0, value.find_first_of(",}"));
  if (value == "null") {
    return "";
  }
  return value.front() == '"' ? value.substr(1, value.size() - 2) : value;
}

// What the dissector makes of each packet: frame number -> its fields, in the order asked.
const std::vector<std::string> kDissectorFields = {
    "tolvaner.kind",  "tolvaner.frame",   "tolvaner.bits",
    "tolvaner.crc",   "tolvaner.sender",  "tolvaner.receiver",
    "tolvaner.bytes", "tolvaner.payload", "tolvaner.retransmitter"};

std::map<int, std::vector<std::string>> Dissect(const std::filesystem::path& capture,
                                                const std::string& netid = "0000") {
  std::string command = "tshark -X lua_script:" TOLVANER_SOURCE_DIR
                        "/packaging/wireshark/tolvaner.lua -o tolvaner.netid:" +
                        netid + " -r " + capture.string() +
                        " -T fields -E occurrence=a -e frame.number";
  for (const auto& field : kDissectorFields) {
    command += " -e " + field;
  }
  std::map<int, std::vector<std::string>> packets;
  for (const auto& line : Lines(Output(command))) {
    std::vector<std::string> cells;
    std::istringstream in(line);
    for (std::string cell; std::getline(in, cell, '\t');) {
      cells.push_back(cell);
    }
    cells.resize(kDissectorFields.size() + 1);
    packets[std::stoi(cells[0])] = {cells.begin() + 1, cells.end()};
  }
  return packets;
}

// "0x0002" as tshark shows a 16-bit field, "0002" as decode does.
std::string Id(const std::string& dissected) {
  return dissected.starts_with("0x") ? dissected.substr(2) : dissected;
}

std::vector<pcapng::Packet> ReadCapture(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  pcapng::Reader reader(in);
  std::vector<pcapng::Packet> packets;
  while (auto p = reader.Next()) {
    packets.push_back(*p);
  }
  EXPECT_EQ(reader.Error(), "") << path;
  return packets;
}

// Each decoded frame agrees with the dissector's reading of the same packet, and every other
// packet is bytes between frames.
void ExpectDissectorAgrees(const std::filesystem::path& capture, const std::string& decoded) {
  const auto dissected = Dissect(capture);
  ASSERT_EQ(dissected.size(), ReadCapture(capture).size()) << "tshark read every packet";
  std::set<int> frames;
  for (const auto& line : Lines(decoded)) {
    const int packet = std::stoi(JsonField(line, "packet"));
    frames.insert(packet);
    ASSERT_TRUE(dissected.contains(packet)) << line;
    const auto& d = dissected.at(packet);
    const std::string row = "packet " + std::to_string(packet) + ": " + line;
    EXPECT_EQ(d[0], "frame") << row;
    EXPECT_EQ(d[1], JsonField(line, "frame")) << row;
    EXPECT_EQ(d[2], JsonField(line, "bits")) << row;
    EXPECT_EQ(d[3], JsonField(line, "crc")) << row;
    EXPECT_EQ(Id(d[4]), JsonField(line, "from")) << row;
    EXPECT_EQ(Id(d[5]), JsonField(line, "to")) << row;
    EXPECT_EQ(d[6], JsonField(line, "bytes")) << row;
    std::string payload = JsonField(line, "payload");
    for (auto& c : payload) {
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(d[7], payload) << row;
  }
  for (const auto& [packet, d] : dissected) {
    if (!frames.contains(packet)) {
      EXPECT_EQ(d[0], "between frames") << "packet " << packet;
    }
  }
}

TEST(Capture, ListenKeepsEveryByteAndTheDissectorReadsFramesAsTheReceiverDoes) {
  // The device takes its faults in turn, one reply each; the last two add noise before a frame
  // and then damage two ways at once.
  const std::vector<std::string> faults = {"none",         "crc",   "bits",    "odd",
                                           "unterminated", "noise", "crc+bits"};
  std::vector<std::string> args = {"device", "--preamble-length", "2", "--reply-delay", "0"};
  for (const auto& f : faults) {
    args.insert(args.end(), {"--fault", f});
  }
  fixtures::CliProcess device(args);
  const auto path = device.ReadLine(10s).value_or("");
  ASSERT_FALSE(path.empty()) << device.Errors();
  // The test's own way onto the port, opened before listen takes it for itself: listen hears
  // the replies, the test only writes requests.
  fixtures::RawLine requests(path);
  fixtures::TempDir dir;
  const auto capture = dir / "line.pcapng";
  fixtures::CliProcess listen({"listen", "--port", path, "--capture", capture.string(),
                               "--frame-timeout", "300", "--json"});
  cli::Link reply{.from = 0x0002, .to = 0x0001, .preamble = {.pairs = 2}};
  Bytes line;  // what the device sends, all of it
  std::string printed;
  for (std::size_t i = 0; i < faults.size(); ++i) {
    // Payloads of 1 to 25 bytes: the longer ones need a second block.
    const Bytes payload(1 + 4 * i, static_cast<std::uint8_t>(0xA0 + i));
    ASSERT_TRUE(requests.Write(fixtures::Frame(0x0002, 0x0001, payload), 10s));
    const auto frame = cli::FrameWith(reply, payload, cli::ParseFault(faults[i]));
    line.insert(line.end(), frame.begin(), frame.end());
    const auto got = listen.ReadLine(10s);
    ASSERT_TRUE(got) << faults[i] << ": " << listen.Errors();
    printed += *got + "\n";
  }
  listen.Signal(SIGTERM);
  ASSERT_EQ(listen.Wait(10s), 0) << listen.Errors();

  // Nothing is hidden: the packets, in order, are exactly the bytes on the line; frames and
  // the noise before one are packets of their own.
  Bytes captured;
  const auto packets = ReadCapture(capture);
  for (const auto& p : packets) {
    EXPECT_EQ(p.direction, pcapng::Direction::Inbound);
    captured.insert(captured.end(), p.data.begin(), p.data.end());
  }
  EXPECT_EQ(captured, line);
  EXPECT_EQ(packets.size(), faults.size() + 1);

  // decode reads the capture as listen read the line, and names each frame's packet.
  const auto decoded = Output(std::string(TOLVANER_CLI) + " decode --json " + capture.string());
  std::string withoutPackets;
  for (const auto& l : Lines(decoded)) {
    withoutPackets += "{" + l.substr(l.find("\"frame\"")) + "\n";
  }
  EXPECT_EQ(withoutPackets, printed);

  if (!HaveTshark()) {
    GTEST_SKIP() << "tshark is not installed (scripts/install-deps.sh installs it): the "
                    "Wireshark dissector was not checked against decode";
  }
  ExpectDissectorAgrees(capture, decoded);
}

// Where the port's queue overflowed, the capture ends a packet and the next received one carries
// pcapng's drop count, so a long capture's gap is in the file, not only on a terminal; the
// receiver's states and the capture are the real ones, the overflow is told to them as the
// receive loop tells it (forcing 16 MiB through a pseudo-terminal would prove nothing more).
TEST(Capture, LostInputEndsAPacketAndTheNextCarriesTheDropCount) {
  const Bytes a = fixtures::Frame(2, 1, {0xA1});
  const Bytes b = fixtures::Frame(2, 1, {0xB2, 0xB3});
  const Bytes noise = {0x11, 0x22, 0x33};
  const auto cat = [](Bytes x, const Bytes& y) {
    x.insert(x.end(), y.begin(), y.end());
    return x;
  };
  const auto half = [](const Bytes& f, bool first) {
    const auto mid = f.begin() + static_cast<std::ptrdiff_t>(f.size() / 2);
    return first ? Bytes(f.begin(), mid) : Bytes(mid, f.end());
  };
  struct Row {
    const char* name;
    std::vector<Bytes> pieces;  // fed in turn, input lost between each two
    // Each packet's bytes and drop count, in order.
    std::vector<std::pair<Bytes, std::uint64_t>> packets;
    // The frames the decoder reports, in order.
    std::vector<protocol::FrameVerdict> frames;
  };
  using enum protocol::FrameVerdict;
  const Row rows[] = {
      {"lost between frames, after noise",
       {cat(a, noise), b},
       {{a, 0}, {noise, 0}, {b, 1}},
       {Ok, Ok}},
      {"lost inside a frame: its two parts are packets of their own, and the frame is dropped, "
       "not joined to whatever end comes next",
       {half(a, true), cat(half(a, false), b)},
       {{half(a, true), 0}, {half(a, false), 1}, {b, 0}},
       {Unterminated, Ok}},
      {"lost before anything came", {{}, a}, {{a, 1}}, {Ok}},
      {"lost twice in a row: one mark", {a, {}, b}, {{a, 0}, {b, 1}}, {Ok, Ok}},
      {"lost at the very end: nothing to mark", {a, {}}, {{a, 0}}, {Ok}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fixtures::TempDir dir;
    const auto path = dir / "gap.pcapng";
    std::vector<protocol::FrameVerdict> frames;
    {
      const cli::TimeBase time;
      cli::LineCapture capture(path.string(), {.name = "/dev/ttyS0"},
                               {.high = 0xB2, .low = 0x4D, .pairs = 1}, time);
      cli::TimedDecoder decoder(0xFFFF, cli::kFrameTimeout);
      decoder.SetCapture(&capture);
      for (std::size_t i = 0; i < row.pieces.size(); ++i) {
        if (i > 0) {
          decoder.InputLost(cli::Clock::now());
        }
        decoder.Feed(row.pieces[i], cli::Clock::now());
      }
      decoder.Finish(cli::Clock::now());
      for (const auto& record : decoder.TakeRecords()) {
        frames.push_back(record.frame);
      }
    }
    EXPECT_EQ(frames, row.frames);
    std::vector<std::pair<Bytes, std::uint64_t>> got;
    for (const auto& p : ReadCapture(path)) {
      got.emplace_back(p.data, p.dropped);
    }
    EXPECT_EQ(got, row.packets);
  }

  // decode tells of the gap, and Wireshark shows the same count.
  fixtures::TempDir dir;
  const auto path = dir / "gap.pcapng";
  {
    const cli::TimeBase time;
    cli::LineCapture capture(path.string(), {.name = "/dev/ttyS0"}, {.high = 0xB2, .low = 0x4D},
                             time);
    cli::TimedDecoder decoder(0xFFFF, cli::kFrameTimeout);
    decoder.SetCapture(&capture);
    decoder.Feed(a, cli::Clock::now());
    decoder.InputLost(cli::Clock::now());
    decoder.Feed(b, cli::Clock::now());
    decoder.Finish(cli::Clock::now());
  }
  fixtures::CliProcess decode({"decode", path.string()});
  ASSERT_EQ(decode.Wait(10s), 0) << decode.Errors();
  EXPECT_NE(decode.Errors().find("input lost before packet 2 (drop count 1)"), std::string::npos)
      << decode.Errors();
  if (!HaveTshark()) {
    GTEST_SKIP() << "tshark is not installed (scripts/install-deps.sh installs it): its reading "
                    "of the drop count was not checked";
  }
  EXPECT_EQ(Output("tshark -r " + path.string() + " -T fields -e frame.number -e frame.drop_count"),
            "1\t\n2\t1\n");
}

TEST(Capture, SendKeepsItsFrameAndTheRepliesItAwaits) {
  if (!HaveTshark()) {
    GTEST_SKIP() << "tshark is not installed (scripts/install-deps.sh installs it): the "
                    "Wireshark dissector was not checked";
  }
  fixtures::CliProcess device({"device", "--reply-delay", "0"});
  const auto path = device.ReadLine(10s).value_or("");
  fixtures::TempDir dir;
  const auto capture = dir / "send.pcapng";
  fixtures::CliProcess send({"send", "--port", path, "--capture", capture.string(), "--to", "2",
                             "--via", "11", "--via", "22", "--await", "1", "--timeout", "5000",
                             "01", "02"});
  ASSERT_EQ(send.Wait(10s), 0) << send.Errors();
  const auto packets = ReadCapture(capture);
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0].direction, pcapng::Direction::Outbound);
  EXPECT_EQ(packets[1].direction, pcapng::Direction::Inbound);
  const auto dissected = Dissect(capture);
  // The route in route order, retransmitter 1 first, though the header holds it last hop first.
  EXPECT_EQ(dissected.at(1)[8], "0x0011,0x0022");
  EXPECT_EQ(dissected.at(2)[8], "");
  ExpectDissectorAgrees(capture,
                        Output(std::string(TOLVANER_CLI) + " decode --json " + capture.string()));
}

}  // namespace
