// The main window's transmitter: the network and preamble fields, the transmit buffer, and
// "Передать", which builds the frame and writes it to the port.
#include <chrono>
#include <span>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "app/Unit1.h"
#include "link/frame.h"
#include "link/parameters.h"
#include "link/transmit_buffer.h"
#include "link/wire_layout.h"
#include "text/convert.h"

namespace {

// An identifier field, padded with zeros and written back as it goes on the wire. A part that
// holds no hexadecimal number would give no defined byte: the transmission is refused instead.
std::uint16_t SentIdentifier(ui::Edit& field) {
  field.SetText(protocol::PadIdentifier(field.Text()));
  if (auto id = protocol::IdentifierFromParts(field.Text())) {
    return *id;
  }
  throw std::runtime_error("'" + field.Text() + "' is not a valid hexadecimal identifier");
}

// Refuses a transmit buffer that one frame cannot carry.
std::string TooLongForAFrame(std::size_t lines, int most) {
  return "Строк в буфере TX: " + std::to_string(lines) + ", а в один кадр входит не более " +
         std::to_string(most) + ". Кадр не передан.";
}

// Each byte's text from a table, as lines for one append to a hidden list.
std::vector<std::string_view> ByteLines(std::span<const std::uint8_t> bytes,
                                        std::string_view (*text)(std::uint8_t)) {
  std::vector<std::string_view> lines;
  lines.reserve(bytes.size());
  for (const std::uint8_t b : bytes) {
    lines.push_back(text(b));
  }
  return lines;
}

}  // namespace

void TForm1::Edit2Exit() {
  std::string text = Edit2.Text();
  protocol::ApplyNetworkIdText(text, State.CrcSeed);
  Edit2.SetText(text);
}

void TForm1::Edit14Change() {
  protocol::ApplyPreambleCode(Edit14.Text(), State.PreambleHigh, State.PreambleLow);
}

void TForm1::Memo1Exit() {
  protocol::NormaliseBuffer(Memo1.Lines());
}

void TForm1::Button1Click() {
  if (CheckBox6.Checked()) {
    Button2Click();
  }
  Memo3.Clear();
  Memo4.Clear();
  protocol::CleanBuffer(Memo1.Lines());

  // Everything that can fail is settled before the first byte goes out, so a refused
  // transmission writes nothing.
  const std::int32_t preambleLength = text::StrToInt(Edit5.Text());
  const std::uint16_t receiver = SentIdentifier(Edit4);
  const std::uint16_t sender = SentIdentifier(Edit3);
  // The header carries the retransmitters last hop first; the route lists them first hop first.
  std::vector<std::uint16_t> route;
  for (ui::Edit* field : {&Edit11, &Edit10, &Edit9, &Edit8, &Edit7}) {
    if (!field->Text().empty()) {
      route.insert(route.begin(), SentIdentifier(*field));
    }
  }
  std::vector<std::uint8_t> payload;
  const auto& lines = std::as_const(Memo1).Lines();
  payload.reserve(static_cast<std::size_t>(lines.Count()));
  for (int i = 0; i < lines.Count(); ++i) {
    const auto byte = protocol::LineByte(lines.Get(i));
    if (!byte) {
      throw std::runtime_error("'" + lines.Get(i) + "' is not a valid hexadecimal byte");
    }
    payload.push_back(*byte);
  }

  // A frame carries no more block stream than a receiver takes, this window's own included: a
  // longer one would be dropped at the far end with nothing said here.
  const int mostPayload = protocol::MaxPayload(static_cast<int>(route.size()));
  if (payload.size() > static_cast<std::size_t>(mostPayload)) {
    App().MessageDialog(TooLongForAFrame(payload.size(), mostPayload));
    return;
  }

  // The hidden lists take a line a byte, from a table of every byte's text, each in one append.
  const auto packet = protocol::BuildPacket(receiver, sender, route, payload);
  Memo4.AddAll(ByteLines(packet, text::ByteHex));
  const auto blocks = protocol::BuildBlockStream(packet, static_cast<std::uint32_t>(State.CrcSeed));
  Memo3.AddAll(ByteLines(blocks, text::ByteDecimal));
  const protocol::Preamble preamble{
      .high = State.PreambleHigh, .low = State.PreambleLow, .pairs = preambleLength};
  // Each write is bounded, but a peer that takes nothing would hold the window for the sum of
  // every slice's bound, minutes for a long buffer. The frame as a whole gets the time one write
  // of all its bytes would; once that is spent, what is left of it (the end mark too) stays
  // unwritten, and the peer sees a frame that never ends.
  const auto deadline =
      std::chrono::steady_clock::now() +
      port::WriteBound(State.PortDcb, protocol::WrittenLength(preamble, blocks.size()));
  // A write the port did not take whole (its own bound ran out, or the port failed) ends the
  // frame there too: the next slice after a hole, and above all the end mark, would hand the
  // peer a frame that looks whole but is not. Without its end mark the peer drops it.
  bool cut = false;
  protocol::WriteFrame(State.TxChunk, preamble, blocks,
                       [this, deadline, &cut](std::span<const std::uint8_t> bytes) {
                         if (cut || std::chrono::steady_clock::now() > deadline) {
                           cut = true;
                           return;
                         }
                         // As on the line itself, a failed or timed-out write is not reported.
                         std::size_t put = 0;
                         (void)serial_.Write(State.PortHandle, bytes, put);
                         cut = put < bytes.size();
                       });
}
