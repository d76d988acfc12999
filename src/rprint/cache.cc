/*
 * Wraps a Spooler so that printer lists are served from memory, shared through CacheState with a
 * detached refresh thread. Printers starts at most one refresh when the list is missing or older
 * than ttl. Only before the first refresh ends does it wait, for up to firstWait. Refresh stores
 * the result under the mutex and wakes the waiters the first time. All other operations go
 * straight to the wrapped spooler.
 */
#include "rprint/cache.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace rprint {
namespace {

using Clock = CacheOptions::Clock;

// Everything a refresh touches, shared between the cache and its refresh
// task so that a task outliving the cache never reaches freed memory.
struct CacheState {
  std::shared_ptr<Spooler> spooler;
  Clock::duration ttl;
  CacheOptions opts;

  std::mutex mu;  // guards the fields below
  std::condition_variable ready;  // broadcast when the first refresh ends
  std::vector<PrinterInfo> list;
  std::optional<base::Error> err;
  std::optional<Clock::time_point> at;  // end of the last refresh; none yet: empty
  bool refreshing = false;
};

// The spooler is asked without the lock, so callers can still be answered from the old list during
// a slow listing. at is set even when the listing fails, so the age of a failed refresh is also
// counted from its end.
void Refresh(const std::shared_ptr<CacheState>& s) {
  auto got = s->spooler->Printers();
  std::lock_guard<std::mutex> l(s->mu);
  bool first = !s->at;
  if (got) {
    s->list = std::move(*got);
    s->err.reset();
  } else if (first) {
    s->list.clear();
    s->err = got.error();
  }
  s->at = s->opts.now();
  s->refreshing = false;
  if (first) s->ready.notify_all();
}

class CachedSpooler : public Spooler {
 public:
  CachedSpooler(std::shared_ptr<Spooler> spooler, Clock::duration ttl, CacheOptions opts)
      : s_(std::make_shared<CacheState>()) {
    s_->spooler = std::move(spooler);
    s_->ttl = ttl;
    s_->opts = std::move(opts);
  }

  base::Result<std::vector<PrinterInfo>> Printers() override {
    // The deadline uses the real clock, unlike the age, which uses opts.now.
    auto deadline = Clock::now() + s_->opts.firstWait;
    std::unique_lock<std::mutex> l(s_->mu);
    // The age must exceed ttl strictly: with ttl 10 s, a list 10 s old is served as it is, and one
    // 11 s old starts a refresh.
    if (!s_->refreshing && (!s_->at || s_->opts.now() - *s_->at > s_->ttl)) {
      s_->refreshing = true;
      try {
        // The lambda copies s_, so the state outlives a cache destroyed mid-refresh.
        std::thread([s = s_] { Refresh(s); }).detach();
      } catch (const std::system_error&) {
        s_->refreshing = false;  // no thread to be had: the next call tries again
      }
    }
    if (!s_->at && s_->opts.TEST_onWait) {
      l.unlock();
      s_->opts.TEST_onWait();
      l.lock();
    }
    // Returns at once when a list already exists. If the deadline passes before the first refresh,
    // at, err and list are all still empty, so the caller gets an empty list and no error.
    s_->ready.wait_until(l, deadline, [&] { return s_->at.has_value(); });
    if (s_->err) return base::Fail(*s_->err);
    return s_->list;
  }

  base::Result<int64_t> PrintRaw(const std::string& printer, const std::string& doc,
                                 base::Reader& data) override {
    return s_->spooler->PrintRaw(printer, doc, data);
  }
  std::pair<std::string, std::string> CurrentDoc(const std::string& printer) override {
    return s_->spooler->CurrentDoc(printer);
  }
  CurrentJobInfo CurrentJob(const std::string& printer) override {
    return s_->spooler->CurrentJob(printer);
  }
  base::Result<DriverPkg> DriverPackage(const std::string& driver) override {
    return s_->spooler->DriverPackage(driver);
  }

 private:
  std::shared_ptr<CacheState> s_;
};

}  // namespace

std::shared_ptr<Spooler> Cached(std::shared_ptr<Spooler> spooler, Clock::duration ttl,
                                CacheOptions opts) {
  return std::make_shared<CachedSpooler>(std::move(spooler), ttl, std::move(opts));
}

// Only objects made by Cached have this dynamic type, so the cast tells the two apart.
bool IsCached(const Spooler& s) { return dynamic_cast<const CachedSpooler*>(&s) != nullptr; }

}  // namespace rprint
