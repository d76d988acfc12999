/*
 * Gives the settings page its ZeroTier state and runs the whole ZeroTier setup on one detached
 * thread at a time. StartZTSetup claims the single process-wide setupState under its mutex before
 * starting runSetup, which calls setupZeroTier. Each step reports a sentence through ztProgress,
 * and runSetup stores the final result. ZTState reads busy, msg and ok from that same state, so a
 * page polling it sees the progress while the setup runs. Every write goes through setLocked,
 * which also passes it to the test hook.
 */
#include "printsvc/zt.h"

#include <mutex>
#include <thread>

#include "base/file.h"
#include "base/text.h"
#include "rprint/config.h"
#include "rprint/paths.h"
#include "update/update.h"
#include "winsys/netif.h"
#include "ztsetup/ztsetup.h"

namespace printsvc {
namespace {

using std::chrono::seconds;

// The manifest check may take 15 s; the installer download may take 1200 s (20 minutes).
constexpr seconds kManifestLimit{15};
constexpr seconds kDownloadLimit{1200};

// The one setup of this process. Never destroyed, so that a setup still
// running while the process ends finds it in place.
struct setupState {
  std::mutex mu;
  bool busy = false;  // guarded by mu
  std::string msg;    // guarded by mu
  bool ok = false;    // guarded by mu
  std::function<void(const std::string&, bool, bool)> hook;  // guarded by mu; tests only
};

// The pointer is leaked on purpose, so no static destructor runs at exit while a detached setup
// thread may still lock mu.
setupState& state() {
  static setupState* s = new setupState;
  return *s;
}

// Sets the three fields; the caller holds mu.
void setLocked(setupState& s, bool busy, const std::string& msg, bool ok) {
  s.busy = busy;
  s.msg = msg;
  s.ok = ok;
  if (s.hook) s.hook(msg, busy, ok);
}

std::string joinWith(const std::vector<std::string>& v, const std::string& sep) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) out += (i ? sep : "") + v[i];
  return out;
}

// The checks go from the furthest stage back, so only the most advanced state that holds is
// reported: a PC that is Ready is never told it still waits to be authorised.
std::string hintFor(const ZTView& v) {
  if (v.Installed && v.Ready) return "已连上 ZeroTier，本机地址 " + joinWith(v.IPs, "、") + "。";
  if (v.Installed && v.Joined)
    return "已加入网络，正在等管理员在 ZeroTier 网络里授权本机（节点地址 " + v.Address +
           "）。授权后会自动分到 IP。";
  if (v.Installed) return "已装 ZeroTier，但还没加入网络。填上网络 ID 点「加入网络」。";
  if (!ztsetup::CanInstall()) return ztsetup::ManualInstallAdvice();
  return std::string("本机还没装 ZeroTier。填上网络 ID 点「安装并加入」，会自动下载安装") +
         (v.Legacy ? "（Win7 用 1.6 版）" : "") + "。";
}

// Deletes the downloaded installer when the setup returns, whichever way.
// The installer may hold the file a moment after msiexec has ended.
class removeOnExit {
 public:
  explicit removeOnExit(std::string path) : path_(std::move(path)) {}
  // Up to 20 tries, with 250 ms between failed ones, so the destructor waits about 5 s at most. It
  // stops as soon as the file is gone or removed, and leaves it in place if all tries fail.
  ~removeOnExit() {
    for (int i = 0; i < 20 && base::Exists(path_); ++i) {
      if (base::RemoveFile(path_)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
  }
  removeOnExit(const removeOnExit&) = delete;
  removeOnExit& operator=(const removeOnExit&) = delete;

 private:
  std::string path_;
};

// The setup runs without the lock, so ZTState can still read progress meanwhile; only the final
// result is stored under mu, and that store clears busy.
void runSetup(const std::string& id) {
  auto got = setupZeroTier(id);
  setupState& s = state();
  std::lock_guard<std::mutex> l(s.mu);
  if (got) setLocked(s, false, *got, true);
  else setLocked(s, false, got.error().text(), false);
}

}  // namespace

base::Json ZTView::ToJson() const {
  base::Json j = base::Json::object();
  j["installed"] = Installed;
  j["joined"] = Joined;
  j["ready"] = Ready;
  j["networkId"] = NetworkID;
  j["ips"] = base::Json::array();
  for (const auto& ip : IPs) j["ips"].push_back(ip);
  j["address"] = Address;
  j["hint"] = Hint;
  j["legacy"] = Legacy;
  j["busy"] = Busy;
  j["msg"] = Msg;
  j["msgOk"] = MsgOK;
  return j;
}

// The ZeroTier queries run before mu is taken, so a slow tool never blocks a setup thread that is
// reporting progress.
ZTView ZTState(const std::string& nwid) {
  ZTView v;
  v.NetworkID = ztsetup::normalizeID(nwid);
  if (v.NetworkID.empty()) {
    if (auto cfg = rprint::LoadConfig(rprint::ConfigPath())) v.NetworkID = cfg->ZTNetwork;
  }
  ztsetup::Status st = ztsetup::Query(v.NetworkID);
  v.Installed = st.Installed;
  v.Ready = st.Ready;
  v.IPs = st.IPs;
  // An adapter with an address means the PC is in the network even when the network is not in the
  // client's list.
  v.Joined = st.Joined || st.Ready;
  v.Legacy = BelowWin10();
  if (v.Installed) v.Address = ztsetup::ParseAddress(winsys::RunZeroTierCli({"info"}));
  v.Hint = hintFor(v);

  setupState& s = state();
  std::lock_guard<std::mutex> l(s.mu);
  v.Busy = s.busy;
  v.Msg = s.msg;
  v.MsgOK = s.ok;
  return v;
}

base::Status StartZTSetup(const std::string& nwid) {
  std::string id = ztsetup::normalizeID(nwid);
  if (!ztsetup::IsNWID(id))
    return base::Fail("网络 ID 不对，应该是 16 位（0-9、a-f），在 ZeroTier 管理页面能看到");
  setupState& s = state();
  {
    std::lock_guard<std::mutex> l(s.mu);
    if (s.busy) return base::Fail("正在安装，请稍等");
    setLocked(s, true, "正在准备…", false);
  }

  std::string path = rprint::ConfigPath();
  // The config is only written when it loads and its ID differs; a failed save is dropped.
  if (auto cfg = rprint::LoadConfig(path); cfg && cfg->ZTNetwork != id) {
    cfg->ZTNetwork = id;
    (void)rprint::SaveConfig(path, *cfg);
  }

  // If no thread can be started, busy is cleared again, otherwise every later start would be
  // refused as "正在安装".
  try {
    std::thread(runSetup, id).detach();
  } catch (const std::system_error&) {
    std::lock_guard<std::mutex> l(s.mu);
    setLocked(s, false, "无法启动后台任务", false);
    return base::Fail("无法启动后台任务");
  }
  return {};
}

void ztProgress(const std::string& sentence) {
  setupState& s = state();
  std::lock_guard<std::mutex> l(s.mu);
  // busy is kept as it is and ok is forced false, since ok only means something once a setup has
  // ended.
  setLocked(s, s.busy, sentence, false);
}

base::Result<std::string> setupZeroTier(const std::string& nwid) {
  ztsetup::Status st = ztsetup::Query(nwid);
  if (st.Installed) {
    if (st.Joined || st.Ready) return std::string("本机已经加入这个网络。");
    ztProgress("正在加入网络 " + nwid + "…");
    return ztsetup::Do("zt-join", {nwid});
  }
  if (!ztsetup::CanInstall()) return base::Fail(ztsetup::ManualInstallAdvice());

  ztProgress("正在获取 ZeroTier 安装包…");
  auto offer = update::CheckZeroTierFor("", BelowWin10(), kManifestLimit);
  if (!offer) return base::FailWrap("获取 ZeroTier 安装包失败", offer.error());
  if (!*offer) return base::Fail("网站上还没有放这个系统能用的 ZeroTier 安装包，请联系管理员");
  const update::Info& pkg = **offer;

  // The size is shown in MiB and rounded, e.g. 52428800 bytes gives "约 50 MB".
  ztProgress(base::Sprintf("正在下载 ZeroTier %s（约 %.0f MB）…", pkg.Version.c_str(),
                           static_cast<double>(pkg.Size) / 1048576));
  auto msi = update::Download(pkg, base::JoinPath(rprint::DataDir(), "update"), kDownloadLimit);
  if (!msi) return base::FailWrap("下载 ZeroTier 失败", msi.error());
  // Declared only after a successful download, so the installer file is removed after both a
  // failed and a successful install.
  removeOnExit cleanup(*msi);

  ztProgress(base::Sprintf("正在安装 ZeroTier %s，可能要一两分钟…", pkg.Version.c_str()));
  auto done = ztsetup::Do("zt-install", {*msi, nwid});
  if (!done) return base::Fail(done.error());
  return base::Sprintf("已安装 ZeroTier %s。", pkg.Version.c_str()) + *done;
}

void TEST_OnMessage(std::function<void(const std::string&, bool, bool)> hook) {
  setupState& s = state();
  std::lock_guard<std::mutex> l(s.mu);
  s.hook = std::move(hook);
}

}  // namespace printsvc
