// The process log: one line per call, "YYYY/MM/DD HH:MM:SS message",
// written to standard error unless it has been pointed elsewhere.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

void Log(std::string_view message);
void Logf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Sends the log to a file (taken over; closed when replaced) or back to
// standard error with nullptr.
void SetLogFile(std::FILE* f);
// Sends the log to the end of the file at path, creating it when missing.
// When the file cannot be opened the log stays where it was and the error
// is returned.
Status SetLogPath(const std::string& path);
// Tests: receive every line (without the date) as well.
void SetLogHook(std::function<void(const std::string&)> hook);

}  // namespace base
