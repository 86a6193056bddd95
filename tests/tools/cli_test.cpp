// tolvaner-cli run as a separate process, the way a test bench script runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/frames.h"
#include "tests/support/row_trace.h"

namespace {

// Exit status of the tool and everything it printed, standard error included.
struct Run {
  int status;
  std::string out;
};

// Runs the tool through the shell with its standard error joined to its output; `input` is
// piped to its standard input.
Run Cli(const std::string& args, const std::string& input = "") {
  // The input sits unescaped inside single quotes, so it must hold no single quote; printf '%s'
  // passes it on without adding a line feed.
  const std::string command =
      "printf '%s' '" + input + "' | " + std::string(TOLVANER_CLI) + " " + args + " 2>&1";
  Run run{0, {}};
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    run.out.append(buffer, n);
  }
  const int raw = pclose(pipe);
  // The status is the tool's own, as the last command of the pipeline, or -1 when it did not exit
  // normally, such as when a signal ended it.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

std::string TempFile(const std::string& name, const fixtures::Bytes& bytes) {
  // The process id in the name keeps two test processes running at once from writing the same
  // file.
  const auto path =
      std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()) + ".bin");
  // The unnamed stream is flushed and closed at the end of this statement, so the file is complete
  // before its path is returned.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  return path.string();
}

TEST(CliEncode, PrintsTheWorkedFrame) {
  const auto run = Cli("encode --preamble-length 1 01 02");
  EXPECT_EQ(run.status, 0);
  // Upper-case two-digit bytes separated by single spaces, with one line feed at the end.
  EXPECT_EQ(run.out, "B2 4D 2B 6A 55 69 95 55 69 55 55 55 55 55 59 55 55 55 56 55 56 55 59 4B\n");
}

TEST(CliEncode, LinkOptionsShapeTheFrame) {
  // Retransmitters 1 and 3 in route order, a network identifier and stdin payload.
  const auto expected = fixtures::Frame(0x0030, 0x0010, {0xAB, 0x0C}, 0xEDCB, {0x11, 0x22}, 2);
  // Builds the expected text in the same form encode prints: upper case, two digits, one space
  // between bytes.
  std::string hex;
  for (auto b : expected) {
    // Room for a space, two digits and the terminating null.
    char buf[4];
    std::snprintf(buf, sizeof buf, "%s%02X", hex.empty() ? "" : " ", b);
    hex += buf;
  }
  const auto run =
      Cli("encode --netid 1234 --from 10 --to 30 --via 11 --via 22 --preamble-length 2 -", "ab c");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, hex + "\n");
  // Each --via takes one value: the bytes after it are the payload.
  EXPECT_EQ(Cli("encode --via 11 01 02").out, Cli("encode --via 11 -", "01 02").out);
  // With --raw the bytes themselves are written; od and tr turn them back into lower-case hex
  // without spaces, and they are the same bytes PrintsTheWorkedFrame expects as text.
  EXPECT_EQ(Cli("encode --raw --preamble-length 1 01 02 | od -An -tx1 | tr -d ' \\n'").out,
            "b24d2b6a55699555695555555555595555555655565559"
            "4b");
}

TEST(CliDecode, OneLinePerFrame) {
  const auto stream = [] {
    // Bytes outside any frame, such as the leading 00 11 4B and the later FF 00, must print no
    // line of their own.
    fixtures::Bytes s = fixtures::Hex("00 11 4B");
    auto add = [&s](const fixtures::Bytes& b) { s.insert(s.end(), b.begin(), b.end()); };
    add(fixtures::kWorkedFrame);
    add(fixtures::Hex("FF 00"));
    add(fixtures::Frame(2, 1, {0xAA}, 0xEDCB));
    add(fixtures::Hex("2B 55 56 59 4B 2B 55"));
    return s;
  }();
  const auto file = TempFile("decode", stream);
  EXPECT_EQ(Cli("decode " + file).out,
            "frame=ok bits=ok crc=ok from=0001 to=0002 bytes=22 payload=0102\n"
            "frame=ok bits=ok crc=bad from=0001 to=0002 bytes=20 payload=AA\n"
            "frame=odd bits=bad crc=- from=- to=- bytes=4 payload=-\n"
            "frame=unterminated bits=- crc=- from=- to=- bytes=0 payload=-\n");
  // The same file read from standard input through "-": JSON gives null where the text form prints
  // "-", and an empty payload string; with --netid 0 the lines match what the text form gave with
  // no --netid.
  EXPECT_EQ(Cli("decode --json --netid 0 - < " + file).out,
            "{\"frame\":\"ok\",\"bits\":\"ok\",\"crc\":\"ok\",\"from\":\"0001\",\"to\":\"0002\","
            "\"bytes\":22,\"payload\":\"0102\"}\n"
            "{\"frame\":\"ok\",\"bits\":\"ok\",\"crc\":\"bad\",\"from\":\"0001\",\"to\":\"0002\","
            "\"bytes\":20,\"payload\":\"AA\"}\n"
            "{\"frame\":\"odd\",\"bits\":\"bad\",\"crc\":null,\"from\":null,\"to\":null,"
            "\"bytes\":4,\"payload\":\"\"}\n"
            "{\"frame\":\"unterminated\",\"bits\":null,\"crc\":null,\"from\":null,\"to\":null,"
            "\"bytes\":0,\"payload\":\"\"}\n");
  // With the sender's network identifier the second frame is good.
  EXPECT_NE(Cli("decode --netid 1234 " + file).out.find("crc=ok from=0001 to=0002 bytes=20"),
            std::string::npos);
  std::filesystem::remove(file);

  // A frame that never ends is dropped past 64 Ki bytes of block stream; the next is read.
  fixtures::Bytes endless = fixtures::Hex("2B");
  // One 2B then 3*64*1024 = 196608 bytes of 55, far past the 64 Ki limit, with the worked frame
  // after it to show that decoding goes on.
  endless.resize(1 + 3 * 64 * 1024, 0x55);
  endless.insert(endless.end(), fixtures::kWorkedFrame.begin(), fixtures::kWorkedFrame.end());
  const auto endlessFile = TempFile("endless", endless);
  EXPECT_EQ(Cli("decode " + endlessFile).out,
            "frame=overlong bits=- crc=- from=- to=- bytes=131074 payload=-\n"
            "frame=ok bits=ok crc=ok from=0001 to=0002 bytes=22 payload=0102\n");
  std::filesystem::remove(endlessFile);
}

// Each row must exit with status 2 and print exactly one line, and that line must hold the named
// option, argument or word.
TEST(Cli, BadArgumentsNameThemselvesAndExitWithTwo) {
  struct Row {
    std::string args;
    std::string named;
  };
  const Row rows[] = {
      {"encode 1G", "'1G'"},
      {"encode 123", "'123'"},
      {"encode --netid 12345", "--netid"},
      {"encode --to xyz", "--to"},
      {"encode --via 1 --via 2 --via 3 --via 4 --via 5 --via 6", "--via"},
      {"encode --preamble-length 129", "--preamble-length"},
      {"encode --preamble-length -1", "--preamble-length"},
      {"encode --preamble-code B24DX", "--preamble-code"},
      {"encode --bogus", "--bogus"},
      {"decode /nonexistent/stream", "/nonexistent/stream"},
      // Checked before the port is touched: "x" would not open.
      {"send 01", "--port"},
      {"send --port x --baud abc", "--baud"},
      {"send --port x --baud 0", "--baud"},
      {"send --port x --parity even-ish", "--parity"},
      {"send --port x --stop-bits 1.5", "--stop-bits"},
      {"send --port x --stop-bits 3", "--stop-bits"},
      {"send --port x --via 1 --via 2 --via 3 --via 4 --via 5 --via 6", "--via"},
      {"send --port x 1G", "'1G'"},
      {"listen --port x --netid G", "--netid"},
      {"listen --port x --count 0", "--count"},
      {"listen --port x --timeout soon", "--timeout"},
      {"listen --port x --frame-timeout -1", "--frame-timeout"},
      {"device --id 12345", "--id"},
      {"device --fault bogus", "--fault"},
      {"device --fault crc+", "--fault"},
      {"device --flood 0", "--flood"},
      {"device --flood 100 --fault crc", "--flood"},
      {"device --reply-delay -1", "--reply-delay"},
      {"device --preamble-length 129", "--preamble-length"},
      {"frobnicate", "frobnicate"},
      {"", "command"},
  };
  for (const auto& row : rows) {
    const auto run = Cli(row.args);
    EXPECT_EQ(run.status, 2) << row.args;
    EXPECT_NE(run.out.find(row.named), std::string::npos) << row.args << ": " << run.out;
    // Exactly one line feed, so the refusal is a single line whatever the argument was.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << row.args << ": " << run.out;
  }
}

// What a refusal echoes: the whole range of a number (its top too, for one too large to take),
// and an argument's control characters escaped, so that its line cannot drive the terminal.
TEST(Cli, RefusalsSayTheRangeAndEchoArgumentsHarmlessly) {
  // shows and guards are not checked; they only name the row in a failure message.
  struct Row {
    const char* shows;
    const char* guards;
    std::string args;  // through the shell: $(printf ...) makes the control characters
    std::string said;
  };
  // Every byte that is not printable, whether a C0 or C1 control or a stray byte, comes back as
  // \xNN in lower case, while a whole multibyte letter such as Ж is echoed as it is; a number out
  // of range is reported with both ends of its range.
  const Row rows[] = {
      {"a number too large names the range", "\"of at least 1\" for a number too large",
       "listen --port x --count 99999999999",
       "tolvaner-cli: --count: '99999999999' is not a number from 1 to 2147483647\n"},
      {"a number below names the range", "a range with no top",
       "listen --port x --frame-timeout -1",
       "tolvaner-cli: --frame-timeout: '-1' is not a number from 0 to 2147483647\n"},
      {"a bounded number names both ends", "a range cut short", "encode --preamble-length 129",
       "tolvaner-cli: --preamble-length: '129' is not a number from 0 to 128\n"},
      {"an escape sequence in an argument is shown, not sent", "a terminal cleared by a message",
       "encode \"$(printf 'a\\033[2Jb')\"",
       "tolvaner-cli: 'a\\x1b[2Jb' is not a byte of 1 or 2 hexadecimal digits\n"},
      {"a tab, a C1 control and a stray byte are shown", "a control the C0 check misses",
       "\"$(printf 'x\\tq\\302\\233\\377')\"",
       "tolvaner-cli: unknown command 'x\\x09q\\xc2\\x9b\\xff': encode, decode, send, listen, "
       "device or ports (see --help)\n"},
      {"a line feed in a port name keeps the message one line", "a second line forged by a name",
       "send --port \"$(printf 'a\\nb')\" 01",
       "tolvaner-cli: cannot open port 'a\\x0ab': No such file or directory\n"},
      {"letters stay letters", "Cyrillic escaped as bytes", "encode Ж",
       "tolvaner-cli: 'Ж' is not a byte of 1 or 2 hexadecimal digits\n"},
  };
  for (const auto& row : rows) {
    const auto run = Cli(row.args);
    EXPECT_EQ(run.out, row.said) << fixtures::RowTrace(row);
  }
}

}  // namespace
