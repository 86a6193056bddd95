// The serial ports a system has, as `tolvaner-cli ports` lists them: on Linux the ttys the kernel
// lists in sysfs, with the stable names udev gives USB adapters; on Windows the COM ports of the
// system's device map, with the names Device Manager shows. One source per platform.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

struct SerialDevice {
  std::string path;  // what --port takes: /dev/ttyUSB0, COM5
  // Linux: the driver (serial8250, ftdi_sio, cdc_acm); Windows: the system's device behind the
  // name (\Device\Serial0). Empty when unknown.
  std::string driver;
  std::string usbId;  // "0403:6001" for a USB adapter, else empty
  // Linux: the USB device's own name ("FTDI FT232R USB UART"); Windows: the name Device Manager
  // shows ("USB Serial Port (COM3)"). May be empty.
  std::string product;
  std::vector<std::string> byId;  // Linux: the /dev/serial/by-id names that lead to it
  bool operator==(const SerialDevice&) const = default;
};

// Every serial port the system has, in NaturalLess order of their paths.
//
// Linux: every tty in `sysRoot`/class/tty with a device behind it, leaving out the placeholder
// UART ports the 8250 driver makes whether or not a chip is there (their "type" reads 0). Names
// are given under `devRoot`, and by-id names are read from `devRoot`/serial/by-id. The roots are
// parameters so tests can build a tree of their own.
//
// Windows: every COM port in HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, and every one SetupAPI knows as
// present (the Ports class or the COM port interface), with its friendly name and USB
// identifiers where SetupAPI has them; a port with no friendly name is called "serial port".
// The roots are not used. Nothing found, or a registry that cannot be read, is an empty list.
std::vector<SerialDevice> FindSerialDevices(const std::filesystem::path& sysRoot = "/sys",
                                            const std::filesystem::path& devRoot = "/dev");

// Whether `a` comes before `b` as a person counts: runs of digits compare by their value, so COM2
// comes before COM10 and ttyUSB9 before ttyUSB10; letters compare without regard to case, as
// Windows names them; other characters as they stand.
bool NaturalLess(std::string_view a, std::string_view b);

// One device as `ports` prints it: its path, then what it is, then its stable names indented.
std::string FormatSerialDevice(const SerialDevice& device);

// Writes UTF-8 text to standard output. A Windows console gets it as wide characters, whatever
// its code page, so a friendly name in Cyrillic reads right; files and pipes get the UTF-8 bytes.
void WriteOutput(std::string_view text);

}  // namespace cli
