// The memory budget of the files being parsed at once: a parse holds a share
// of it, its estimated memory, and waits until that share fits beside those
// held already. One share alone always goes, however large, so that a file
// larger than the whole budget is still parsed, just never beside another.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace gw::extract {

class ParseBudget {
 public:
  explicit ParseBudget(uint64_t total) : total_(total) {}

  /// Held while one file is parsed; a share of 0 never waits.
  class Share {
   public:
    Share(ParseBudget& budget, uint64_t cost) : budget_(budget), cost_(cost) { budget_.take(cost_); }
    ~Share() { budget_.give(cost_); }
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

   private:
    ParseBudget& budget_;
    uint64_t cost_;
  };

  /// What the shares held right now add up to.
  uint64_t used() {
    std::lock_guard lock(mu_);
    return used_;
  }

 private:
  void take(uint64_t cost) {
    if (cost == 0) return;
    std::unique_lock lock(mu_);
    freed_.wait(lock, [&] { return used_ == 0 || used_ + cost <= total_; });
    used_ += cost;
  }
  void give(uint64_t cost) {
    if (cost == 0) return;
    {
      std::lock_guard lock(mu_);
      used_ -= cost;
    }
    freed_.notify_all();
  }

  const uint64_t total_;
  uint64_t used_ = 0;
  std::mutex mu_;
  std::condition_variable freed_;
};

}  // namespace gw::extract
