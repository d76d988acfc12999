// Collects the process log's lines (without the date) while it lives.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "base/log.h"

namespace testsupport {

class LogCapture {
 public:
  LogCapture() {
    base::SetLogHook([this](const std::string& l) {
      std::lock_guard<std::mutex> g(mu_);
      lines_.push_back(l);
    });
  }
  ~LogCapture() { base::SetLogHook(nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> g(mu_);
    return lines_;
  }
  // How many lines begin with prefix.
  int Count(const std::string& prefix) {
    int n = 0;
    for (const auto& l : Lines()) n += l.rfind(prefix, 0) == 0;
    return n;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace testsupport
