#include "support/cups_env.h"

#include "base/file.h"
#include "support/wait.h"

namespace testsupport {

std::optional<CupsEnv> CupsEnvFromEnvironment() {
  if (base::Getenv("OMBRI_CUPS") != "1") return std::nullopt;
  CupsEnv e{base::Getenv("OMBRI_QUEUE_A"), base::Getenv("OMBRI_QUEUE_B"),
            base::Getenv("OMBRI_PRINTER_DIR_A"), base::Getenv("OMBRI_PRINTER_DIR_B")};
  if (e.queueA.empty() || e.queueB.empty() || e.dirA.empty() || e.dirB.empty()) return std::nullopt;
  e.dirA = HostPath(e.dirA);
  e.dirB = HostPath(e.dirB);
  return e;
}

std::vector<std::string> JobFiles(const std::string& dir) {
  std::vector<std::string> out;
  auto entries = base::ReadDir(dir);
  if (!entries) return out;
  for (const auto& e : *entries)
    if (!e.dir && e.name.starts_with("job-") && e.name.ends_with(".bin"))
      out.push_back(base::JoinPath(dir, e.name));
  return out;
}

std::vector<std::string> WaitForJobFiles(const std::string& dir, size_t n,
                                         std::chrono::milliseconds timeout) {
  WaitUntil([&] { return JobFiles(dir).size() >= n; }, timeout);
  return JobFiles(dir);
}

}  // namespace testsupport
