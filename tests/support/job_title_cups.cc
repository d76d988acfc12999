#include <cups/cups.h>

#include "support/job_title.h"

namespace testsupport {

std::optional<std::string> SpoolerJobTitle(const std::string& queue, int64_t id) {
  cups_job_t* jobs = nullptr;
  int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
  std::optional<std::string> out;
  for (int i = 0; i < n; i++)
    if (jobs[i].id == id) out = jobs[i].title ? jobs[i].title : "";
  if (n > 0) cupsFreeJobs(n, jobs);
  return out;
}

}  // namespace testsupport
