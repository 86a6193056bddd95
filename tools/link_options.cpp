// Reading the link options: identifiers, route and preamble, each checked strictly.
#include "tools/link_options.h"

#include "link/parameters.h"
#include "tools/commands.h"
#include "tools/hex_args.h"

namespace cli {

void AddPreambleOptions(CLI::App& cmd, PreambleOptions& options) {
  cmd.add_option("--preamble-length", options.length, "preamble pairs (default 0)");
  cmd.add_option("--preamble-code", options.code, "preamble code, hex (default B24D)");
}

void AddLinkOptions(CLI::App& cmd, LinkOptions& options) {
  cmd.add_option("--netid", options.netid, "network identifier, hex (default 0000)");
  cmd.add_option("--from", options.from, "sender identifier, hex (default 0001)");
  cmd.add_option("--to", options.to, "receiver identifier, hex (default 0002)");
  // Each --via occurrence takes exactly one value, and all occurrences are kept in order, so --via
  // 0003 --via 0004 gives a two-hop route. A word after a value is not swallowed as a second hop.
  cmd.add_option("--via", options.via, "retransmitter, hex, in route order; repeatable")
      ->take_all()
      ->expected(1)
      ->allow_extra_args(false);
  AddPreambleOptions(cmd, options.preamble);
}

protocol::Preamble ParsePreamble(const PreambleOptions& options) {
  protocol::Preamble preamble{
      .pairs = NumberArg("--preamble-length", options.length, 0, protocol::kMaxPreamblePairs)};
  IdentifierArg("--preamble-code", options.code);  // checks the form; the field rules apply
  protocol::ApplyPreambleCode(options.code, preamble.high, preamble.low);
  return preamble;
}

// Options are checked in the order netid, from, to, the number of --via values, each --via value,
// then the preamble. The first failure in that order is the one the error names.
Link ParseLink(const LinkOptions& options) {
  Link link;
  link.crcSeed = protocol::CrcSeedOf(IdentifierArg("--netid", options.netid));
  link.from = IdentifierArg("--from", options.from);
  link.to = IdentifierArg("--to", options.to);
  // The count comes before any hop's form, so too many hops is reported even when one of them is
  // also malformed.
  if (options.via.size() > protocol::kMaxRetransmitters) {
    throw UsageError("--via: at most 5 retransmitters");
  }
  for (const auto& hop : options.via) {
    link.route.push_back(IdentifierArg("--via", hop));
  }
  link.preamble = ParsePreamble(options.preamble);
  return link;
}

std::vector<std::uint8_t> BlockStreamOf(const Link& link, std::span<const std::uint8_t> payload) {
  // The window refuses such a payload too: a receiver drops a frame that carries it.
  const int most = protocol::MaxPayload(static_cast<int>(link.route.size()));
  // The limit depends on the number of retransmitters, so one payload may pass with a direct link
  // and fail once --via hops are added.
  if (payload.size() > static_cast<std::size_t>(most)) {
    throw UsageError("payload: " + std::to_string(payload.size()) +
                     " bytes, more than one frame carries (" + std::to_string(most) + " with " +
                     std::to_string(link.route.size()) + " retransmitters)");
  }
  const auto packet = protocol::BuildPacket(link.to, link.from, link.route, payload);
  // The seed is kept as int32 but handed over as its unsigned 32-bit form, so the default 0xFFFF
  // arrives unchanged.
  return protocol::BuildBlockStream(packet, static_cast<std::uint32_t>(link.crcSeed));
}

}  // namespace cli
