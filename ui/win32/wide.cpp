// UTF-8 and UTF-16 through the system's own converters.
#include "ui/win32/wide.h"

#include <windows.h>

namespace ui::win32 {

std::wstring Widen(std::string_view utf8) {
  // An empty input returns early, since the converters do not accept a zero length.
  if (utf8.empty()) {
    return {};
  }
  const int size = static_cast<int>(utf8.size());
  // The first call, with no buffer, measures the output; the second fills a string of exactly that
  // size.
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), n);
  return out;
}

std::string Narrow(std::wstring_view utf16) {
  if (utf16.empty()) {
    return {};
  }
  const int size = static_cast<int>(utf16.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring WidenLines(std::string_view utf8) {
  std::string crlf;
  // Reserves an eighth more than the input for added CRs.
  crlf.reserve(utf8.size() + utf8.size() / 8);
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    // CR, LF and CR LF each become one CR LF, so "a\rb\nc\r\nd" gives "a\r\nb\r\nc\r\nd".
    if (c == '\r') {
      crlf += "\r\n";
      if (i + 1 < utf8.size() && utf8[i + 1] == '\n') {
        ++i;
      }
    } else if (c == '\n') {
      crlf += "\r\n";
    } else {
      crlf += c;
    }
  }
  return Widen(crlf);
}

}  // namespace ui::win32
