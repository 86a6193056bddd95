// Reading sysfs for the serial devices, the way udev and tio see them.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "tools/serial_ports.h"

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
  std::sort(found.begin(), found.end(), [](const SerialDevice& a, const SerialDevice& b) {
    return NaturalLess(a.path, b.path);
  });
  return found;
}

void WriteOutput(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace cli
