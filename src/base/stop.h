// A one-shot event: a background task waits on it, its owner fires it once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace base {

class StopSignal {
 public:
  void Fire() {
    std::lock_guard<std::mutex> l(mu_);
    fired_ = true;
    cv_.notify_all();
  }
  bool Fired() const {
    std::lock_guard<std::mutex> l(mu_);
    return fired_;
  }
  void Wait() {
    std::unique_lock<std::mutex> l(mu_);
    cv_.wait(l, [&] { return fired_; });
  }
  // True when fired within d.
  template <class Rep, class Per>
  bool WaitFor(std::chrono::duration<Rep, Per> d) {
    std::unique_lock<std::mutex> l(mu_);
    return cv_.wait_for(l, d, [&] { return fired_; });
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool fired_ = false;
};

}  // namespace base
