// The ring that hands the outputs' notes to the audio thread: every item
// arrives once, in order, whole, across the wrap of its counters, with one
// thread pushing and another popping as fast as they can (which is what
// ThreadSanitizer looks at).
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "host/desktop/spsc_ring.h"

namespace earwise {
namespace {

struct Item {
  uint64_t number;
  uint64_t check;  // torn copies show as a check that does not match
};

TEST(SpscRing, RefusesWhenFullAndWhenEmptyAndKeepsTheOrderAcrossTheWrap) {
  SpscRing<Item, 4> ring;
  Item item{};
  EXPECT_TRUE(ring.Empty());
  EXPECT_FALSE(ring.Pop(item)) << "nothing pushed yet";
  uint64_t pushed = 0, popped = 0;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    // Fill it, one more is refused; take some out, fill again: the slots
    // are reused at other places every round.
    while (ring.Push({pushed, ~pushed})) ++pushed;
    EXPECT_EQ(pushed - popped, 4u);
    EXPECT_FALSE(ring.Empty());
    for (int k = 0; k < 3; ++k) {
      ASSERT_TRUE(ring.Pop(item));
      EXPECT_EQ(item.number, popped++);
    }
  }
  while (ring.Pop(item)) EXPECT_EQ(item.number, popped++);
  EXPECT_EQ(popped, pushed);
  EXPECT_TRUE(ring.Empty());
}

TEST(SpscRing, AProducerAndAConsumerOnTwoThreadsLoseNothing) {
  constexpr uint64_t kItems = 200000;
  static SpscRing<Item, 64> ring;  // small, so both sides meet it full and empty often
  std::thread producer([] {
    for (uint64_t n = 0; n < kItems; ++n)
      while (!ring.Push({n, ~n})) std::this_thread::yield();
  });
  uint64_t next = 0, torn = 0, outOfOrder = 0;
  Item item{};
  while (next < kItems) {
    if (!ring.Pop(item)) {
      std::this_thread::yield();
      continue;
    }
    if (item.check != ~item.number) ++torn;
    if (item.number != next) ++outOfOrder;
    next = item.number + 1;
  }
  producer.join();
  EXPECT_EQ(torn, 0u);
  EXPECT_EQ(outOfOrder, 0u);
  EXPECT_TRUE(ring.Empty());
}

}  // namespace
}  // namespace earwise
