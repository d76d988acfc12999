// A gate that test code waits at until the test opens it; it counts who
// came to it, so the test can wait until a call has reached it.
#pragma once

#include <condition_variable>
#include <mutex>

namespace testsupport {

class Gate {
 public:
  explicit Gate(bool open = false) : open_(open) {}
  void Wait() {
    std::unique_lock<std::mutex> l(mu_);
    ++arrived_;
    cv_.notify_all();
    cv_.wait(l, [&] { return open_; });
  }
  void Open() {
    std::lock_guard<std::mutex> l(mu_);
    open_ = true;
    cv_.notify_all();
  }
  void Close() {
    std::lock_guard<std::mutex> l(mu_);
    open_ = false;
  }
  // How many Wait calls have begun.
  int Arrived() {
    std::lock_guard<std::mutex> l(mu_);
    return arrived_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_;
  int arrived_ = 0;
};

}  // namespace testsupport
