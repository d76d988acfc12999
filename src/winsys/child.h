// The platform half of RunHidden: a started child process with its output
// pipe.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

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

}  // namespace winsys
