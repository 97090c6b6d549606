#include "screens/question_order.h"

#include <algorithm>
#include <utility>

#include "platform/services.h"

namespace earwise {

namespace {

// How often the first pass draws again to avoid a repeat.
constexpr int kRepeatRedraws = 3;

}  // namespace

void ShuffleAwayFromPlace(std::vector<int>& list, Random& random) {
  for (int p = static_cast<int>(list.size()) - 1; p >= 1; --p)
    std::swap(list[static_cast<size_t>(random.Range(0, p))], list[static_cast<size_t>(p)]);
}

std::vector<int> DrawInBlocks(std::vector<int>& pool, int amount, const std::function<void()>& reshufflePool) {
  std::vector<int> questions;
  if (pool.empty()) return questions;
  const int count = static_cast<int>(pool.size());
  for (int q = 0; q < amount; ++q) {
    const int k = q % count;
    if (k == 0) reshufflePool();
    questions.push_back(pool[static_cast<size_t>(k)]);
  }
  return questions;
}

void ShuffleQuestionOrder(std::vector<int>& questions, const std::vector<int>& pool, Random& random) {
  std::vector<int>& q = questions;
  const int length = static_cast<int>(q.size());
  for (int p = length - 1; p >= 1; --p) {
    int r = random.Range(0, p);
    int v = q[static_cast<size_t>(r)];
    // The first place filled has no neighbour placed after it yet.
    if (p != length - 1) {
      for (int retry = 0; retry < kRepeatRedraws && v == q[static_cast<size_t>(p + 1)]; ++retry) {
        r = random.Range(0, p);
        v = q[static_cast<size_t>(r)];
      }
    }
    q[static_cast<size_t>(r)] = q[static_cast<size_t>(p)];
    q[static_cast<size_t>(p)] = v;
  }
  // Redrawing a repeat only ends when another entry can come up.
  const bool twoEntries = std::any_of(pool.begin(), pool.end(), [&](int n) { return n != pool.front(); });
  if (!twoEntries) return;
  for (int p = 1; p < length; ++p)
    while (q[static_cast<size_t>(p)] == q[static_cast<size_t>(p - 1)])
      q[static_cast<size_t>(p)] = pool[static_cast<size_t>(random.Range(0, static_cast<int>(pool.size())))];
}

}  // namespace earwise
