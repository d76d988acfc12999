#include "rprint/runtime.h"

#include "base/file.h"
#include "base/log.h"
#include "base/text.h"
#include "rprint/cache.h"
#include "rprint/discover.h"
#include "rprint/forward.h"
#include "rprint/host.h"

namespace rprint {

Runtime::Runtime() = default;

Runtime::~Runtime() {
  if (poll_.joinable()) Stop();
}

void Runtime::Start() {
  stop_ = std::make_shared<base::StopSignal>();
  if (Spool && !IsCached(*Spool)) Spool = Cached(Spool, std::chrono::seconds(10));
  if (Spool) (void)Spool->Printers();  // starts the first load; waits for it (at most 25 s)
  {
    std::lock_guard<std::mutex> l(mu_);
    fwds_.clear();
    fwdKeys_.clear();
  }
  reload(true);
  poll_ = std::thread([this, stop = stop_] {
    while (!stop->WaitFor(PollInterval)) {
      reload(false);
      ++polls_;
    }
  });
}

void Runtime::Stop() {
  if (stop_) stop_->Fire();
  if (poll_.joinable()) poll_.join();
  std::lock_guard<std::mutex> l(mu_);
  stopHost();
  applyRemotes({});
}

int Runtime::Busy() {
  std::lock_guard<std::mutex> l(mu_);
  return host_ ? host_->Busy() : 0;
}

int Runtime::HostPort() {
  std::lock_guard<std::mutex> l(mu_);
  return host_ ? host_->Port() : 0;
}

std::vector<std::string> Runtime::ForwarderIDs() {
  std::lock_guard<std::mutex> l(mu_);
  std::vector<std::string> ids;
  for (auto& [id, f] : fwds_) ids.push_back(id);
  return ids;
}

void Runtime::reload(bool force) {
  auto t = base::ModTime(CfgPath);
  int64_t mtime = t ? *t : 0;
  std::lock_guard<std::mutex> l(mu_);
  if (!force && mtime == mtime_) return;
  auto cfg = LoadConfig(CfgPath);
  if (!cfg) {
    base::Logf("读设置失败: %s", cfg.error().text().c_str());
    return;
  }
  mtime_ = mtime;
  applyShare(cfg->Share);
  std::vector<Remote> remotes = cfg->Remotes ? *cfg->Remotes : std::vector<Remote>{};
  // The local queues follow the entries (not a stop: queued jobs stay).
  if (SyncQueues) {
    std::map<std::string, Remote> want;
    for (const auto& r : remotes) want[r.ID] = r;  // the last of equal IDs wins
    std::vector<Remote> list;
    for (const auto& [id, r] : want) list.push_back(r);
    SyncQueues(list, queues_);
  }
  applyRemotes(remotes);
}

bool Runtime::stopHost() {
  if (!host_) return false;
  host_->Stop();
  host_.reset();
  hostPort_ = 0;
  return true;
}

void Runtime::applyShare(const ShareConfig& s) {
  if (!s.Enabled) {
    if (stopHost()) base::Log("共享已关闭");
    return;
  }
  if (hostPort_ != s.Port) stopHost();
  if (host_) {
    host_->SetConfig(s);
    return;
  }
  auto h = std::make_shared<Host>();
  h->Spool = Spool;
  h->Log = Log;
  h->Name = Name;
  h->Version = Version;
  h->PDF = PDF;
  h->Addrs = LocalAddrs;
  h->TempDir = HostTempDir;
  h->SetConfig(s);
  if (auto st = h->Start(static_cast<int>(s.Port)); !st) {
    base::Logf("共享端启动失败: %s", st.error().text().c_str());
    return;
  }
  host_ = h;
  hostPort_ = s.Port;
  base::Logf("共享端已在端口 %lld 监听，共享 %s", static_cast<long long>(s.Port),
             base::JoinList(s.Printers ? *s.Printers : std::vector<std::string>{}).c_str());
}

namespace {

// Entries that forward the same way; Driver and AddedAt do not matter.
bool sameRemote(const Remote& a, const Remote& b) {
  return a.Port == b.Port && a.Key == b.Key && a.Printer == b.Printer &&
         a.LocalPort == b.LocalPort && a.LocalName == b.LocalName && a.HostName == b.HostName &&
         a.Mode == b.Mode && a.Queue == b.Queue &&
         a.Addrs.value_or(std::vector<std::string>{}) == b.Addrs.value_or(std::vector<std::string>{});
}

}  // namespace

void Runtime::applyRemotes(const std::vector<Remote>& remotes) {
  std::map<std::string, Remote> want;
  for (const auto& r : remotes) want[r.ID] = r;  // the last of equal IDs wins

  // All stops before any start, so a changed entry can take its port again.
  for (auto it = fwds_.begin(); it != fwds_.end();) {
    auto w = want.find(it->first);
    if (w != want.end() && sameRemote(w->second, fwdKeys_[it->first])) {
      ++it;
      continue;
    }
    it->second->Stop();
    fwdKeys_.erase(it->first);
    it = fwds_.erase(it);
  }
  for (const auto& [id, r] : want) {
    if (fwds_.count(id)) continue;
    auto f = std::make_shared<Forwarder>();
    f->R = r;
    f->Spool = Spool;
    f->Log = Log;
    f->From = Name;
    f->Options = JobOptions;
    if (ForwarderIdleLimit.count() > 0) f->IdleLimit = ForwarderIdleLimit;
    if (auto st = f->Start(); !st) {
      base::Logf("远程打印机「%s」转发启动失败: %s", r.LocalName.c_str(), st.error().text().c_str());
      continue;
    }
    fwds_[id] = f;
    fwdKeys_[id] = r;
    base::Logf("远程打印机「%s」→ %s「%s」已就绪（本机端口 %lld）", r.LocalName.c_str(),
               r.HostName.c_str(), r.Printer.c_str(), static_cast<long long>(r.LocalPort));
  }
}

}  // namespace rprint
