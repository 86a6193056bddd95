// Bytes through the port, a stalled peer, an unplug, bad handles, signal lines and time-outs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <numeric>
#include <thread>
#include <vector>

#include "port/serial_port.h"
#include "tests/port/open_port.h"
#include "tests/support/pty.h"
#include "tests/support/row_trace.h"

namespace {

using namespace std::chrono_literals;
using porttest::OpenPort;
using porttest::ReceiveAll;
using porttest::Serial;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// A moment for the port's reader to queue what arrives; the callers bound the whole wait.
void AwaitInput() {
  std::this_thread::sleep_for(1ms);
}

TEST(PortData, EveryByteValuePassesUntouchedBothWays) {
  // A fresh slave is cooked: line editing, echo, signals, CR and NL mapping, XON/XOFF and output
  // processing would each swallow, change or add some of these bytes. The two directions use
  // opposite orders so that an echo cannot pass for the written bytes.
  Bytes upward(256);
  std::iota(upward.begin(), upward.end(), 0);
  const Bytes downward(upward.rbegin(), upward.rend());

  fixtures::PtyPair pty;
  OpenPort port(pty.SlavePath());
  ASSERT_TRUE(port.ok());
  ASSERT_TRUE(port.Configure(115200));

  pty.Inject(upward);
  EXPECT_EQ(ReceiveAll(port.handle(), upward.size()), upward);

  std::size_t put = 0;
  EXPECT_TRUE(Serial().Write(port.handle(), downward, put));
  EXPECT_EQ(put, 256u);
  EXPECT_EQ(pty.Collect(downward.size(), 2s), downward);
}

TEST(PortQueue, TakesWhatArrivesWhetherOrNotAnyoneReadsAndSaysWhenItOverflows) {
  // Far more than the pseudo-terminal holds (about 20 KiB): it arrives only if the port drains
  // the line while no one reads.
  Bytes burst(256 * 1024);
  for (std::size_t i = 0; i < burst.size(); ++i) {
    burst[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  }
  fixtures::PtyPair pty;
  OpenPort port(pty.SlavePath());
  ASSERT_TRUE(port.ok());
  ASSERT_TRUE(port.Configure(115200));
  pty.Inject(burst);  // waits while the line is full: only a draining port lets it finish
  std::uint32_t errors = 0;
  std::uint32_t queued = 0;
  for (const auto deadline = Clock::now() + 5s; Serial().GetStatus(port.handle(), errors, queued) &&
                                                queued < burst.size() && Clock::now() < deadline;) {
    AwaitInput();
  }
  EXPECT_EQ(queued, burst.size()) << "the status call does not count the whole queue";
  EXPECT_EQ(errors, 0u);
  Bytes got(burst.size() + 1);
  std::size_t read = 0;
  EXPECT_TRUE(Serial().Read(port.handle(), got, read));
  EXPECT_EQ(read, burst.size());
  got.pop_back();
  EXPECT_EQ(got, burst);
}

TEST(PortQueue, ThousandOpensAndClosesWithTrafficLeaveNoThreadOrDescriptor) {
  const auto count = [](const char* folder) {
    return std::distance(std::filesystem::directory_iterator(folder),
                         std::filesystem::directory_iterator());
  };
  {
    // One open first: a sanitizer's runtime starts a thread of its own at the first one.
    fixtures::PtyPair pty;
    OpenPort port(pty.SlavePath());
  }
  const auto threads = count("/proc/self/task");
  const auto descriptors = count("/proc/self/fd");
  const Bytes traffic = {0x2B, 0x55, 0x56, 0x4B};
  for (int i = 0; i < 1000; ++i) {
    fixtures::PtyPair pty;
    OpenPort port(pty.SlavePath());
    ASSERT_TRUE(port.ok()) << "cycle " << i;
    ASSERT_TRUE(port.Configure(9600)) << "cycle " << i;
    pty.Inject(traffic);
    if (i % 2 == 0) {
      // Half the cycles read what came; the rest close with it still queued.
      EXPECT_EQ(ReceiveAll(port.handle(), traffic.size()), traffic) << "cycle " << i;
    }
    if (i % 3 == 0) {
      pty.Unplug();  // and some lose their device first
    }
  }
  EXPECT_EQ(count("/proc/self/task"), threads);
  EXPECT_EQ(count("/proc/self/fd"), descriptors);
}

TEST(PortWrite, APeerThatNeverReadsCannotHoldAWrite) {
  // 64 KiB is several times what a pty holds (14 to 20 KiB), so the write has to give up. At
  // 8N1 a byte is 10 bits; the bound is max(500 ms, twice the line time).
  constexpr std::size_t kCount = 64 * 1024;
  struct Row {
    const char* shows;
    std::int32_t rate;
    std::chrono::milliseconds bound;
    const char* guards;  // the fault a different wait would be
  };
  const Row rows[] = {
      {"a fast line waits out the 500 ms floor", 1'000'000'000, 500ms,
       "no floor: a fast line gives up at once"},
      {"a slower line waits twice its line time", 1'092'267, 1200ms,  // 2 * 655360 bits / rate
       "the bound ignores the line time"},
  };
  Bytes bytes(kCount);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>(i % 251);
  }
  for (const auto& row : rows) {
    SCOPED_TRACE(fixtures::RowTrace(row));
    fixtures::PtyPair pty;
    OpenPort port(pty.SlavePath());
    ASSERT_TRUE(port.ok());
    ASSERT_TRUE(port.Configure(row.rate));

    const auto start = Clock::now();
    std::size_t put = 0;
    const auto written = Serial().Write(port.handle(), bytes, put);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    RecordProperty(std::string("write_ms_at_") + std::to_string(row.rate), took.count());

    EXPECT_GE(took, row.bound);
    // Only that it ends: a busy machine may wake the writer well after its bound.
    EXPECT_LT(took, row.bound + 3s);
    EXPECT_EQ(written.fault, port::Fault::kTimedOut) << written.reason;
    ASSERT_GT(put, 0u) << "the pty took nothing";
    ASSERT_LT(put, kCount) << "the pty took everything: no stall to time";
    EXPECT_EQ(pty.Collect(put, 2s),
              Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(put)))
        << "the count returned is not what reached the far end";
  }
}

TEST(PortUnplug, AGoneFarEndFailsStatusAndNothingHangs) {
  fixtures::PtyPair pty;
  OpenPort port(pty.SlavePath());
  ASSERT_TRUE(port.ok());
  // So slow a line that the write's own bound (twice 256 bytes' line time, 47 s) dwarfs any
  // scheduling delay: a write that waits for it is plainly seen.
  ASSERT_TRUE(port.Configure(110));
  std::uint32_t errors = 0;
  std::uint32_t queued = 0;
  ASSERT_TRUE(Serial().GetStatus(port.handle(), errors, queued));

  pty.Unplug();
  const auto deadline = Clock::now() + 2s;
  while (Serial().GetStatus(port.handle(), errors, queued) && Clock::now() < deadline) {
    AwaitInput();
  }
  EXPECT_FALSE(Serial().GetStatus(port.handle(), errors, queued));

  std::array<std::uint8_t, 16> buffer{};
  std::size_t got = 0;
  EXPECT_FALSE(Serial().Read(port.handle(), buffer, got)) << "a hung-up read taken for no data";
  const std::array<std::uint8_t, 256> out{};
  const auto start = Clock::now();
  std::size_t put = 0;
  EXPECT_FALSE(Serial().Write(port.handle(), out, put));
  EXPECT_EQ(put, 0u);
  EXPECT_LT(Clock::now() - start, 5s) << "a write to a gone port waited for its bound";
}

TEST(PortHandles, EveryOperationFailsOnAHandleThatIsNoPort) {
  // After a failed open the program runs the rest of its open sequence on the invalid handle.
  fixtures::PtyPair pty;
  OpenPort real(pty.SlavePath());
  ASSERT_TRUE(real.ok());
  struct Row {
    const char* shows;
    port::Handle handle;
    const char* guards;  // the fault an operation that worked would be
  };
  const Row rows[] = {
      {"the invalid handle is no port", port::kInvalidHandle,
       "the invalid handle taken for a port"},
      {"a handle beyond a descriptor's range is no port", (port::Handle{1} << 32) | real.handle(),
       "a handle beyond an fd cut down to an open one"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(fixtures::RowTrace(row));
    std::uint32_t errors = 0;
    std::uint32_t queued = 0;
    port::DeviceControl control{.BaudRate = 9600, .ByteSize = 8};
    port::Timeouts timeouts;
    std::array<std::uint8_t, 4> buffer{};
    EXPECT_EQ(Serial().SetQueueSizes(row.handle, 256, 256).fault, port::Fault::kBadHandle);
    EXPECT_EQ(Serial().GetSettings(row.handle, control).fault, port::Fault::kBadHandle);
    EXPECT_EQ(Serial().SetSettings(row.handle, control).fault, port::Fault::kBadHandle);
    EXPECT_EQ(Serial().GetTimeouts(row.handle, timeouts).fault, port::Fault::kBadHandle);
    EXPECT_EQ(Serial().SetTimeouts(row.handle, timeouts).fault, port::Fault::kBadHandle);
    EXPECT_EQ(Serial().RequestLine(row.handle, port::kSetDtr).fault, port::Fault::kBadHandle);
    EXPECT_EQ(Serial().GetStatus(row.handle, errors, queued).fault, port::Fault::kBadHandle);
    std::size_t count = 0;
    EXPECT_EQ(Serial().Read(row.handle, buffer, count).fault, port::Fault::kBadHandle);
    EXPECT_EQ(Serial().Write(row.handle, buffer, count).fault, port::Fault::kBadHandle);
    EXPECT_EQ(count, 0u);
    Serial().Close(row.handle);
  }
  std::uint32_t errors = 0;
  std::uint32_t queued = 0;
  EXPECT_TRUE(Serial().GetStatus(real.handle(), errors, queued)) << "a bad handle closed a port";
}

TEST(PortLines, SignalRequestsFailQuietlyWithoutModemLines) {
  // A pty has no modem lines: every request fails with ENOTTY and the port carries on.
  fixtures::PtyPair pty;
  OpenPort port(pty.SlavePath());
  ASSERT_TRUE(port.ok());
  for (const int request :
       {int{port::kSetDtr}, int{port::kClearDtr}, int{port::kSetRts}, int{port::kClearRts}, 0, 7}) {
    EXPECT_FALSE(Serial().RequestLine(port.handle(), request)) << request;
  }
  const Bytes byte = {0x5A};
  std::size_t put = 0;
  EXPECT_TRUE(Serial().Write(port.handle(), byte, put));
  EXPECT_EQ(put, 1u);
  EXPECT_EQ(pty.Collect(1, 2s), byte);
}

TEST(PortTimeouts, EachPortKeepsWhatWasSet) {
  fixtures::PtyPair first;
  fixtures::PtyPair second;
  OpenPort a(first.SlavePath());
  OpenPort b(second.SlavePath());
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(b.ok());
  port::Timeouts read;
  ASSERT_TRUE(Serial().GetTimeouts(a.handle(), read));
  EXPECT_EQ(read, port::Timeouts{}) << "a fresh port reports time-outs nobody set";

  const port::Timeouts forA{1, 2, 3, 4, 5};
  const port::Timeouts forB{10, 20, 30, 40, 50};
  ASSERT_TRUE(Serial().SetTimeouts(a.handle(), forA));
  ASSERT_TRUE(Serial().SetTimeouts(b.handle(), forB));
  ASSERT_TRUE(Serial().GetTimeouts(a.handle(), read));
  EXPECT_EQ(read, forA) << "one port's time-outs shared with another";
  ASSERT_TRUE(Serial().GetTimeouts(b.handle(), read));
  EXPECT_EQ(read, forB);
}

}  // namespace
