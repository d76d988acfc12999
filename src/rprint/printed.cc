#include "rprint/printed.h"

#include <algorithm>
#include <vector>

#include "base/file.h"
#include "base/json.h"

namespace rprint {

const char kJobIDHeader[] = "X-OmbriPrint-Job";

bool ValidJobID(const std::string& id) {
  if (id.empty() || id.size() > 128) return false;
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
          c == '_' || c == ':' || c == '-'))
      return false;
  return true;
}

namespace {

std::string keyOf(const std::string& printer, const std::string& id) {
  return printer + '\n' + id;
}

std::string lineOf(const std::string& printer, const std::string& id, int64_t job, int64_t t) {
  base::Json j = {{"id", id}, {"printer", printer}, {"job", job}, {"t", t}};
  return j.dump(-1, ' ', false, base::Json::error_handler_t::replace) + "\n";
}

}  // namespace

PrintedJobs::PrintedJobs(std::string path, int64_t keepSeconds, size_t maxJobs)
    : path_(std::move(path)), keep_(keepSeconds), max_(maxJobs) {
  Clock = [] {
    return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count());
  };
}

void PrintedJobs::load() {
  if (loaded_) return;
  loaded_ = true;
  auto text = base::ReadFile(path_);
  if (!text) return;
  size_t at = 0;
  while (at < text->size()) {
    size_t end = text->find('\n', at);
    if (end == std::string::npos) end = text->size();
    auto j = base::ParseJSON(std::string_view(*text).substr(at, end - at));
    at = end + 1;
    ++appended_;
    // A line cut off by a crash, or anything else that is not a record, is
    // skipped.
    if (!j || !j->is_object()) continue;
    auto id = j->find("id");
    auto printer = j->find("printer");
    auto job = j->find("job");
    auto t = j->find("t");
    if (id == j->end() || !id->is_string() || printer == j->end() || !printer->is_string() ||
        job == j->end() || !job->is_number_integer() || t == j->end() || !t->is_number_integer())
      continue;
    entry e{job->get<int64_t>(), t->get<int64_t>(), printer->get<std::string>(),
            id->get<std::string>()};
    done_[keyOf(e.printer, e.id)] = e;
  }
  size_t had = done_.size();
  dropOld();
  if (done_.size() != had || appended_ > done_.size()) rewrite();
}

// Forgets jobs older than the keeping time, then the oldest beyond the bound.
void PrintedJobs::dropOld() {
  int64_t now = Clock();
  for (auto it = done_.begin(); it != done_.end();) {
    if (now - it->second.t > keep_) it = done_.erase(it);
    else ++it;
  }
  if (done_.size() <= max_) return;
  std::vector<std::pair<int64_t, std::string>> byAge;
  for (const auto& [k, e] : done_) byAge.emplace_back(e.t, k);
  std::sort(byAge.begin(), byAge.end());
  for (size_t i = 0; i < byAge.size() - max_; ++i) done_.erase(byAge[i].second);
}

void PrintedJobs::rewrite() {
  std::string all;
  for (const auto& [k, e] : done_) all += lineOf(e.printer, e.id, e.job, e.t);
  if (base::ReplaceFile(path_, all)) appended_ = done_.size();
}

PrintedJobs::Claim PrintedJobs::Begin(const std::string& printer, const std::string& id,
                                      int64_t& job) {
  std::lock_guard<std::mutex> l(mu_);
  load();
  std::string k = keyOf(printer, id);
  auto it = done_.find(k);
  if (it != done_.end() && Clock() - it->second.t <= keep_) {
    job = it->second.job;
    return Claim::kPrinted;
  }
  if (!busy_.insert(k).second) return Claim::kBusy;
  return Claim::kNew;
}

void PrintedJobs::Done(const std::string& printer, const std::string& id, int64_t job) {
  std::lock_guard<std::mutex> l(mu_);
  std::string k = keyOf(printer, id);
  busy_.erase(k);
  int64_t now = Clock();
  done_[k] = entry{job, now, printer, id};
  // One line added at the end; the whole file is written anew once it holds
  // twice the bound, so that it never grows further.
  ++appended_;
  if (appended_ >= 2 * max_) {
    dropOld();
    rewrite();
    return;
  }
  if (auto f = base::File::OpenAppend(path_)) {
    std::string line = lineOf(printer, id, job, now);
    (void)f->Write(line.data(), line.size());
    (void)f->Close();
  }
}

void PrintedJobs::Release(const std::string& printer, const std::string& id) {
  std::lock_guard<std::mutex> l(mu_);
  busy_.erase(keyOf(printer, id));
}

std::shared_ptr<PrintedJobs> PrintedJobsAt(const std::string& path) {
  static std::mutex mu;
  static std::map<std::string, std::shared_ptr<PrintedJobs>> all;
  std::lock_guard<std::mutex> l(mu);
  auto& p = all[path];
  if (!p) p = std::make_shared<PrintedJobs>(path);
  return p;
}

}  // namespace rprint
