// The sign-in throttle: how long a user name must wait after repeated failed sign-ins.
//
// The first kFreeFailures failures of a name cost nothing; the one that reaches kFreeFailures holds
// the name back for kFirstDelay, and each failure after a hold doubles it, up to kMaxDelay. A
// success clears the name's streak, and so does an hour without a failure. Thread-safe; the clock is
// monotonic milliseconds and may be replaced (tests shorten the wait with it).
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vz {

class SignInThrottle {
 public:
  using Clock = std::function<std::chrono::milliseconds()>;
  static constexpr int kFreeFailures = 5;
  static constexpr std::chrono::milliseconds kFirstDelay{2'000};
  static constexpr std::chrono::milliseconds kMaxDelay{300'000};
  static constexpr std::chrono::milliseconds kForgetAfter{3'600'000};
  // Names remembered at most; past it the quietest streaks are dropped first.
  static constexpr std::size_t kMaxNames = 10'000;

  SignInThrottle();
  void set_clock(Clock clock);

  // Whole seconds (rounded up) the name must still wait, or nullopt when it may try now.
  std::optional<std::int64_t> seconds_to_wait(std::string_view name);
  void failed(std::string_view name);
  void succeeded(std::string_view name);

 private:
  struct Streak {
    int failures = 0;
    std::chrono::milliseconds held_until{0};
    std::chrono::milliseconds last_failure{0};
  };
  void make_room(std::chrono::milliseconds now);

  std::mutex mu_;
  Clock clock_;
  std::map<std::string, Streak, std::less<>> streaks_;
};

}  // namespace vz
