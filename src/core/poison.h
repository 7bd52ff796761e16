// A value behind a mutex that a holder poisons by unwinding through its guard. Once poisoned, the
// mark stays for the life of the process; later takers are refused with kPoisonedLock.
#pragma once
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include "core/result.h"

namespace vz {

inline constexpr std::string_view kPoisonedLock = "poisoned lock: another task failed inside";

template <class T>
class Poisonable {
 public:
  class Guard {
   public:
    Guard(Guard&& o) noexcept : owner_(std::exchange(o.owner_, nullptr)), exceptions_(o.exceptions_) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (!owner_) return;
      // Released during unwinding: the holder ended abnormally, so the value may be half-changed.
      if (std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
      owner_->mu_.unlock();
    }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class Poisonable;
    explicit Guard(Poisonable* owner) : owner_(owner), exceptions_(std::uncaught_exceptions()) {}
    Poisonable* owner_;
    int exceptions_;
  };

  template <class... A>
  explicit Poisonable(A&&... a) : value_(std::forward<A>(a)...) {}

  // Waits without bound; not re-entrant.
  Result<Guard> lock() {
    mu_.lock();
    if (poisoned_) {
      mu_.unlock();
      return fail(std::string{kPoisonedLock});
    }
    return Guard(this);
  }

  bool poisoned() const { return poisoned_; }

 private:
  std::mutex mu_;
  bool poisoned_ = false;  // written and read only with mu_ held
  T value_;
};

}  // namespace vz
