#include "rprint/joblog.h"

#include <chrono>
#include <thread>

#include "base/clock.h"
#include "base/file.h"
#include "base/text.h"
#include "rprint/paths.h"

namespace rprint {
namespace {

// A line may hold at most this many bytes before its "\n".
constexpr size_t kMaxLine = (1 << 20) - 1;

std::string nowText() {
  base::LocalTime t = base::Now();
  return base::Sprintf("%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                       t.minute, t.second);
}

// Reads one line into a record the way a lenient JSON decoder fills a
// struct: keys in any letter case, unknown keys ignored, null leaves a
// field alone, a value of the wrong type spoils the line.
bool parseRecord(std::string_view line, JobRecord& r) {
  auto parsed = base::ParseJSON(line);
  if (!parsed) return false;
  base::Json& v = *parsed;
  if (!v.is_object()) return false;
  auto text = [](const base::Json& x, std::string& out) {
    if (x.is_null()) return true;
    if (!x.is_string()) return false;
    out = x.get<std::string>();
    return true;
  };
  auto number = [](const base::Json& x, int64_t& out) {
    if (x.is_null()) return true;
    long long n;
    if (!base::JsonInt64(x, n)) return false;
    out = n;
    return true;
  };
  for (const auto& [key, x] : v.items()) {
    bool ok = true;
    if (base::EqualFold(key, "time")) ok = text(x, r.Time);
    else if (base::EqualFold(key, "dir")) ok = text(x, r.Dir);
    else if (base::EqualFold(key, "printer")) ok = text(x, r.Printer);
    else if (base::EqualFold(key, "doc")) ok = text(x, r.Doc);
    else if (base::EqualFold(key, "peer")) ok = text(x, r.Peer);
    else if (base::EqualFold(key, "bytes")) ok = number(x, r.Bytes);
    else if (base::EqualFold(key, "wire")) ok = number(x, r.Wire);
    else if (base::EqualFold(key, "ms")) ok = number(x, r.Millis);
    else if (base::EqualFold(key, "error")) ok = text(x, r.Error);
    else if (base::EqualFold(key, "ok")) {
      if (x.is_boolean()) r.OK = x.get<bool>();
      else ok = x.is_null();
    }
    if (!ok) return false;
  }
  return true;
}

// The records of the file in file order. Lines that do not parse are
// skipped; reading stops at a line longer than kMaxLine. A missing file
// holds no records; a file that cannot be opened or read (another program
// holds it, it is briefly a folder) is an error, never an empty list.
base::Result<std::vector<JobRecord>> readRecords(const std::string& path) {
  std::vector<JobRecord> out;
  auto f = base::File::Open(path);
  if (!f) {
    if (f.error().kind() == base::ErrKind::kNotExist) return out;
    return base::Fail(f.error());
  }
  auto take = [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    JobRecord r;
    if (parseRecord(line, r)) out.push_back(std::move(r));
  };
  std::string line;
  char buf[64 * 1024];
  for (;;) {
    auto n = f->Read(buf, sizeof buf);
    if (!n) return base::Fail(n.error());
    if (*n == 0) break;
    std::string_view chunk(buf, *n);
    while (!chunk.empty()) {
      size_t nl = chunk.find('\n');
      std::string_view part = chunk.substr(0, nl);
      if (line.size() + part.size() > kMaxLine) return out;
      line.append(part);
      if (nl == std::string_view::npos) break;
      take(line);
      line.clear();
      chunk.remove_prefix(nl + 1);
    }
  }
  if (!line.empty()) take(line);
  return out;
}

// Writes every record as one line through a 4096-byte buffer.
base::Status writeRecords(base::File& f, const std::vector<JobRecord>& recs) {
  std::string buf;
  buf.reserve(4096);
  for (const JobRecord& r : recs) {
    std::string line = base::EncodeJSON(ToJson(r));
    line += '\n';
    if (buf.size() + line.size() > 4096 && !buf.empty()) {
      if (auto st = f.Write(buf.data(), buf.size()); !st) return st;
      buf.clear();
    }
    if (line.size() >= 4096) {
      if (auto st = f.Write(line.data(), line.size()); !st) return st;
    } else {
      buf += line;
    }
  }
  if (!buf.empty()) return f.Write(buf.data(), buf.size());
  return {};
}

// A reader holding the file open makes Windows refuse the rename; readers
// hold it only while they read it, so a few short retries (about 30 ms in
// all) normally get through. Add keeps the list when they do not.
bool renameWithRetry(const std::string& from, const std::string& to) {
  auto wait = std::chrono::milliseconds(1);
  for (int attempt = 0;; ++attempt) {
    if (base::Rename(from, to)) return true;
    if (attempt == 5) return false;
    std::this_thread::sleep_for(wait);
    wait *= 2;
  }
}

}  // namespace

base::Json ToJson(const JobRecord& r) {
  base::Json v = {{"time", r.Time},   {"dir", r.Dir},     {"printer", r.Printer},
                  {"doc", r.Doc},     {"peer", r.Peer},   {"bytes", r.Bytes},
                  {"wire", r.Wire},   {"ms", r.Millis},   {"ok", r.OK}};
  if (!r.Error.empty()) v["error"] = r.Error;
  return v;
}

void JobLog::Add(JobRecord r) {
  if (path_.empty()) return;
  if (r.Time.empty()) r.Time = nowText();

  std::lock_guard<std::mutex> lock(mu_);
  // The list to write: after a failed rewrite the one that was not saved;
  // else the file's; when the file cannot be read, the list known from the
  // last read or rewrite. A failed read never stands for an empty file:
  // with no list known the record waits for a read that works.
  std::vector<JobRecord> recs;
  if (unsaved_) {
    recs = std::move(last_);
  } else if (auto read = readRecords(path_)) {
    recs = std::move(*read);
  } else if (known_) {
    recs = std::move(last_);
  } else {
    waiting_.push_back(std::move(r));
    trim(waiting_);
    return;
  }
  for (JobRecord& w : waiting_) recs.push_back(std::move(w));
  waiting_.clear();
  recs.push_back(std::move(r));
  trim(recs);

  last_ = std::move(recs);
  known_ = true;
  unsaved_ = !rewrite(last_);
}

void JobLog::trim(std::vector<JobRecord>& recs) const {
  size_t keep = max_ > 0 ? static_cast<size_t>(max_) : 0;
  if (recs.size() > keep) recs.erase(recs.begin(), recs.end() - keep);
}

bool JobLog::rewrite(const std::vector<JobRecord>& recs) const {
  base::MkdirAll(base::DirName(path_));
  std::string tmp = path_ + ".tmp";
  auto f = base::File::Create(tmp);
  if (!f) return false;
  // A .tmp that was not written whole (a full disk, a short write) never
  // replaces the good file.
  auto written = writeRecords(*f, recs);
  auto closed = f->Close();
  if (!written || !closed) {
    (void)base::RemoveFile(tmp);
    return false;
  }
  return renameWithRetry(tmp, path_);
}

std::shared_ptr<JobLog> NewJobLog(std::string path, int max) {
  return std::make_shared<JobLog>(std::move(path), max);
}

void AddJob(JobLog* log, JobRecord r) {
  if (log) log->Add(std::move(r));
}

std::vector<JobRecord> RecentJobs(const std::string& path, int count) {
  std::vector<JobRecord> all = readRecords(path).value_or(std::vector<JobRecord>{});
  std::vector<JobRecord> out;
  for (auto it = all.rbegin(); it != all.rend() && static_cast<int>(out.size()) < count; ++it)
    out.push_back(std::move(*it));
  return out;
}

std::string JobLogPath() { return base::JoinPath(DataDir(), "jobs.log"); }

}  // namespace rprint
