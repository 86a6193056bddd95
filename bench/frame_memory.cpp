// Heap taken by the largest frame the link carries (65,536 bytes of block stream, 58,248 payload
// bytes): in the receiver alone with the window's three lists, and in the real window, looped back
// through a pseudo-terminal, for the click that sends it and the poll that receives it. Counts
// every allocation of the process with a replaced operator new, so the figures are exact bytes
// asked for (rounded to what malloc hands out), not resident pages.
//
//   bench_frame_memory
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "link/frame.h"
#include "link/receiver.h"
#include "tests/app/program.h"
#include "text/convert.h"

namespace {

std::atomic<long long> live{0};
std::atomic<long long> peak{0};

void* Take(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  const long long now = live += static_cast<long long>(malloc_usable_size(p));
  long long seen = peak.load();
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
  return p;
}

void Give(void* p) {
  if (p != nullptr) {
    live -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
  }
}

// Starts a measurement: the peak from here on, above what is live now.
long long Mark() {
  const long long now = live.load();
  peak = now;
  return now;
}

double MiB(long long bytes) {
  return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

void Report(const char* what, long long base, int lines) {
  const long long top = peak.load() - base;
  const long long held = live.load() - base;
  std::printf("%-52s peak %7.2f MiB (%5.1f B a block-stream line), held after %6.2f MiB\n", what,
              MiB(top), static_cast<double>(top) / lines, MiB(held));
}

std::vector<std::uint8_t> Payload(int count) {
  std::vector<std::uint8_t> payload(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < payload.size(); ++i) {
    payload[i] = static_cast<std::uint8_t>(i * 13);
  }
  return payload;
}

// The receiver's own lists, as the window holds them, and a receive buffer the payload goes to.
class Sink : public protocol::ReceiverEvents {
 public:
  void FrameStarted() override {}
  void FrameLengthChanged(int) override {}
  void FrameEnded(protocol::FrameEnd) override {}
  void LightLamp(protocol::Lamp, bool) override {}
  void ShowIdentifiers(std::uint16_t, std::uint16_t) override {}
  void ClearIdentifiers() override {}
  void Deliver(const std::string& line) override { buffer.Add(line); }
  void PacketChecked(const protocol::PacketReport&) override {}
  text::LineList buffer;
};

void ReceiverAlone(const std::vector<std::uint8_t>& frame) {
  protocol::ReceiverRegisters registers;
  text::LineList blockStream;
  text::LineList payload;
  Sink sink;
  protocol::Receiver receiver(registers, blockStream, payload, sink);
  const long long base = Mark();
  for (std::uint8_t b : frame) {
    receiver.Step(b, {});
  }
  Report("receiver alone: one frame, payload delivered", base, protocol::kMaxBlockStreamLines);
  if (sink.buffer.Count() != protocol::MaxPayload(0)) {
    std::printf("  (delivered %d lines, not the whole payload)\n", sink.buffer.Count());
  }
}

void Window(const std::vector<std::uint8_t>& payload, const std::vector<std::uint8_t>& frame) {
  using namespace std::chrono_literals;
  fixtures::Station s("TIMEOUT=0\n");
  std::string lines;
  for (std::uint8_t b : payload) {
    lines += text::FormatHex2(b) + "\n";
  }
  s.f.Memo1.UserType(lines);
  lines.clear();
  lines.shrink_to_fit();

  std::vector<std::uint8_t> wire;
  long long base = Mark();
  std::thread peer([&] { wire = s.far.Collect(frame.size(), 60s); });
  s.f.Button1.UserClick();
  peer.join();
  Report("window: the click that sends it (and the peer's copy)", base,
         protocol::kMaxBlockStreamLines);
  if (wire != frame) {
    std::printf("  (the line carried %zu bytes, not the frame)\n", wire.size());
    return;
  }

  s.p.Arrive(s.far, wire);
  base = Mark();
  s.p.Poll();
  Report("window: the poll that receives and delivers it", base, protocol::kMaxBlockStreamLines);
  std::printf("  lamps %06X %06X %06X, %d lines in the receive buffer\n",
              static_cast<unsigned>(s.f.Shape1.BrushColor()),
              static_cast<unsigned>(s.f.Shape2.BrushColor()),
              static_cast<unsigned>(s.f.Shape3.BrushColor()), s.f.Memo2.Lines().Count());
}

}  // namespace

void* operator new(std::size_t size) {
  return Take(size);
}
void* operator new[](std::size_t size) {
  return Take(size);
}
void operator delete(void* p) noexcept {
  Give(p);
}
void operator delete[](void* p) noexcept {
  Give(p);
}
void operator delete(void* p, std::size_t) noexcept {
  Give(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  Give(p);
}

int main() {
  const auto payload = Payload(protocol::MaxPayload(0));
  const auto stream =
      protocol::BuildBlockStream(protocol::BuildPacket(0x0002, 0x0001, {}, payload), 0xFFFF);
  const auto frame = protocol::BuildFrame({}, stream);
  std::printf("largest frame: %zu payload bytes, %zu block-stream bytes, %zu bytes on the line\n",
              payload.size(), stream.size(), frame.size());
  ReceiverAlone(frame);
  Window(payload, frame);
  return 0;
}
