// Reading sysfs for the serial devices, the way udev and tio see them.
#include "tools/serial_ports.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <system_error>

#include "tools/commands.h"

namespace cli {

namespace fs = std::filesystem;

namespace {

// The first line of a sysfs attribute; empty when there is none.
std::string Attribute(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) {
    line.pop_back();
  }
  return line;
}

// The USB device a tty hangs off: the nearest directory above it with a vendor identifier.
fs::path UsbDeviceOf(const fs::path& device, const fs::path& sysRoot) {
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(sysRoot, ec);
  for (fs::path dir = device; !dir.empty() && dir != dir.parent_path(); dir = dir.parent_path()) {
    if (fs::exists(dir / "idVendor", ec)) {
      return dir;
    }
    if (dir == root) {
      break;
    }
  }
  return {};
}

}  // namespace

std::vector<SerialDevice> FindSerialDevices(const fs::path& sysRoot, const fs::path& devRoot) {
  std::vector<SerialDevice> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(sysRoot / "class" / "tty", ec)) {
    const fs::path tty = entry.path();
    const fs::path deviceLink = tty / "device";
    if (!fs::exists(deviceLink, ec)) {
      continue;  // consoles, pseudo-terminals: nothing behind them
    }
    const std::string type = Attribute(tty / "type");
    if (type == "0") {
      continue;  // an 8250 port with no UART behind it
    }
    SerialDevice device{.path = (devRoot / tty.filename()).string()};
    // Newer kernels put the serial core's own "port" and "ctrl" devices between a tty and its
    // hardware: the driver worth naming is the first above them.
    fs::path node = fs::canonical(deviceLink, ec);
    for (int up = 0; up < 3 && !node.empty(); ++up, node = node.parent_path()) {
      const std::string name = fs::canonical(node / "driver", ec).filename().string();
      if (!ec && name != "port" && name != "ctrl") {
        device.driver = name;
        break;
      }
      ec.clear();
    }
    const fs::path usb = UsbDeviceOf(fs::canonical(deviceLink, ec), sysRoot);
    if (!usb.empty()) {
      device.usbId = Attribute(usb / "idVendor") + ":" + Attribute(usb / "idProduct");
      const std::string maker = Attribute(usb / "manufacturer");
      const std::string product = Attribute(usb / "product");
      device.product = maker.empty() || product.starts_with(maker)
                           ? product
                           : (product.empty() ? maker : maker + " " + product);
    }
    found.push_back(device);
  }
  // udev's stable names: links that lead (relatively or not) to a device's node.
  for (const auto& link : fs::directory_iterator(devRoot / "serial" / "by-id", ec)) {
    const fs::path target = fs::read_symlink(link.path(), ec);
    if (ec) {
      ec.clear();
      continue;
    }
    const std::string name = target.filename().string();
    for (auto& device : found) {
      if (fs::path(device.path).filename() == name) {
        device.byId.push_back(link.path().string());
      }
    }
  }
  for (auto& device : found) {
    std::sort(device.byId.begin(), device.byId.end());
  }
  std::sort(found.begin(), found.end(),
            [](const SerialDevice& a, const SerialDevice& b) { return a.path < b.path; });
  return found;
}

std::string FormatSerialDevice(const SerialDevice& d) {
  std::string line = d.path;
  line.resize(std::max<std::size_t>(line.size() + 2, 16), ' ');
  std::string what;
  if (!d.usbId.empty()) {
    what = "USB " + d.usbId + (d.product.empty() ? "" : " " + d.product);
  } else {
    what = "UART";
  }
  if (!d.driver.empty()) {
    what += " (" + d.driver + ")";
  }
  line += what + "\n";
  for (const auto& name : d.byId) {
    line += std::string(16, ' ') + name + "\n";
  }
  return line;
}

struct PortsOptions {
  std::string sysRoot = "/sys";
  std::string devRoot = "/dev";
};

void AddPorts(CLI::App& app) {
  auto options = std::make_shared<PortsOptions>();
  auto* cmd = app.add_subcommand("ports", "List the serial ports this system has");
  // Hidden: for tests, which build a tree of their own.
  cmd->add_option("--sys-root", options->sysRoot)->group("");
  cmd->add_option("--dev-root", options->devRoot)->group("");
  cmd->footer(
      "One line per port: its path, then the kind (a UART, or a USB adapter with its vendor\n"
      "and product identifiers and name) and the driver; a USB adapter's stable names from\n"
      "/dev/serial/by-id follow, indented. UART ports the system reserves with no chip behind\n"
      "them are left out. Reads Linux's sysfs; elsewhere it says it cannot list.");
  cmd->callback([options] {
#ifdef __linux__
    const auto devices = FindSerialDevices(options->sysRoot, options->devRoot);
    if (devices.empty()) {
      std::printf("no serial ports found\n");
    }
    for (const auto& device : devices) {
      std::printf("%s", FormatSerialDevice(device).c_str());
    }
    std::fflush(stdout);
#else
    throw RunError(kPortFailure,
                   "ports: listing serial ports is done only on Linux here; "
                   "see the Device Manager for COM port names");
#endif
  });
}

}  // namespace cli
