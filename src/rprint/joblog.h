// The job log: one JSON line per print job that passed through this PC,
// received from a peer ("in") or forwarded to a remote PC ("out").
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/json.h"

namespace rprint {

struct JobRecord {
  std::string Time;     // local "YYYY-MM-DD HH:MM:SS"; Add fills it when empty
  std::string Dir;      // "in" or "out"
  std::string Printer;  // in: the spooler's printer name; out: the local queue name
  std::string Doc;      // document name
  std::string Peer;     // in: the sender's name or address; out: the remote PC's name
  int64_t Bytes = 0;    // document size, uncompressed
  int64_t Wire = 0;     // bytes that crossed the network
  int64_t Millis = 0;   // duration in whole milliseconds
  bool OK = false;
  std::string Error;    // message of a failed job, "" otherwise

  bool operator==(const JobRecord&) const = default;
};

// The record as one line of the file writes it: keys "time", "dir",
// "printer", "doc", "peer", "bytes", "wire", "ms", "ok" in that order, then
// "error" only when it is not empty.
base::Json ToJson(const JobRecord& r);

// Keeps the newest records of one file. Every Add rewrites the whole file
// (written beside it as path + ".tmp", then renamed over it), so readers
// always find a complete file. Add may be called from any thread.
class JobLog {
 public:
  JobLog(std::string path, int max) : path_(std::move(path)), max_(max) {}

  // Stores the record, stamping the current local time when Time is empty.
  // Never reports a failure: a job's outcome does not depend on its record.
  // Lines of the file that cannot be parsed are dropped by the rewrite.
  // When the file cannot be read or written, the records are kept in
  // memory and written by a later Add; the file is never replaced by a
  // shorter history or by a partly written one.
  void Add(JobRecord r);

  const std::string& path() const { return path_; }

 private:
  void trim(std::vector<JobRecord>& recs) const;
  // Writes path + ".tmp" and renames it over the file; false when the file
  // was not replaced (it then stays as it was).
  bool rewrite(const std::vector<JobRecord>& recs) const;

  std::mutex mu_;
  const std::string path_;
  const int max_;
  // The list of the last rewrite, or of the last read that worked. It
  // stands in for the file when the file cannot be read, so a passing
  // failure (another program holds the file, it is briefly a folder) never
  // turns into a rewrite that drops the history. Guarded by mu_.
  std::vector<JobRecord> last_;
  bool known_ = false;    // last_ holds such a list; guarded by mu_
  // The last rewrite failed (on Windows a reader holding the file open can
  // refuse the rename; the disk may be full): last_ holds records the file
  // lacks, and the next Add writes from it. Guarded by mu_.
  bool unsaved_ = false;
  // Records added while the file could not be read and no list was known
  // yet; they go in after the records of the next read that works.
  // Guarded by mu_.
  std::vector<JobRecord> waiting_;
};

std::shared_ptr<JobLog> NewJobLog(std::string path, int max);

// Add for holders of a log that may be absent: nothing happens without a
// log or with an empty path.
void AddJob(JobLog* log, JobRecord r);

// At most count records of the file, newest first; empty when the file
// cannot be read. Takes no lock: it reads whichever complete file is there.
std::vector<JobRecord> RecentJobs(const std::string& path, int count);

// The data folder joined with "jobs.log".
std::string JobLogPath();

}  // namespace rprint
