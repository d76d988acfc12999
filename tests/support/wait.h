#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

// Polls cond until it holds or the limit passes; returns its last value.
inline bool WaitUntil(const std::function<bool()>& cond,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return cond();
}

// A TCP port on 127.0.0.1 that was free a moment ago.
int FreePort();

}  // namespace testsupport
