#include <cups/cups.h>

#include "support/spooler_facts.h"

namespace testsupport {

SpoolerFacts SystemSpoolerFacts() {
  SpoolerFacts f;
  // The devices are socket://127.0.0.1:PORT/?contimeout=1.
  f.portPrefix = "socket://127.0.0.1:";
  f.driverEnv = "Linux x86-64";
  f.listedByName = true;
  f.schedulerIds = true;
  f.schedulerJobTitle = [](int64_t id) -> std::optional<std::string> {
    cups_job_t* jobs = nullptr;
    int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
    std::optional<std::string> title;
    for (int i = 0; i < n; i++)
      if (jobs[i].id == id) title = jobs[i].title ? jobs[i].title : "";
    if (n > 0) cupsFreeJobs(n, jobs);
    return title;
  };
  return f;
}

}  // namespace testsupport
