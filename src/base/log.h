// The process log: one line per call, "YYYY/MM/DD HH:MM:SS message",
// written to standard error unless it has been pointed elsewhere.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace base {

void Log(std::string_view message);
void Logf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Sends the log to a file (taken over; closed when replaced) or back to
// standard error with nullptr.
void SetLogFile(std::FILE* f);
// Tests: receive every line (without the date) as well.
void SetLogHook(std::function<void(const std::string&)> hook);

}  // namespace base
