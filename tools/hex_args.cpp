// Command-line arguments are checked strictly: a test tool must not guess what was meant.
#include "tools/hex_args.h"

#include <cctype>

#include "text/convert.h"
#include "tools/commands.h"

namespace cli {

namespace {

// Empty text passes, so each caller must reject it first. The cast to unsigned char keeps
// std::isxdigit defined for bytes above 0x7F.
bool AllHex(std::string_view text) {
  for (char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::uint16_t IdentifierArg(std::string_view option, std::string_view text) {
  // At most four digits always fit 16 bits, so the value cannot wrap: "FFFF" gives 0xFFFF, while
  // "10000" is refused here.
  if (text.empty() || text.size() > 4 || !AllHex(text)) {
    throw UsageError(std::string(option) + ": '" + std::string(text) +
                     "' is not an identifier of 1 to 4 hexadecimal digits");
  }
  return static_cast<std::uint16_t>(*text::ScanHex(text));
}

std::uint8_t ByteArg(std::string_view text) {
  // Two digits at most keep the value within a byte, so "7f" gives 127 and "100" is refused.
  if (text.empty() || text.size() > 2 || !AllHex(text)) {
    throw UsageError("'" + std::string(text) + "' is not a byte of 1 or 2 hexadecimal digits");
  }
  return static_cast<std::uint8_t>(*text::ScanHex(text));
}

// Each argument is one byte, and each "-" reads whitespace-separated words from `in` until
// extraction fails. With args 01 - FF and input "a b", the payload is 01 0A 0B FF.
std::vector<std::uint8_t> PayloadArgs(const std::vector<std::string>& args, std::istream& in) {
  std::vector<std::uint8_t> bytes;
  for (const auto& arg : args) {
    if (arg == "-") {
      std::string word;
      while (in >> word) {
        bytes.push_back(ByteArg(word));
      }
    } else {
      bytes.push_back(ByteArg(arg));
    }
  }
  return bytes;
}

std::int32_t NumberArg(std::string_view option, std::string_view text, std::int32_t least,
                       std::int32_t most) {
  const auto value = text::TryStrToInt(text);
  // An empty result means the text was no integer. It shares one message with a number outside
  // least..most.
  if (!value || *value < least || *value > most) {
    // The range whole, its top included: "at least 1" would misname a number too large to take.
    throw UsageError(std::string(option) + ": '" + std::string(text) + "' is not a number from " +
                     std::to_string(least) + " to " + std::to_string(most));
  }
  return *value;
}

}  // namespace cli
