// Conversions between the link parameters' texts and their values.
#include "link/parameters.h"

#include "text/characters.h"
#include "text/convert.h"

namespace protocol {

std::optional<std::uint16_t> ParseIdentifier(std::string_view text) {
  if (auto value = text::ScanHex(text::CharacterPrefix(text, 4))) {
    return static_cast<std::uint16_t>(*value & 0xFFFFu);
  }
  return std::nullopt;
}

void ApplyNetworkIdText(std::string& fieldText, std::int32_t& crcSeed) {
  const std::uint16_t id = ParseIdentifier(fieldText).value_or(NetworkIdOf(crcSeed));
  fieldText = text::FormatHex4(id);
  crcSeed = CrcSeedOf(id);
}

void ApplyPreambleCode(std::string_view text, std::uint8_t& high, std::uint8_t& low) {
  // The parts are cut at characters, not bytes: a Cyrillic letter is one position, and like any
  // character that is not a digit it ends the number (a part that starts with one has none).
  const std::string_view first = text::CharacterPrefix(text, 2);
  const std::string_view second = text::CharacterPrefix(text.substr(first.size()), 2);
  if (auto value = text::ScanHex(first)) {
    high = static_cast<std::uint8_t>(*value & 0xFFu);
  }
  if (auto value = text::ScanHex(second)) {
    low = static_cast<std::uint8_t>(*value & 0xFFu);
  }
}

std::string PadIdentifier(std::string_view text) {
  std::string padded(text);
  const std::size_t characters = text::CharacterCount(text);
  if (characters < 4) {
    padded.insert(0, 4 - characters, '0');
  }
  return padded;
}

}  // namespace protocol
