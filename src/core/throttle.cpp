/*
 * Keeps one failure streak per name and answers from it how long that name is held back. failed
 * lengthens the streak and sets the end of the hold, seconds_to_wait compares that end with the
 * clock, and succeeded erases the entry. The clock is called with the mutex held, so a replacement
 * clock must not call back into the throttle.
 */
#include "core/throttle.h"

#include <algorithm>

namespace vz {
namespace {

std::chrono::milliseconds steady_now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

// failures must be at least kFreeFailures, or the shift count would be negative. Failure 6 gives 4
// s, failure 12 gives 256 s, and failure 13 would give 512 s but is capped at 300 s.
std::chrono::milliseconds hold_after(int failures) {
  // 2 s at the fifth failure, doubling after; the shift stops long before it could overflow.
  const int doublings = std::min(failures - SignInThrottle::kFreeFailures, 20);
  return std::min(SignInThrottle::kFirstDelay * (std::int64_t{1} << doublings), SignInThrottle::kMaxDelay);
}

}  // namespace

SignInThrottle::SignInThrottle() : clock_(steady_now) {}

void SignInThrottle::set_clock(Clock clock) {
  std::lock_guard lock(mu_);
  clock_ = std::move(clock);
}

std::optional<std::int64_t> SignInThrottle::seconds_to_wait(std::string_view name) {
  std::lock_guard lock(mu_);
  const auto it = streaks_.find(name);
  if (it == streaks_.end()) return std::nullopt;
  const auto left = it->second.held_until - clock_();
  if (left <= std::chrono::milliseconds{0}) return std::nullopt;
  // 1 ms left answers 1 and 2001 ms answers 3, so a name still held is not told 0.
  return (left.count() + 999) / 1000;
}

void SignInThrottle::failed(std::string_view name) {
  std::lock_guard lock(mu_);
  const auto now = clock_();
  auto it = streaks_.find(name);
  if (it == streaks_.end()) {
    make_room(now);
    it = streaks_.emplace(std::string{name}, Streak{}).first;
  } else if (now - it->second.last_failure >= kForgetAfter) {
    // The longest hold is five minutes, well under the hour, so this reset cannot cut a hold
    // short.
    it->second = Streak{};
  }
  Streak& s = it->second;
  s.last_failure = now;
  if (++s.failures >= kFreeFailures) s.held_until = now + hold_after(s.failures);
}

void SignInThrottle::succeeded(std::string_view name) {
  std::lock_guard lock(mu_);
  if (auto it = streaks_.find(name); it != streaks_.end()) streaks_.erase(it);
}

// Runs with mu_ held by failed, which then inserts one entry, so the map stays within kMaxNames.
void SignInThrottle::make_room(std::chrono::milliseconds now) {
  // Guessing over many invented names must not grow memory without bound.
  if (streaks_.size() < kMaxNames) return;
  std::erase_if(streaks_, [&](const auto& e) { return now - e.second.last_failure >= kForgetAfter; });
  if (streaks_.size() < kMaxNames) return;
  auto quietest = std::min_element(streaks_.begin(), streaks_.end(), [](const auto& a, const auto& b) {
    return a.second.last_failure < b.second.last_failure;
  });
  streaks_.erase(quietest);
}

}  // namespace vz
