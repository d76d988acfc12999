// The jobs this share host has put into the spooler under the identity their
// sender gave them. A sender whose answer was lost sends the job again; it
// is then answered with the first job number and not printed a second time.
// The list lives in a file of the data folder (one JSON line per job), keeps
// every job for at least two days and holds at most a bounded number.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace rprint {

// The header that carries a job's identity, and what a valid one looks like:
// 1 to 128 characters of letters, digits and "._:-".
extern const char kJobIDHeader[];
bool ValidJobID(const std::string& id);

class PrintedJobs {
 public:
  explicit PrintedJobs(std::string path, int64_t keepSeconds = 2 * 24 * 3600,
                       size_t maxJobs = 20000);

  enum class Claim { kNew, kPrinted, kBusy };
  // kNew: the caller prints the job and calls Done or Release. kPrinted:
  // printed before, its job number is in job. kBusy: the same job is being
  // received or printed by another request right now.
  Claim Begin(const std::string& printer, const std::string& id, int64_t& job);
  void Done(const std::string& printer, const std::string& id, int64_t job);
  void Release(const std::string& printer, const std::string& id);

  // Seconds since 1970; tests may replace it.
  std::function<int64_t()> Clock;

 private:
  struct entry {
    int64_t job = 0;
    int64_t t = 0;
    std::string printer, id;
  };
  void load();
  void dropOld();
  void rewrite();

  std::mutex mu_;
  std::string path_;
  int64_t keep_;
  size_t max_;
  bool loaded_ = false;
  size_t appended_ = 0;  // lines added since the file was last written whole
  std::map<std::string, entry> done_;
  std::set<std::string> busy_;
};

// The one store for a file, shared by every host of this process (a host
// that stops may still be answering while the next one starts).
std::shared_ptr<PrintedJobs> PrintedJobsAt(const std::string& path);

}  // namespace rprint
