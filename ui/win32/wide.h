// The one place where the model's UTF-8 texts become the window system's UTF-16 and back, so the
// Russian texts show right whatever the system's code page.
#pragma once

#include <string>
#include <string_view>

namespace ui::win32 {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

// A text with every line break as CR LF, as a multi-line edit control wants it.
std::wstring WidenLines(std::string_view utf8);

}  // namespace ui::win32
