// The COM port list on Windows, read from the system's real device map and SetupAPI: this test
// adds ports to both, as a port driver and a device's installation do, and takes them away after.
// Runs under Wine in the Windows build.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <setupapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tools/serial_ports.h"

namespace {

constexpr GUID kPortsClass = {
    0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
constexpr wchar_t kDeviceMap[] = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";

// A value in the device map for as long as the object lives, as a port's driver writes it while
// the port is there.
class MappedPort {
 public:
  MappedPort(std::wstring device, const std::wstring& name) : device_(std::move(device)) {
    HKEY key = nullptr;
    ok_ =
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, kDeviceMap, 0, nullptr, REG_OPTION_VOLATILE,
                        KEY_SET_VALUE, nullptr, &key, nullptr) == ERROR_SUCCESS &&
        RegSetValueExW(key, device_.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                       static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    if (key != nullptr) {
      RegCloseKey(key);
    }
  }
  ~MappedPort() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDeviceMap, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
      RegDeleteValueW(key, device_.c_str());
      RegCloseKey(key);
    }
  }
  MappedPort(const MappedPort&) = delete;
  MappedPort& operator=(const MappedPort&) = delete;
  bool Ok() const { return ok_; }

 private:
  std::wstring device_;
  bool ok_ = false;
};

// A device of the Ports class, registered for as long as the object lives, with the port name,
// friendly name and hardware identifier an installation gives it.
class InstalledPort {
 public:
  InstalledPort(const std::wstring& portName, const std::wstring& friendlyName,
                const std::wstring& hardwareId)
      : set_(SetupDiCreateDeviceInfoList(&kPortsClass, nullptr)) {
    info_.cbSize = sizeof(info_);
    if (set_ == INVALID_HANDLE_VALUE ||
        SetupDiCreateDeviceInfoW(set_, L"TolvanerTestPort", &kPortsClass, nullptr, nullptr,
                                 DICD_GENERATE_ID, &info_) == 0 ||
        SetupDiRegisterDeviceInfo(set_, &info_, 0, nullptr, nullptr, nullptr) == 0) {
      return;
    }
    registered_ = true;
    // Multi-string: the identifier and an empty one to end the list.
    const std::wstring ids = hardwareId + L'\0' + L'\0';
    HKEY key =
        SetupDiCreateDevRegKeyW(set_, &info_, DICS_FLAG_GLOBAL, 0, DIREG_DEV, nullptr, nullptr);
    ok_ =
        key != INVALID_HANDLE_VALUE &&
        RegSetValueExW(key, L"PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>(portName.c_str()),
                       static_cast<DWORD>((portName.size() + 1) * sizeof(wchar_t))) ==
            ERROR_SUCCESS &&
        (friendlyName.empty() ||
         SetupDiSetDeviceRegistryPropertyW(
             set_, &info_, SPDRP_FRIENDLYNAME, reinterpret_cast<const BYTE*>(friendlyName.c_str()),
             static_cast<DWORD>((friendlyName.size() + 1) * sizeof(wchar_t))) != 0) &&
        SetupDiSetDeviceRegistryPropertyW(set_, &info_, SPDRP_HARDWAREID,
                                          reinterpret_cast<const BYTE*>(ids.data()),
                                          static_cast<DWORD>(ids.size() * sizeof(wchar_t))) != 0;
    if (key != INVALID_HANDLE_VALUE) {
      RegCloseKey(key);
    }
  }
  ~InstalledPort() {
    if (registered_) {
      SetupDiRemoveDevice(set_, &info_);
    }
    if (set_ != INVALID_HANDLE_VALUE) {
      SetupDiDestroyDeviceInfoList(set_);
    }
  }
  InstalledPort(const InstalledPort&) = delete;
  InstalledPort& operator=(const InstalledPort&) = delete;
  bool Ok() const { return ok_; }

 private:
  HDEVINFO set_;
  SP_DEVINFO_DATA info_{};
  bool registered_ = false;
  bool ok_ = false;
};

// The listed port of that name; an empty device if there is none.
cli::SerialDevice Listed(const std::vector<cli::SerialDevice>& all, const std::string& path) {
  const auto found = std::find_if(all.begin(), all.end(),
                                  [&path](const cli::SerialDevice& d) { return d.path == path; });
  return found == all.end() ? cli::SerialDevice{} : *found;
}

// Numbers no real machine under Wine gives a port, so what the system has meanwhile stays apart.
TEST(WindowsPortList, TheDeviceMapAndSetupApiMeetInOneListInNumberOrder) {
  MappedPort tenth(L"\\Device\\TolvanerTest10", L"COM210");
  MappedPort second(L"\\Device\\TolvanerTest2", L"COM202");
  InstalledPort secondInstalled(L"COM202", L"Последовательный порт (COM202)", L"ACPI\\PNP0501");
  InstalledPort usbOnly(L"COM203", L"USB Serial Port (COM203)",
                        L"FTDIBUS\\VID_0403+PID_6001+A10KQ3JZA\\0000");
  InstalledPort printer(L"LPT9", L"Printer Port (LPT9)", L"ACPI\\PNP0400");
  InstalledPort unnamed(L"com204", L"", L"ROOT\\TOLVANERTEST");
  ASSERT_TRUE(tenth.Ok() && second.Ok()) << "the device map cannot be written here";
  ASSERT_TRUE(secondInstalled.Ok() && usbOnly.Ok() && printer.Ok() && unnamed.Ok())
      << "SetupAPI cannot register a device here";

  const auto all = cli::FindSerialDevices();
  struct Row {
    const char* shows;
    cli::SerialDevice expected;
  };
  const Row rows[] = {
      {"a mapped port SetupAPI names: the friendly name in UTF-8, the system's device",
       {.path = "COM202",
        .driver = "\\Device\\TolvanerTest2",
        .product = "Последовательный порт (COM202)"}},
      {"a port SetupAPI alone knows, its USB identifiers read from a vendor bus's identifier",
       {.path = "COM203", .usbId = "0403:6001", .product = "USB Serial Port (COM203)"}},
      {"a name written in lower case, with no friendly name: listed as it is written",
       {.path = "com204", .product = "serial port"}},
      {"a mapped port SetupAPI does not know: called what it is",
       {.path = "COM210", .driver = "\\Device\\TolvanerTest10", .product = "serial port"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.shows);
    EXPECT_EQ(Listed(all, row.expected.path), row.expected);
  }
  EXPECT_EQ(Listed(all, "LPT9").path, "") << "a printer port listed among the serial ports";
  std::vector<std::string> ours;
  for (const auto& device : all) {
    if (device.path.find("COM2") == 0 || device.path.find("com2") == 0) {
      ours.push_back(device.path);
    }
  }
  EXPECT_EQ(ours, (std::vector<std::string>{"COM202", "COM203", "com204", "COM210"}))
      << "out of number order, or a port listed twice";
  const auto line = cli::FormatSerialDevice(Listed(all, "COM203"));
  EXPECT_EQ(line, "COM203          USB 0403:6001 USB Serial Port (COM203)\n");
}

}  // namespace
