// The running process: its arguments, identity, environment and raw
// standard streams.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace base {

// The command-line arguments as UTF-8, the program first. On Windows they
// come from the wide command line, whatever the ANSI code page is.
std::vector<std::string> Args(int argc, char** argv);

// Sets an environment variable of this process; programs it starts later
// inherit it. Unsetenv removes one.
Status Setenv(const std::string& name, const std::string& value);
Status Unsetenv(const std::string& name);

// The character between folders in PATH: ';' on Windows, ':' elsewhere.
char PathListSeparator();

int64_t ProcessId();
// Whether the process is still running. One that has ended but has not
// been reaped by its parent counts as ended.
bool ProcessAlive(int64_t pid);

// UTF-8 text to standard output or standard error: unbuffered, no line-end
// translation. A pipe or a file gets the bytes as they are; a Windows
// console gets the text as UTF-16 (WriteConsoleW), whatever its code page.
Status WriteStdout(std::string_view data);
Status WriteStderr(std::string_view data);

}  // namespace base
