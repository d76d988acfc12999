// The platform half of RunHidden: a started child process with its output
// pipe.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "winsys/winsys.h"

namespace winsys {

class hiddenChild {
 public:
  virtual ~hiddenChild() = default;
  // Reads the output until its end (or until kill), then waits for the
  // process and stores its exit error. Runs on the background task.
  virtual void collect(std::string& out, std::optional<base::Error>& err) = 0;
  // Kills the process and everything it started, and makes collect return
  // soon. May be called from another thread while collect runs, and after
  // collect has returned.
  virtual void kill() = 0;
};

// Starts the program hidden, its standard output and standard error into
// one pipe and its standard input from the null device.
base::Result<std::unique_ptr<hiddenChild>> startHidden(const std::string& program,
                                                      const std::vector<std::string>& args,
                                                      uint32_t creationFlags);

// Waits for a started child as RunHidden does: at most limit, then the
// whole tree is killed. program names it in the time-out message.
RunResult waitHidden(std::chrono::milliseconds limit, const std::string& program,
                     base::Result<std::unique_ptr<hiddenChild>> child);

// Runs a batch file through "cmd /c" with the arguments.
// On Windows the command line is batchCommandLine's; a batch file or
// arguments it refuses are not run.
RunResult runBatch(std::chrono::milliseconds limit, const std::string& bat,
                   const std::vector<std::string>& args);

// The command line that runs a batch file through cmd: cmd /c drops the
// first and the last quote of its command when the quoted part holds any
// of &<>()@^| (as "Program Files (x86)" does), which would cut the path at
// its first blank; with /s it always drops exactly those two, so the whole
// command goes inside one more pair of quotes. The arguments reach cmd as
// command text, so one that cmd would act on (&|<>^%!"() or a line break)
// is refused (nullopt), and so is a path holding % " or a line break.
std::optional<std::string> batchCommandLine(const std::string& bat,
                                            const std::vector<std::string>& args);

// Windows only: the program as a command prompt would find it on PATH
// (with the PATHEXT extensions); a name with a folder is taken as it is.
std::optional<std::wstring> lookPath(const std::string& program);

}  // namespace winsys
