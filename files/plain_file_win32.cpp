// The two files' system calls on Windows: flushed before a replace, appends that share the file
// with other copies.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <system_error>

#include "files/plain_file.h"
#include "files/temp_name.h"

namespace files {

namespace {

bool WriteAll(HANDLE file, std::string_view contents) {
  while (!contents.empty()) {
    DWORD written = 0;
    if (::WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written,
                    nullptr) == 0 ||
        written == 0) {
      return false;
    }
    contents.remove_prefix(written);
  }
  return true;
}

HANDLE HandleOf(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

std::optional<std::string> ReadPlainFile(const std::filesystem::path& path) {
  // A C stream, because a file stream reports some read errors (a directory's) by throwing.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    return std::nullopt;
  }
  std::FILE* file = ::_wfopen(path.c_str(), L"rb");
  if (file == nullptr) {
    return std::nullopt;
  }
  std::string contents;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    contents.append(buffer, n);
  }
  std::fclose(file);
  return contents;
}

bool MayWriteThrough(const std::filesystem::path& path) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return ::GetLastError() == ERROR_FILE_NOT_FOUND;  // a save creates it
  }
  const bool plain = ::GetFileType(file) == FILE_TYPE_DISK;
  ::CloseHandle(file);
  return plain;
}

bool RewriteContents(const std::filesystem::path& path, std::string_view contents) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  bool ok = WriteAll(file, contents) && ::SetEndOfFile(file) != 0 && ::FlushFileBuffers(file) != 0;
  return ::CloseHandle(file) != 0 && ok;
}

bool ReplaceContents(const std::filesystem::path& path, std::string_view contents) {
  for (int attempt = 0; attempt < detail::kTempAttempts; ++attempt) {
    const std::filesystem::path temp =
        detail::TempPath(path, static_cast<unsigned>(::GetCurrentProcessId()));
    HANDLE file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (::GetLastError() == ERROR_FILE_EXISTS) {
        continue;
      }
      return RewriteContents(path, contents);
    }
    bool ok = WriteAll(file, contents) && ::FlushFileBuffers(file) != 0;
    ok = ::CloseHandle(file) != 0 && ok;
    // Replacing a read-only file fails here, which keeps a file the user protected.
    ok = ok && ::MoveFileExW(temp.c_str(), path.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!ok) {
      ::DeleteFileW(temp.c_str());
    }
    return ok;
  }
  return false;
}

AppendFile::~AppendFile() {
  (void)Close();
}

bool AppendFile::Open(const std::filesystem::path& path) {
  (void)Close();
  // Append-only access makes each write land at the end of the file as a whole, as O_APPEND
  // does; sharing everything lets other copies and other programs use the file meanwhile.
  HANDLE file = ::CreateFileW(path.c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
  return true;
}

bool AppendFile::Append(std::string_view bytes) {
  return IsOpen() && WriteAll(HandleOf(handle_), bytes);
}

bool AppendFile::Close() {
  if (!IsOpen()) {
    return true;
  }
  HANDLE file = HandleOf(handle_);
  handle_ = kClosed;
  return ::CloseHandle(file) != 0;
}

}  // namespace files
