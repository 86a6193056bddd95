// Reading the system's device map and SetupAPI for the COM ports, the way Device Manager lists
// them, and writing to a console in wide characters.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <setupapi.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/serial_ports.h"

namespace cli {

namespace {

// Serial ports as SetupAPI knows them: the device interface a COM port's driver registers, and
// the Ports (COM and LPT) setup class. Spelt out here: mingw-w64's headers that define them do
// not build on their own.
constexpr GUID kComPortInterface = {
    0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};
constexpr GUID kPortsClass = {
    0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

std::string Narrow(std::wstring_view wide) {
  if (wide.empty()) {
    return {};
  }
  const int size = static_cast<int>(wide.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring Widen(std::string_view utf8) {
  if (utf8.empty()) {
    return {};
  }
  const int size = static_cast<int>(utf8.size());
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(std::max(n, 0)), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), n);
  return out;
}

// A registry string as stored: its length in bytes may or may not count a terminator, or stop
// short of one.
std::wstring RegistryText(const std::vector<wchar_t>& data, DWORD bytes) {
  std::wstring text(data.data(), std::min<std::size_t>(bytes / sizeof(wchar_t), data.size()));
  text.resize(std::wcslen(text.c_str()));
  return text;
}

// The name a port is known by, for matching the device map against SetupAPI: COM names are
// matched without regard to case, as the system opens them.
std::wstring Key(std::wstring name) {
  for (auto& c : name) {
    c = static_cast<wchar_t>(std::towupper(c));
  }
  return name;
}

// HKLM\HARDWARE\DEVICEMAP\SERIALCOMM: one value per port there is now, its name the system's
// device (\Device\Serial0) and its data the port's name (COM1).
void ReadDeviceMap(std::map<std::wstring, SerialDevice>& ports) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE,
                    &key) != ERROR_SUCCESS) {
    return;  // no key: no ports
  }
  DWORD longestName = 0;
  DWORD longestData = 0;
  if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       &longestName, &longestData, nullptr, nullptr) == ERROR_SUCCESS) {
    std::vector<wchar_t> name(longestName + 1);
    std::vector<wchar_t> data(longestData / sizeof(wchar_t) + 1);
    for (DWORD i = 0;; ++i) {
      DWORD nameLength = static_cast<DWORD>(name.size());
      DWORD bytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
      DWORD type = 0;
      const LONG got = RegEnumValueW(key, i, name.data(), &nameLength, nullptr, &type,
                                     reinterpret_cast<BYTE*>(data.data()), &bytes);
      if (got == ERROR_NO_MORE_ITEMS) {
        break;
      }
      if (got != ERROR_SUCCESS || type != REG_SZ) {
        continue;  // grown since it was measured, or not a name: leave it out
      }
      const std::wstring port = RegistryText(data, bytes);
      if (port.empty()) {
        continue;
      }
      auto& device = ports[Key(port)];
      device.path = Narrow(port);
      device.driver = Narrow(std::wstring_view(name.data(), nameLength));
    }
  }
  RegCloseKey(key);
}

// A device's text property (a friendly name, a description), or nothing.
std::optional<std::wstring> TextProperty(HDEVINFO set, SP_DEVINFO_DATA& info, DWORD property) {
  DWORD type = 0;
  DWORD bytes = 0;
  SetupDiGetDeviceRegistryPropertyW(set, &info, property, &type, nullptr, 0, &bytes);
  if (bytes == 0) {
    return std::nullopt;
  }
  std::vector<wchar_t> data(bytes / sizeof(wchar_t) + 1, L'\0');
  if (SetupDiGetDeviceRegistryPropertyW(set, &info, property, &type,
                                        reinterpret_cast<BYTE*>(data.data()), bytes, &bytes) == 0 ||
      (type != REG_SZ && type != REG_MULTI_SZ)) {
    return std::nullopt;
  }
  // A list's first entry, a text's whole.
  std::wstring text = RegistryText(data, bytes);
  return text.empty() ? std::nullopt : std::optional(text);
}

// "0403:6001" from a hardware identifier such as USB\VID_0403&PID_6001&REV_0600 or
// FTDIBUS\VID_0403+PID_6001+A10K; empty for any other.
std::string UsbIdOf(const std::wstring& hardwareId) {
  const auto hex4 = [&hardwareId](std::wstring_view tag) -> std::string {
    const std::wstring upper = Key(hardwareId);
    const auto at = upper.find(tag);
    if (at == std::wstring::npos || at + tag.size() + 4 > upper.size()) {
      return {};
    }
    std::string digits;
    for (std::size_t i = at + tag.size(); i < at + tag.size() + 4; ++i) {
      if (!std::iswxdigit(upper[i])) {
        return {};
      }
      digits += static_cast<char>(std::towlower(upper[i]));
    }
    return digits;
  };
  const std::string vendor = hex4(L"VID_");
  const std::string product = hex4(L"PID_");
  return vendor.empty() || product.empty() ? std::string() : vendor + ":" + product;
}

// The COM port name a device was given (its PortName), or nothing for a device that is no COM
// port (an LPT port of the Ports class, say).
std::optional<std::wstring> PortNameOf(HDEVINFO set, SP_DEVINFO_DATA& info) {
  HKEY key = SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
  if (key == INVALID_HANDLE_VALUE) {
    return std::nullopt;
  }
  std::vector<wchar_t> data(256, L'\0');
  DWORD bytes = static_cast<DWORD>((data.size() - 1) * sizeof(wchar_t));
  DWORD type = 0;
  const LONG got = RegQueryValueExW(key, L"PortName", nullptr, &type,
                                    reinterpret_cast<BYTE*>(data.data()), &bytes);
  RegCloseKey(key);
  if (got != ERROR_SUCCESS || type != REG_SZ) {
    return std::nullopt;
  }
  const std::wstring name = RegistryText(data, bytes);
  if (Key(name).rfind(L"COM", 0) != 0) {
    return std::nullopt;
  }
  return name;
}

// The present devices of one SetupAPI set: each COM port's friendly name and USB identifiers.
void ReadSetupApi(const GUID& guid, DWORD flags, std::map<std::wstring, SerialDevice>& ports) {
  HDEVINFO set = SetupDiGetClassDevsW(&guid, nullptr, nullptr, flags | DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) {
    return;
  }
  SP_DEVINFO_DATA info{};
  info.cbSize = sizeof(info);
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &info) != 0; ++i) {
    const auto name = PortNameOf(set, info);
    if (!name) {
      continue;
    }
    auto& device = ports[Key(*name)];
    if (device.path.empty()) {
      device.path = Narrow(*name);
    }
    if (device.product.empty()) {
      auto friendly = TextProperty(set, info, SPDRP_FRIENDLYNAME);
      if (!friendly) {
        friendly = TextProperty(set, info, SPDRP_DEVICEDESC);
      }
      device.product = friendly ? Narrow(*friendly) : std::string();
    }
    if (device.usbId.empty()) {
      if (const auto hardwareId = TextProperty(set, info, SPDRP_HARDWAREID)) {
        device.usbId = UsbIdOf(*hardwareId);
      }
    }
  }
  SetupDiDestroyDeviceInfoList(set);
}

}  // namespace

std::vector<SerialDevice> FindSerialDevices(const std::filesystem::path&,
                                            const std::filesystem::path&) {
  std::map<std::wstring, SerialDevice> ports;
  ReadDeviceMap(ports);
  ReadSetupApi(kComPortInterface, DIGCF_DEVICEINTERFACE, ports);
  ReadSetupApi(kPortsClass, 0, ports);
  std::vector<SerialDevice> found;
  for (auto& [key, device] : ports) {
    if (device.product.empty()) {
      device.product = "serial port";
    }
    found.push_back(std::move(device));
  }
  std::sort(found.begin(), found.end(), [](const SerialDevice& a, const SerialDevice& b) {
    return NaturalLess(a.path, b.path);
  });
  return found;
}

void WriteOutput(std::string_view text) {
  std::fflush(stdout);
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (out != nullptr && out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode) != 0) {
    const std::wstring wide = Widen(text);
    for (std::size_t at = 0; at < wide.size();) {
      DWORD written = 0;
      const auto part = static_cast<DWORD>(std::min<std::size_t>(wide.size() - at, 8192));
      if (WriteConsoleW(out, wide.data() + at, part, &written, nullptr) == 0 || written == 0) {
        break;
      }
      at += written;
    }
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace cli
