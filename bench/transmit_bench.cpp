// The cost of one transmission from a full transmit buffer: through "Передать" on a real port,
// the same click on a port that takes its writes without the kernel, and the link builders alone.
// The click's own work is the second case; the first adds the 40 writes to a pseudo-terminal and
// the far end's wake-ups, which the program cannot shed without writing the frame otherwise.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <numeric>
#include <random>
#include <span>
#include <string>
#include <thread>

#include "link/frame.h"
#include "tests/app/program.h"
#include "text/convert.h"

namespace {

constexpr int kLines = 4096;

std::vector<std::uint8_t> Payload() {
  std::mt19937 random(4096);
  std::vector<std::uint8_t> bytes(kLines);
  for (auto& b : bytes) {
    b = static_cast<std::uint8_t>(random());
  }
  return bytes;
}

// The far end of the line reads everything, as a device would, so writes never wait.
class Drain {
 public:
  explicit Drain(fixtures::PtyPair& far)
      : thread_([this, &far] {
          while (!stop_) {
            (void)far.Collect(1 << 20, std::chrono::milliseconds(10));
          }
        }) {}
  ~Drain() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The program with its port open on a pseudo-terminal whose far end reads everything.
struct Station {
  fixtures::PtyPair far;
  fixtures::Program p;
  bool open = [this] {
    p.OpenPort(far.SlavePath());
    return p.backend.boxes.empty();
  }();
  Drain drain{far};
};

void BM_TransmitClick(benchmark::State& state) {
  Station s;
  auto& p = s.p;
  if (!s.open) {
    state.SkipWithError(p.backend.BoxTexts()[0].c_str());
    return;
  }
  std::string lines;
  for (std::uint8_t b : Payload()) {
    lines += text::FormatHex2(b) + "\n";
  }
  p.form1.Memo1.UserType(lines);
  for (auto _ : state) {
    p.serial.writes.clear();
    p.form1.Button1.UserClick();
  }
  const auto& writes = p.serial.writes;
  const std::size_t frameBytes = std::accumulate(writes.begin(), writes.end(), std::size_t{0});
  if (!p.backend.boxes.empty() || p.form1.Memo1.Lines().Count() != kLines) {
    state.SkipWithError("the transmission was refused or changed the buffer");
  }
  state.counters["frame_bytes"] = static_cast<double>(frameBytes);
  state.counters["writes"] = static_cast<double>(writes.size());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frameBytes));
}
BENCHMARK(BM_TransmitClick)->Unit(benchmark::kMicrosecond);

// A port that takes every write whole the moment it is made, as one with room in its queue does,
// without handing the bytes to the kernel; everything else goes to the real port.
class TakingSerial : public fixtures::RecordingSerial {
 public:
  port::Result Write(port::Handle, std::span<const std::uint8_t> bytes, std::size_t& put) override {
    writes.push_back(bytes.size());
    benchmark::DoNotOptimize(bytes.data());
    put = bytes.size();
    return {};
  }
};

// The main window as the program starts it, its port open on a pseudo-terminal that never sees
// a byte of the frame.
struct KernelFreeStation {
  fixtures::PtyPair far;
  fixtures::TempDir dir;
  fixtures::VirtualBackend backend;
  ui::Application app{"/usr/bin/tolvaner", backend};
  TakingSerial serial;
  TForm1 form1{app, serial, dir.Path()};
  bool open = [this] {
    app.Dispatch([this] { form1.FormCreate(); });
    form1.ComboBox1.UserType(far.SlavePath());
    form1.CheckBox4.UserClick();
    return backend.boxes.empty();
  }();
};

// The same click as BM_TransmitClick, the same 40 slices handed to the port, but a port that
// takes them without a system call: what "Передать" itself costs, the writes to a real port and
// the far end's wake-ups (the kernel's share, outside the program's hands) left out. Compare with
// BM_LinkBuilders, the frame builders alone.
void BM_TransmitClickWithoutTheKernel(benchmark::State& state) {
  KernelFreeStation s;
  if (!s.open) {
    state.SkipWithError(s.backend.BoxTexts()[0].c_str());
    return;
  }
  std::string lines;
  for (std::uint8_t b : Payload()) {
    lines += text::FormatHex2(b) + "\n";
  }
  s.form1.Memo1.UserType(lines);
  for (auto _ : state) {
    s.serial.writes.clear();
    s.form1.Button1.UserClick();
  }
  const auto& writes = s.serial.writes;
  const std::size_t frameBytes = std::accumulate(writes.begin(), writes.end(), std::size_t{0});
  if (!s.backend.boxes.empty() || s.form1.Memo1.Lines().Count() != kLines) {
    state.SkipWithError("the transmission was refused or changed the buffer");
  }
  state.counters["frame_bytes"] = static_cast<double>(frameBytes);
  state.counters["writes"] = static_cast<double>(writes.size());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frameBytes));
}
BENCHMARK(BM_TransmitClickWithoutTheKernel)->Unit(benchmark::kMicrosecond);

// A pasted buffer of 16,384 byte lines with a blank line after each: the clean-up before the
// frame deletes every second line, which costs the square of the length if done line by line.
void BM_TransmitClickSpacedBuffer(benchmark::State& state) {
  constexpr int kSpacedLines = 16384;
  Station s;
  auto& p = s.p;
  if (!s.open) {
    state.SkipWithError(p.backend.BoxTexts()[0].c_str());
    return;
  }
  std::string lines;
  for (int i = 0; i < kSpacedLines; ++i) {
    lines += text::FormatHex2(static_cast<std::uint8_t>(i)) + "\n\n";
  }
  for (auto _ : state) {
    state.PauseTiming();
    p.form1.Memo1.UserType(lines);
    p.serial.writes.clear();
    state.ResumeTiming();
    p.form1.Button1.UserClick();
  }
  if (!p.backend.boxes.empty() || p.form1.Memo1.Lines().Count() != kSpacedLines) {
    state.SkipWithError("the transmission was refused or the blank lines stayed");
  }
  state.counters["writes"] = static_cast<double>(p.serial.writes.size());
}
BENCHMARK(BM_TransmitClickSpacedBuffer)->Unit(benchmark::kMillisecond);

void BM_LinkBuilders(benchmark::State& state) {
  const auto payload = Payload();
  std::array<std::uint8_t, protocol::kChunkSize> chunk{};
  std::size_t frameBytes = 0;
  for (auto _ : state) {
    frameBytes = 0;
    const auto packet = protocol::BuildPacket(0x0002, 0x0001, {}, payload);
    const auto stream = protocol::BuildBlockStream(packet, 0xFFFF);
    protocol::WriteFrame(chunk, {}, stream, [&frameBytes](std::span<const std::uint8_t> bytes) {
      benchmark::DoNotOptimize(bytes.data());
      frameBytes += bytes.size();
    });
  }
  state.counters["frame_bytes"] = static_cast<double>(frameBytes);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frameBytes));
}
BENCHMARK(BM_LinkBuilders)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
