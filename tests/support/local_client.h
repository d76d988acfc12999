// Plays the local printer queue: connects to a forwarder's port, sends a
// job and reports how the connection was ended.
#pragma once

#include <chrono>
#include <ostream>
#include <string>

namespace testsupport {

enum class Ending { kOrderly, kReset, kTimeout, kNoConnect };

struct LocalJob {
  std::string data;
  bool finish = true;  // half-close after the data (the job is complete)
  std::chrono::milliseconds stall_after_data{0};  // keep the connection silent this long first
};

Ending SendLocalJob(int port, const LocalJob& job,
                    std::chrono::milliseconds wait = std::chrono::seconds(30));
const char* EndingName(Ending e);
inline void PrintTo(Ending e, std::ostream* os) { *os << EndingName(e); }

}  // namespace testsupport
