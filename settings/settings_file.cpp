// Reading the settings file the way a 250-byte line reader sees it, and replacing it atomically
// where it really is.
#include "settings/settings_file.h"

#include <system_error>

#include "files/plain_file.h"
#include "text/characters.h"
#include "text/code_page.h"

namespace settings {

namespace {

namespace fs = std::filesystem;

std::string Contents(const Values& values) {
  std::string contents;
  for (const std::string& line : FormatLines(values)) {
    contents += StoredLine(line, kSavedEncoding);
    contents += kLineEnd;
  }
  return contents;
}

// Symbolic links are followed this far before the save gives up on a loop.
constexpr int kMaxLinkHops = 40;

// Where the file really is. Users link one settings file per device into a working directory;
// replacing the link itself would cut it loose from the file it names, so the save goes to the
// link's target (which need not exist yet, as an open would create it).
fs::path Resolved(fs::path path) {
  for (int hops = 0; hops < kMaxLinkHops; ++hops) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(path, error))) {
      return path;
    }
    const fs::path next = fs::read_symlink(path, error);
    if (error) {
      return path;
    }
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return path;
}

}  // namespace

std::string StoredLine(std::string_view line, Encoding encoding) {
  if (encoding == Encoding::Cp1251) {
    // Only a line the loader would read back as it stands is written in the code page.
    if (auto bytes = text::Cp1251FromUtf8(line); bytes && text::Utf8FromStored(*bytes) == line) {
      return *std::move(bytes);
    }
  }
  return std::string(line);
}

std::vector<std::string> SplitLines(std::string_view contents) {
  std::vector<std::string> lines;
  while (!contents.empty()) {
    // One line of the file with its line feed, told apart on its own: a file that a user added
    // a line to in another editor still reads right.
    const std::size_t feed = contents.find('\n');
    const std::size_t length = feed == std::string_view::npos ? contents.size() : feed + 1;
    std::string line = text::Utf8FromStored(contents.substr(0, length));
    contents.remove_prefix(length);
    if (line.ends_with("\r\n")) {
      line.erase(line.size() - 2, 1);  // the CR of CR LF takes no room in a piece
    }
    for (std::string_view rest = line; !rest.empty();) {
      std::string piece(text::CharacterPrefix(rest, kMaxPiece));
      rest.remove_prefix(piece.size());
      // The loader treats a piece as a C string.
      if (const std::size_t nul = piece.find('\0'); nul != std::string::npos) {
        piece.resize(nul);
      }
      while (!piece.empty() && (piece.back() == '\n' || piece.back() == '\r')) {
        piece.pop_back();
      }
      lines.push_back(std::move(piece));
    }
  }
  return lines;
}

std::optional<std::vector<std::string>> ReadLines(const std::filesystem::path& dir) {
  const std::optional<std::string> contents = files::ReadPlainFile(dir / kFileName);
  if (!contents) {
    return std::nullopt;
  }
  return SplitLines(*contents);
}

std::vector<std::string> FormatLines(const Values& values) {
  std::vector<std::string> lines;
  for (const Setting& setting : kSettings) {
    if (setting.text != nullptr) {
      lines.push_back(std::string(setting.key) + values.*setting.text);
    } else if (setting.flag != nullptr) {
      lines.emplace_back(values.*setting.flag ? setting.key : setting.clearKey);
    } else {
      lines.push_back(std::string(setting.key) + std::to_string(values.*setting.number));
    }
  }
  return lines;
}

bool Save(const std::filesystem::path& dir, const Values& values) {
  // The link is opened as the system opens it before the save resolves it by itself, so a link
  // the system refuses to follow is refused here too.
  if (!files::MayWriteThrough(dir / kFileName)) {
    return false;
  }
  const fs::path target = Resolved(dir / kFileName);
  // A file with more than one name is rewritten where it is: a replacement would be a new file
  // under this name alone, and the other names would keep the old text.
  std::error_code error;
  if (fs::is_regular_file(target, error) && fs::hard_link_count(target, error) > 1 && !error) {
    return files::RewriteContents(target, Contents(values));
  }
  return files::ReplaceContents(target, Contents(values));
}

}  // namespace settings
