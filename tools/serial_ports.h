// The serial devices a system has, found as the kernel lists them (Linux sysfs), with the stable
// names udev gives USB adapters.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace cli {

struct SerialDevice {
  std::string path;     // /dev/ttyUSB0
  std::string driver;   // serial8250, ftdi_sio, cdc_acm; empty when unknown
  std::string usbId;    // "0403:6001" for a USB adapter, else empty
  std::string product;  // "FTDI FT232R USB UART", as the device names itself; may be empty
  std::vector<std::string> byId;  // /dev/serial/by-id/... names that lead to it
  bool operator==(const SerialDevice&) const = default;
};

// Every tty in `sysRoot`/class/tty with a device behind it, in name order, leaving out the
// placeholder UART ports the 8250 driver makes whether or not a chip is there (their "type" reads
// 0). Names are given under `devRoot`, and by-id names are read from `devRoot`/serial/by-id. The
// roots are parameters so tests can build a tree of their own.
std::vector<SerialDevice> FindSerialDevices(const std::filesystem::path& sysRoot = "/sys",
                                            const std::filesystem::path& devRoot = "/dev");

// One device as `ports` prints it: its path, then what it is, then its stable names indented.
std::string FormatSerialDevice(const SerialDevice& device);

}  // namespace cli
