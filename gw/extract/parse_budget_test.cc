#include "gw/extract/parse_budget.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace gw::extract {
namespace {

TEST(ParseBudget, SharesNeverAddUpPastTheBudgetAndALargeOneGoesAlone) {
  ParseBudget budget(100);
  std::atomic<uint64_t> most{0};
  std::atomic<int> done{0};
  // Each thread takes shares of several sizes, some larger than the budget;
  // while holding one it reads what all held shares add up to.
  auto work = [&](int seed) {
    for (int i = 0; i < 200; ++i) {
      uint64_t cost = static_cast<uint64_t>((seed * 37 + i * 13) % 7) * 30;  // 0 .. 180
      ParseBudget::Share share(budget, cost);
      if (cost == 0) continue;  // holds nothing, so it may run beside anything
      uint64_t now = budget.used();
      if (cost <= 100) {
        EXPECT_LE(now, 100u);
      } else {
        EXPECT_EQ(now, cost);  // alone
      }
      uint64_t seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
    }
    ++done;
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) threads.emplace_back(work, t);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(done.load(), 8);
  EXPECT_EQ(budget.used(), 0u);
  EXPECT_GT(most.load(), 0u);
}

}  // namespace
}  // namespace gw::extract
