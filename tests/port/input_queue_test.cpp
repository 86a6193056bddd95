// The port's input queue on its own: order, the bound, and an overflow that is always told.
#include "port/input_queue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Sizes the buffer to n, then trims it to the count queue.Take copied, so the result is shorter
// than n, or empty, when the queue has fewer bytes or stops at an untold loss.
Bytes Take(port::InputQueue& queue, std::size_t n) {
  Bytes out(n);
  out.resize(queue.Take(out));
  return out;
}

TEST(InputQueue, GivesBytesInOrderAcrossAppendsAndTakes) {
  // A 1 MiB bound is far above the 200000 bytes, so nothing may overflow here.
  port::InputQueue queue(1 << 20);
  Bytes all(200'000);
  // Values wrap every 256 in uint8_t, so only order and count are really checked.
  std::iota(all.begin(), all.end(), 0);
  Bytes got;
  // Appends and takes of uneven sizes, so the front is consumed and compacted along the way.
  for (std::size_t at = 0; at < all.size(); at += 70'001) {
    queue.Append(std::span(all).subspan(at, std::min<std::size_t>(70'001, all.size() - at)));
    const Bytes part = Take(queue, 50'000);
    got.insert(got.end(), part.begin(), part.end());
  }
  while (queue.Size() > 0) {
    const Bytes part = Take(queue, 33'333);
    got.insert(got.end(), part.begin(), part.end());
  }
  EXPECT_EQ(got, all);
  EXPECT_EQ(queue.TakeOverflow(), 0u);
}

// With bound 10, eight bytes fit and only 9 and 10 of the second append do; 11 to 13 are dropped
// and counted as 3, reported only after 5 to 10 are read, and reads stop at that point until
// TakeOverflow is called.
TEST(InputQueue, DropsTheNewestBytesPastItsBoundAndTellsEachOverflowOnceWhereItFalls) {
  port::InputQueue queue(10);
  const Bytes first = {1, 2, 3, 4, 5, 6, 7, 8};
  const Bytes second = {9, 10, 11, 12, 13};
  queue.Append(first);
  queue.Append(second);
  EXPECT_EQ(queue.Size(), 10u);
  EXPECT_EQ(queue.TakeOverflow(), 0u) << "a loss told before the bytes ahead of it were read";
  EXPECT_EQ(Take(queue, 4), (Bytes{1, 2, 3, 4}));
  queue.Append(Bytes{20, 21, 22});
  EXPECT_EQ(Take(queue, 20), (Bytes{5, 6, 7, 8, 9, 10})) << "a read went past the loss";
  EXPECT_EQ(Take(queue, 20), Bytes{}) << "a read went past the loss before it was told";
  EXPECT_EQ(queue.TakeOverflow(), 3u) << "the dropped bytes not counted";
  EXPECT_EQ(queue.TakeOverflow(), 0u) << "one overflow told twice";
  EXPECT_EQ(Take(queue, 20), (Bytes{20, 21, 22})) << "what came after the loss not read";
  queue.Append(second);
  EXPECT_EQ(Take(queue, 20), second);
  EXPECT_EQ(queue.TakeOverflow(), 0u) << "room freed by a read not used";
}

// MarkGone leaves queued bytes readable, so data that arrived before an unplug is not lost.
TEST(InputQueue, WhatCameBeforeTheDeviceWentCanStillBeRead) {
  port::InputQueue queue(100);
  queue.Append(Bytes{1, 2});
  queue.MarkGone();
  EXPECT_TRUE(queue.Gone());
  EXPECT_EQ(Take(queue, 5), (Bytes{1, 2}));
  EXPECT_EQ(queue.Size(), 0u);
}

}  // namespace
