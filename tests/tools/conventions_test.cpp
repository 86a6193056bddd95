// The command line's conventions, each through the real program: version, the missing command,
// the port list, awaited replies, time stamps and the option texts' case.
#include <gtest/gtest.h>
#include <termios.h>

#include <filesystem>
#include <functional>
#include <regex>

#include "tests/support/cli_process.h"
#include "tests/support/files.h"
#include "tests/support/frames.h"
#include "tests/support/pty.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// What a row may use: a virtual device's port, a pseudo-terminal whose far end holds the worked
// frame, and a fake sysfs and /dev tree.
struct Context {
  // Port path that the shared device process prints as its first line of output.
  std::string device;
  // Slave path of a pseudo-terminal made fresh for each row.
  std::string pty;
  // Root of the temporary tree that BuildTree fills; rows pass its sys and dev subfolders to the
  // program.
  fs::path tree;
};

// Parents are made first because create_symlink fails when the link's folder is missing; a
// relative target is resolved from the link's own folder, not from the working directory.
void Link(const fs::path& link, const fs::path& target) {
  fs::create_directories(link.parent_path());
  fs::create_symlink(target, link);
}

// A machine with a real UART, a placeholder one, a USB adapter known by its stable name and a
// console, laid out as Linux lays them out.
void BuildTree(const fs::path& root) {
  const auto sys = root / "sys";
  fs::create_directories(sys / "bus/pnp/drivers/serial");
  fs::create_directories(sys / "bus/usb-serial/drivers/ftdi_sio");
  const auto uart = sys / "devices/pnp0/00:04";
  fs::create_directories(uart);
  // The ports row expects this driver name, so ttyS0 must print "UART (serial)".
  Link(uart / "driver", "../../../bus/pnp/drivers/serial");
  const auto usb = sys / "devices/pci0000:00/usb1/1-1";
  fs::create_directories(usb / "1-1:1.0/ttyUSB0");
  // These four files become the "USB 0403:6001 FTDI FT232R USB UART" text, and the driver link
  // below adds "(ftdi_sio)".
  fixtures::WriteFile(usb / "idVendor", "0403\n");
  fixtures::WriteFile(usb / "idProduct", "6001\n");
  fixtures::WriteFile(usb / "manufacturer", "FTDI\n");
  fixtures::WriteFile(usb / "product", "FT232R USB UART\n");
  Link(usb / "1-1:1.0/ttyUSB0/driver", "../../../../../../bus/usb-serial/drivers/ftdi_sio");
  const auto tty = sys / "class/tty";
  fs::create_directories(tty / "ttyS0");
  // ttyS0 and ttyS1 share one device; only ttyS1's type of 0 sets it apart, and the expected
  // output lists ttyS0 alone.
  fixtures::WriteFile(tty / "ttyS0/type", "4\n");
  Link(tty / "ttyS0/device", "../../../devices/pnp0/00:04");
  fs::create_directories(tty / "ttyS1");
  fixtures::WriteFile(tty / "ttyS1/type", "0\n");
  Link(tty / "ttyS1/device", "../../../devices/pnp0/00:04");
  fs::create_directories(tty / "ttyUSB0");
  Link(tty / "ttyUSB0/device", "../../../devices/pci0000:00/usb1/1-1/1-1:1.0/ttyUSB0");
  // tty0 gets no device link, and the expected port list leaves it out.
  fs::create_directories(tty / "tty0");
  // The expected output prints this stable name indented on the line after ttyUSB0.
  Link(root / "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K-if00-port0", "../../ttyUSB0");
  // Only sys/class/tty exists under "empty"; the none-found row still passes empty/dev as its dev
  // root.
  fs::create_directories(root / "empty/sys/class/tty");
}

struct Row {
  const char* name;
  // Built per row from a Context, so each row can use that row's fresh pty path.
  std::function<std::vector<std::string>(const Context&)> args;
  // Expected exit status: the rows use 2 for usage errors, 3 for awaits or counts not met, 1 for
  // port failures.
  int status;
  std::string out;    // a regular expression for the whole of standard output
  std::string error;  // and one for the whole of standard error
};

const std::string kCommands = "encode, decode, send, listen, device or ports";
// The parentheses are escaped because the string is matched as a regular expression.
const std::string kRequired =
    "tolvaner-cli: a command is required: " + kCommands + " \\(see --help\\)\n";
// The device's answer to the worked frame, with from and to swapped relative to kWorked.
const std::string kReply = "frame=ok bits=ok crc=ok from=0002 to=0001 bytes=22 payload=0102\n";
const std::string kWorked = "frame=ok bits=ok crc=ok from=0001 to=0002 bytes=22 payload=0102\n";
// Accepts any time from 2000 to 2099 without checking real calendar limits; seconds up to 69 pass.
const std::string kIso =
    "20[0-9]{2}-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\\.[0-9]{3}Z";

// A lambda with a deduced return type cannot return a braced list, so this call turns the list
// into a vector.
std::vector<std::string> With(std::vector<std::string> args) {
  return args;
}

TEST(Conventions, TheCommandLineBehavesAsSerialToolsDo) {
  const Row rows[] = {
      {"--version names the version and the revision",
       [](const Context&) { return With({"--version"}); }, 0,
       "tolvaner-cli 0\\.1\\.0 \\([0-9a-z.-]+\\)\n", ""},
      {"-V is --version", [](const Context&) { return With({"-V"}); }, 0,
       "tolvaner-cli 0\\.1\\.0 \\([0-9a-z.-]+\\)\n", ""},
      {"no arguments: a command is required", [](const Context&) { return With({}); }, 2, "",
       kRequired},
      {"only options: the same words", [](const Context&) { return With({"--json"}); }, 2, "",
       kRequired},
      {"ports: UARTs and USB adapters with their stable names, no placeholders or consoles",
       [](const Context& c) {
         // Points the scan at the fake tree instead of the machine's own sysfs and /dev.
         return With({"ports", "--sys-root", (c.tree / "sys").string(), "--dev-root",
                      (c.tree / "dev").string()});
       },
       0,
       ".*/dev/ttyS0 +UART \\(serial\\)\n"
       ".*/dev/ttyUSB0 +USB 0403:6001 FTDI FT232R USB UART \\(ftdi_sio\\)\n"
       " +.*/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K-if00-port0\n",
       ""},
      {"ports: none found is said, and is no failure",
       [](const Context& c) {
         return With({"ports", "--sys-root", (c.tree / "empty/sys").string(), "--dev-root",
                      (c.tree / "empty/dev").string()});
       },
       0, "no serial ports found\n", ""},
      {"ports on this machine: a list or none found",
       [](const Context&) { return With({"ports"}); }, 0,
       "(no serial ports found\n|(/dev/[^\n]+\n)+)", ""},
      {"send --await prints the reply as listen does",
       [](const Context& c) {
         // Waits for one reply to payload 01 02; the shared device answers with kReply.
         return With({"send", "--port", c.device, "--await", "1", "01", "02"});
       },
       0, kReply, ""},
      {"send --await --json --relative",
       [](const Context& c) {
         return With(
             {"send", "--port", c.device, "--await", "1", "--json", "--relative", "01", "02"});
       },
       0, "\\{\"time\":[0-9]+\\.[0-9]{3},\"frame\":\"ok\",.*\"payload\":\"0102\"\\}\n", ""},
      {"send --await that no one answers times out and says so",
       [](const Context& c) {
         // Addressed to 3, which the device does not answer, so the 200 ms timeout runs out and
         // the exit status is 3.
         return With(
             {"send", "--port", c.device, "--to", "3", "--await", "1", "--timeout", "200", "01"});
       },
       3, "", "tolvaner-cli: 0 of 1 awaited frames came within 200 ms\n"},
      {"send --await on a missing port names it and the reason",
       [](const Context&) {
         return With({"send", "--port", "/dev/ttyNONE", "--await", "1", "01"});
       },
       1, "", "tolvaner-cli: cannot open port '/dev/ttyNONE': No such file or directory\n"},
      {"--json needs --await on send",
       [](const Context& c) {
         // Rejected before any port work, so the exit status is 2 with nothing on standard output.
         return With({"send", "--port", c.device, "--json", "01"});
       },
       2, "", "tolvaner-cli: --json requires --await\n"},
      {"listen --timestamps: ISO 8601 in UTC to the millisecond",
       [](const Context& c) {
         // Listen reads the worked frame already on the pty, then ends with status 0 after 300 ms
         // of silence.
         return With({"listen", "--port", c.pty, "--timeout", "300", "--timestamps"});
       },
       0, kIso + " " + kWorked, ""},
      {"listen --relative: seconds since the start",
       [](const Context& c) {
         return With({"listen", "--port", c.pty, "--timeout", "300", "--relative"});
       },
       0, "[0-9]+\\.[0-9]{3} " + kWorked, ""},
      {"listen --json --timestamps: a time field first",
       [](const Context& c) {
         return With({"listen", "--port", c.pty, "--timeout", "300", "--json", "--timestamps"});
       },
       0, "\\{\"time\":\"" + kIso + "\",\"frame\":\"ok\",.*\\}\n", ""},
      {"parity in lower case",
       [](const Context& c) {
         // A successful send prints nothing, so both expected texts are empty.
         return With({"send", "--port", c.device, "--parity", "even", "--stop-bits", "2", "01"});
       },
       0, "", ""},
      {"parity in mixed case",
       [](const Context& c) {
         return With({"send", "--port", c.device, "--parity", "Mark", "01"});
       },
       0, "", ""},
  };
  fixtures::TempDir tree;
  BuildTree(tree.Path());
  // One device serves every row; a reply delay of 0 keeps the awaited rows fast.
  fixtures::CliProcess device({"device", "--reply-delay", "0"});
  // An empty path means the device printed nothing within 10 s.
  const auto devicePath = device.ReadLine(10s).value_or("");
  ASSERT_FALSE(devicePath.empty()) << device.Errors();
  for (const auto& row : rows) {
    // A fresh line holding the worked frame, raw so it waits unchanged for listen.
    fixtures::PtyPair pty;
    // Clearing every input and local flag turns off canonical line handling and echo, so listen
    // can read the bytes without waiting for a newline.
    auto flags = pty.Settings();
    flags.iflag = 0;
    flags.oflag &= ~static_cast<std::uint32_t>(OPOST);
    flags.lflag = 0;
    pty.SetFlags(flags);
    // Injected for every row, although only the listen rows read it.
    pty.Inject(fixtures::kWorkedFrame);
    // The braced Context fills its fields in order: device path, pty slave path, then tree root.
    fixtures::CliProcess run(row.args({devicePath, pty.SlavePath(), tree.Path()}));
    const auto status = run.Wait(10s);
    const auto out = run.RestOfOutput();
    const auto errors = run.Errors();
    EXPECT_EQ(status, row.status) << row.name << ": " << errors;
    // regex_match must cover the whole output, so an empty pattern requires empty output and each
    // final newline must match exactly.
    EXPECT_TRUE(std::regex_match(out, std::regex(row.out))) << row.name << ": " << out;
    EXPECT_TRUE(std::regex_match(errors, std::regex(row.error))) << row.name << ": " << errors;
  }
}

}  // namespace
