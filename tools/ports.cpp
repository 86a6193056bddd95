// The `ports` command: the system's serial ports, one line each.
#include <memory>
#include <string>

#include "tools/commands.h"
#include "tools/serial_ports.h"

namespace cli {

namespace {

// Where the Linux listing looks for sysfs and the device nodes. The defaults are the system's own
// trees, and the Windows listing ignores both.
struct PortsOptions {
  std::string sysRoot = "/sys";
  std::string devRoot = "/dev";
};

}  // namespace

void AddPorts(CLI::App& app) {
  // The options are shared so they outlive AddPorts. The parser fills them in while parsing, and
  // the callback reads them afterwards through its own copy of the pointer.
  auto options = std::make_shared<PortsOptions>();
  auto* cmd = app.add_subcommand("ports", "List the serial ports this system has");
#ifdef _WIN32
  cmd->footer(
      "One line per COM port, in number order: its name, then what it is (the name Device\n"
      "Manager shows, with a USB adapter's vendor and product identifiers, or \"serial port\"\n"
      "where the system has no name for it) and the system's device behind it. Reads the\n"
      "ports the system lists in HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM and in SetupAPI.");
#else
  // Hidden: for tests, which build a tree of their own.
  cmd->add_option("--sys-root", options->sysRoot)->group("");
  cmd->add_option("--dev-root", options->devRoot)->group("");
  cmd->footer(
      "One line per port, in number order: its path, then the kind (a UART, or a USB adapter\n"
      "with its vendor and product identifiers and name) and the driver; a USB adapter's\n"
      "stable names from /dev/serial/by-id follow, indented. UART ports the system reserves\n"
      "with no chip behind them are left out. Reads Linux's sysfs.");
#endif
  // The listing is built as one string and written once through WriteOutput, so a Windows console
  // gets it all as wide characters. With no devices, a single explanatory line is printed rather
  // than nothing.
  cmd->callback([options] {
    const auto devices = FindSerialDevices(options->sysRoot, options->devRoot);
    std::string text = devices.empty() ? "no serial ports found\n" : "";
    for (const auto& device : devices) {
      text += FormatSerialDevice(device);
    }
    WriteOutput(text);
  });
}

}  // namespace cli
