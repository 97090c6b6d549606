#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "host/desktop/sdl_services.h"

namespace earwise {
namespace {

// Seeded scripts must ask the same questions on every host, so the random
// numbers are brought into range by our own code. On the desktop's library
// it must draw exactly what the library's distribution always did, or the
// seeded runs (and the shots of the scripts) would change.
#if defined(__GLIBCXX__)
TEST(DesktopRandomTest, DrawsWhatTheDesktopsLibraryDrew) {
  struct Range {
    int min, max;  // max exclusive
  };
  for (const Range r : std::vector<Range>{{0, 1},
                                          {0, 2},
                                          {0, 3},
                                          {0, 12},
                                          {-5, 6},
                                          {1, 43},
                                          {0, 1000},
                                          {7, 100003},
                                          {0, 1 << 30},
                                          {-(1 << 30), (1 << 30) + 12345},
                                          {0, 2147483647}}) {
    for (uint32_t seed : {1u, 2u, 42u, 123456789u}) {
      SCOPED_TRACE(::testing::Message() << "[" << r.min << ", " << r.max << ") seed " << seed);
      DesktopRandom ours(seed);
      std::mt19937 engine(seed);
      for (int i = 0; i < 200; ++i)
        ASSERT_EQ(ours.Range(r.min, r.max), std::uniform_int_distribution<int>(r.min, r.max - 1)(engine)) << i;
    }
  }
}
#endif

TEST(DesktopRandomTest, StaysInItsRangeAndReseedsToTheSameNumbers) {
  DesktopRandom random(7);
  std::vector<int> first;
  for (int i = 0; i < 500; ++i) {
    int n = random.Range(-3, 4);
    ASSERT_GE(n, -3);
    ASSERT_LT(n, 4);
    first.push_back(n);
  }
  EXPECT_EQ(random.Range(5, 5), 5);
  random.Reseed(7);
  for (int i = 0; i < 500; ++i) ASSERT_EQ(random.Range(-3, 4), first[static_cast<size_t>(i)]) << i;
}

}  // namespace
}  // namespace earwise
