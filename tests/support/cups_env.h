// The CUPS test environment that tests/env/up.sh starts (a private cupsd
// with the raw queues A and B, each feeding a fake printer that writes one
// file per job into its folder), as the tests see it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct CupsEnv {
  std::string queueA, queueB;  // OmbriA (the default destination), OmbriB
  std::string dirA, dirB;      // folders of the fake printers behind them
};

// From OMBRI_CUPS=1, OMBRI_QUEUE_A/B and OMBRI_PRINTER_DIR_A/B; nullopt when
// one is missing (the environment is not up: skip). The folders are given
// as this program reaches them: under Wine as Z:\... paths.
std::optional<CupsEnv> CupsEnvFromEnvironment();
// The message to skip with when the environment is absent.
inline constexpr const char* kNoCupsEnv =
    "no CUPS test environment (OMBRI_CUPS and friends unset): run through scripts/test.sh "
    "or source tests/env/up.sh";

// A Unix path as the running program reaches it (unchanged on POSIX, the
// Z: drive under Wine).
std::string HostPath(const std::string& unixPath);

// The finished job files (job-*.bin) in a fake printer's folder, full
// paths in name order.
std::vector<std::string> JobFiles(const std::string& dir);
// Waits until the folder holds at least n job files and returns them; after
// timeout returns whatever is there.
std::vector<std::string> WaitForJobFiles(const std::string& dir, size_t n,
                                         std::chrono::milliseconds timeout);

}  // namespace testsupport
