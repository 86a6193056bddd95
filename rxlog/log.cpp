// The received-data log: lines gathered in memory during a poll, appended with one write at close.
#include "rxlog/log.h"

namespace rxlog {

std::string ByteLine(std::string_view hex2) {
  std::string line(hex2);
  if (line.size() < 2) {
    line.insert(0, 2 - line.size(), ' ');
  }
  return line;
}

Log::~Log() {
  if (IsOpen()) {
    (void)Close();
  }
}

bool Log::Open(const std::filesystem::path& dir) {
  if (IsOpen()) {
    (void)Close();
  }
  return file_.Open(dir / kFileName);
}

bool Log::IsOpen() const {
  return file_.IsOpen();
}

bool Log::Close() {
  if (!IsOpen()) {
    return true;
  }
  // One append for the whole poll, so another copy's lines never come between this poll's.
  const bool ok = pending_.empty() || file_.Append(pending_);
  pending_.clear();
  return file_.Close() && ok;
}

void Log::WriteSeparator() {
  AddLine("--");
}

void Log::WriteByteLine(std::string_view hex2) {
  // Padded in place rather than through ByteLine: a poll writes a line for every byte it delivers.
  if (!IsOpen()) {
    return;
  }
  if (hex2.size() < 2) {
    pending_.append(2 - hex2.size(), ' ');
  }
  pending_ += hex2;
  pending_ += kLineEnd;
}

void Log::AddLine(std::string_view line) {
  if (!IsOpen()) {
    return;
  }
  pending_ += line;
  pending_ += kLineEnd;
}

}  // namespace rxlog
