// Local wall-clock time, as the logs and records write it.
#pragma once

#include <chrono>
#include <ctime>

namespace base {

struct LocalTime {
  int year, month, day, hour, minute, second;
};

LocalTime ToLocal(std::time_t t);  // platform file
inline LocalTime Now() {
  return ToLocal(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()));
}

}  // namespace base
