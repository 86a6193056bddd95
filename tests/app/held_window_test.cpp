// Reception that does not depend on the window's timing: a line keeps flowing while the window
// is held and nothing is lost, a device pulled out mid-flood or while idle closes the port at the
// next poll and leaves nothing running, and what came before it went is still logged.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/app/program.h"
#include "tests/support/flood_report.h"
#include "tests/support/frames.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using fixtures::Bytes;

// Frames numbered by a 32-bit counter, offered to the line at a paced rate by a writer that never
// waits: what the line cannot take is lost and counted, as on a UART. It can pull the device out
// mid-flood; its own thread does that, since it alone touches the line's far end.
class Flood {
 public:
  Flood(fixtures::PtyPair& far, double bytesPerSecond)
      : thread_([this, &far, bytesPerSecond] {
          const auto start = Clock::now();
          double owed = 0;
          while (!stop_) {
            const auto now = Clock::now();
            if (unplug_) {
              far.Unplug();
              return;
            }
            owed = std::chrono::duration<double>(now - start).count() * bytesPerSecond - sent_;
            while (owed > 0 && !stop_) {
              const std::uint32_t n = frames_;
              const Bytes frame = fixtures::Frame(
                  2, 1,
                  {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                   static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
              const std::size_t taken = far.Offer(frame);
              lost_ += frame.size() - taken;
              sent_ += static_cast<double>(frame.size());
              owed -= static_cast<double>(frame.size());
              ++frames_;
            }
            std::this_thread::sleep_for(1ms);
          }
        }) {}
  ~Flood() { Stop(); }

  void Stop() {
    stop_ = true;
    if (thread_.joinable()) {
      thread_.join();
    }
  }
  // Pulls the device out in the middle of the flood, and waits until it is out.
  void Unplug() {
    unplug_ = true;
    if (thread_.joinable()) {
      thread_.join();
    }
  }
  std::uint32_t Frames() const { return frames_; }
  std::uint64_t Lost() const { return lost_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> unplug_{false};
  std::atomic<std::uint32_t> frames_{0};
  std::atomic<std::uint64_t> lost_{0};
  double sent_ = 0;
  std::thread thread_;
};

Bytes CounterFrames(std::uint32_t count) {
  Bytes bytes;
  for (std::uint32_t n = 0; n < count; ++n) {
    const Bytes frame =
        fixtures::Frame(2, 1,
                        {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                         static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
    bytes.insert(bytes.end(), frame.begin(), frame.end());
  }
  return bytes;
}

int ThreadCount() {
  int n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    ++n;
  }
  return n;
}

TEST(HeldWindow, TheLineKeepsFlowingWhileTheWindowIsHeldAndNothingIsLost) {
  fixtures::Station s;
  s.f.CheckBox3.UserClick();  // the log keeps every payload line
  // Three times what a pseudo-terminal holds (about 20 KB), sent while the window's thread runs
  // no poll at all: the far end can only get it all onto the line if the port drains the line
  // by itself. How fast it must do so on a real line, bench_receive measures.
  constexpr std::uint32_t kFrames = 2500;
  Bytes burst;
  for (std::uint32_t n = 0; n < kFrames; ++n) {
    const Bytes frame =
        fixtures::Frame(2, 1,
                        {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                         static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
    burst.insert(burst.end(), frame.begin(), frame.end());
  }
  ASSERT_GT(burst.size(), 60'000u);
  // Waits (five seconds at most) while the line is full, then until the port has it all queued.
  s.p.Arrive(s.far, burst);
  EXPECT_EQ(s.p.Queued(), burst.size()) << "the port did not take the whole burst";

  const auto log = s.p.dir / "tolvaner.rxd";
  const std::size_t logBytes = 3 + std::size_t{kFrames} * 4 * 3;  // "--\n", four "XX\n" a frame
  for (const auto deadline = Clock::now() + 20s;
       Clock::now() < deadline && fixtures::ReadFile(log).value_or("").size() < logBytes;) {
    s.p.Poll();
  }
  const std::string text = fixtures::ReadFile(log).value_or("");
  EXPECT_TRUE(text.starts_with("--\n"));
  bool partial = false;
  const auto counters = fixtures::LoggedCounters(text, partial);
  EXPECT_EQ(fixtures::FirstGap(counters), "");
  EXPECT_FALSE(partial) << "a frame delivered in part";
  EXPECT_EQ(counters.size(), kFrames) << "frames missing at the end";
  EXPECT_TRUE(s.p.backend.boxes.empty()) << s.p.backend.BoxTexts()[0];
}

TEST(HeldWindow, APulledDeviceClosesThePortAtTheNextPollAndLeavesNothingRunning) {
  struct Row {
    const char* shows;
    bool flooding;
  };
  const Row rows[] = {
      {"pulled out in the middle of a flood", true},
      {"pulled out while the line is idle", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.shows);
    {
      // One port first: a sanitizer's runtime starts a thread of its own at the first one.
      fixtures::Station warmUp;
    }
    const int threadsBefore = ThreadCount();
    fixtures::Station s;
    ASSERT_TRUE(s.f.CheckBox4.Checked());
    s.p.Poll();
    if (row.flooding) {
      Flood flood(s.far, 300'000);
      for (const auto start = Clock::now(); Clock::now() - start < 300ms;) {
        s.p.Poll();
        std::this_thread::sleep_for(10ms);
      }
      flood.Unplug();
    } else {
      s.far.Unplug();
    }
    s.p.Poll();
    EXPECT_FALSE(s.f.CheckBox4.Checked()) << "still shown open after a poll";
    EXPECT_EQ(s.f.State.PortHandle, port::kInvalidHandle);
    EXPECT_FALSE(s.f.Timer1.Enabled());
    EXPECT_EQ(ThreadCount(), threadsBefore) << "the port's reader outlived it";
    EXPECT_TRUE(s.p.backend.boxes.empty()) << s.p.backend.BoxTexts()[0];
  }
}

TEST(HeldWindow, EverythingThatCameBeforeAnUnplugIsLogged) {
  // A pseudo-terminal throws away at its hang-up what its reader has not yet taken, as an
  // adapter pulled out loses what it still held; so each row unplugs once the port has the
  // bytes, and the rows differ in what the window's poll meets: a device the port has not yet
  // seen go, or one it already knows is gone with the bytes still queued.
  struct Row {
    const char* shows;
    std::uint32_t frames;
    std::chrono::milliseconds unplugAfter;  // once the port has queued the frames
    std::chrono::milliseconds pollAfter;    // once the far end is closed
  };
  const Row rows[] = {
      {"one frame, closed and polled at once", 1, 0ms, 0ms},
      {"200 frames, closed and polled at once", 200, 0ms, 0ms},
      {"one frame, closed 30 ms later, polled 30 ms after", 1, 30ms, 30ms},
      {"200 frames, closed 30 ms later, polled 30 ms after", 200, 30ms, 30ms},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.shows);
    fixtures::Station s;
    s.f.CheckBox3.UserClick();
    const Bytes frames = CounterFrames(row.frames);
    s.p.Arrive(s.far, frames);
    ASSERT_EQ(s.p.Queued(), frames.size()) << "the port never had the frames";
    std::this_thread::sleep_for(row.unplugAfter);
    s.far.Unplug();
    std::this_thread::sleep_for(row.pollAfter);
    for (const auto deadline = Clock::now() + 20s;
         s.f.CheckBox4.Checked() && Clock::now() < deadline;) {
      s.p.Poll();
    }
    EXPECT_FALSE(s.f.CheckBox4.Checked()) << "the unplug never closed the port";
    bool partial = false;
    const auto counters = fixtures::LoggedCounters(
        fixtures::ReadFile(s.p.dir / "tolvaner.rxd").value_or(""), partial);
    EXPECT_EQ(counters.size(), row.frames) << "frames that came before the unplug not logged";
    EXPECT_EQ(fixtures::FirstGap(counters), "");
    EXPECT_FALSE(partial);
    EXPECT_TRUE(s.p.backend.boxes.empty()) << s.p.backend.BoxTexts()[0];
  }
}

TEST(HeldWindow, AnOverflowDropsTheFrameItCutTellsTheUserOnceAndReceptionGoesOn) {
  fixtures::Station s;
  s.f.CheckBox3.UserClick();
  const Bytes first = CounterFrames(1);
  const Bytes cut = fixtures::Frame(2, 1, {0, 0, 0, 1});
  const Bytes after = fixtures::Frame(2, 1, {0, 0, 0, 2});
  const std::size_t half = cut.size() / 2;
  // The window held (no poll) while the line fills the port's whole queue, so that it is full
  // just inside the second frame: noise outside any frame, the first frame, half the second.
  Bytes filling(port::kInputQueueCapacity - first.size() - half, 0x00);
  filling.insert(filling.end(), first.begin(), first.end());
  filling.insert(filling.end(), cut.begin(), cut.begin() + static_cast<std::ptrdiff_t>(half));
  s.p.Arrive(s.far, filling);
  ASSERT_EQ(s.p.Queued(), port::kInputQueueCapacity);
  // The rest of the second frame, then far more noise than the line holds: once the line has
  // taken it all, the port's reader has met the full queue with the frame's rest and dropped it.
  Bytes lost(cut.begin() + static_cast<std::ptrdiff_t>(half), cut.end());
  lost.resize(lost.size() + 1024 * 1024, 0x00);
  s.far.Inject(lost);
  // The next frame only once a poll has made room, or the full queue would drop it too.
  s.p.Poll();
  s.far.Inject(after);

  const auto log = s.p.dir / "tolvaner.rxd";
  std::vector<std::uint32_t> counters;
  bool partial = false;
  for (const auto deadline = Clock::now() + 60s; Clock::now() < deadline && counters.size() < 2;) {
    s.p.Poll();
    counters = fixtures::LoggedCounters(fixtures::ReadFile(log).value_or(""), partial);
  }
  s.p.Poll();  // the notice comes from a timer of its own, right after its poll
  EXPECT_EQ(counters, (std::vector<std::uint32_t>{0, 2}))
      << "the cut frame delivered, or the frame after the loss not";
  EXPECT_FALSE(partial);
  ASSERT_EQ(s.p.backend.boxes.size(), 1u) << "the loss not told, or told more than once";
  EXPECT_EQ(s.p.backend.BoxTexts()[0],
            "Входной буфер порта переполнен: часть принятых байтов потеряна.");
  EXPECT_TRUE(s.f.CheckBox4.Checked()) << "reception stopped";
  EXPECT_EQ(fixtures::ReadFile(log).value_or("").find_first_not_of("0123456789ABCDEF-\n"),
            std::string::npos)
      << "the log holds a line of another kind";
}

}  // namespace
