/*
 * Serves the settings page and its JSON API to a browser on the same machine. handler refuses any
 * Host header other than this server, marks every answer no-store and dispatches by path. Routes
 * that change something go through post, which also demands POST and a custom header. handleState
 * builds a snapshot from the config file, the spooler, the job log and the update message;
 * handleShare decodes a body and hands it to saveShare, which writes the config under mu_.
 * handleUpdate leaves the download to a detached thread that reports through the shared updBox,
 * and serveUI keeps a server listening until stop fires.
 */
#include "ombrihost/webui.h"

#include <system_error>
#include <thread>

#include "base/json.h"
#include "base/log.h"
#include "base/netutil.h"
#include "base/text.h"
#include "base/url.h"
#include "ombrihost/page.h"
#include "printsvc/autoupdate.h"
#include "printsvc/printsvc.h"
#include "printsvc/zt.h"
#include "rprint/config.h"
#include "rprint/host.h"
#include "rprint/joblog.h"
#include "rprint/forward.h"
#include "rprint/paths.h"
#include "rprint/spool.h"
#include "update/update.h"
#include "winsys/netif.h"
#include "winsys/winsys.h"

namespace ombrihost {

namespace {

// One name for both the add and the remove call, so switching sharing off removes the very rule
// that switching it on created.
constexpr char kRuleName[] = "Ombri远程打印";
// Caps for readBody: a 70000-byte share body reads as absent and gets the "bad request" answer.
constexpr size_t kMaxShareBody = 65536;
constexpr size_t kMaxZTSetupBody = 4096;
constexpr int kRecentJobs = 50;
constexpr std::chrono::seconds kCheckLimit{10};
constexpr char kNotInstalled[] = "这份程序不是用安装包装的，请到下载中心下载安装包覆盖安装";

void forbidden(base::HttpResponse& w) { w.Send(403, "text/plain; charset=utf-8", "forbidden\n"); }

void writeJSON(base::HttpResponse& w, const base::Json& v) { rprint::writeJSON(w, 200, v); }

// A missing printer list becomes JSON null rather than [], so the page can tell "no list" from an
// empty one.
base::Json shareJSON(const rprint::ShareConfig& s) {
  return {{"enabled", s.Enabled},
          {"port", s.Port},
          {"key", s.Key},
          {"printers", s.Printers ? base::Json(*s.Printers) : base::Json(nullptr)}};
}

base::Json ipJSON(const std::vector<winsys::ZTAddr>& addrs) {
  base::Json out = base::Json::array();
  for (auto& ip : winsys::ipList(addrs)) out.push_back(std::move(ip));
  return out;
}

// Reads at most max bytes of the body; absent when it is longer or cannot
// be read.
std::optional<std::string> readBody(base::HttpRequest& r, size_t max) {
  std::string body;
  char buf[8192];
  for (;;) {
    auto n = r.Body().Read(buf, sizeof buf);
    // A failed read drops everything read so far; only a read of 0 bytes ends the body.
    if (!n) return std::nullopt;
    if (*n == 0) return body;
    // Checked before appending, so a body of exactly max bytes passes: with max 4096, 4000 bytes
    // plus a further 200 give 4200 and the body is refused.
    if (body.size() + *n > max) return std::nullopt;
    body.append(buf, *n);
  }
}

// The body of /api/share. Keys match ignoring letter case; missing keys
// and null read as off, no list and no key; any other type is refused.
struct shareRequest {
  bool enabled = false;
  std::optional<std::vector<std::string>> printers;
  std::string key;
};

std::optional<shareRequest> decodeShare(const std::string& body) {
  auto v = base::ParseJSON(body);
  if (!v || !v->is_object()) return std::nullopt;
  shareRequest req;
  for (auto it = v->begin(); it != v->end(); ++it) {
    std::string k = base::ToLower(it.key());
    const base::Json& x = it.value();
    // A null leaves the default in place; keys other than the three are ignored, and when two keys
    // differ only in case the one met later wins.
    if (x.is_null()) continue;
    if (k == "enabled") {
      if (!x.is_boolean()) return std::nullopt;
      req.enabled = x.get<bool>();
    } else if (k == "key") {
      if (!x.is_string()) return std::nullopt;
      req.key = x.get<std::string>();
    } else if (k == "printers") {
      if (!x.is_array()) return std::nullopt;
      std::vector<std::string> list;
      for (const auto& e : x) {
        // Null entries in the list are kept as "" instead of refusing the body.
        if (!e.is_null() && !e.is_string()) return std::nullopt;
        list.push_back(e.is_null() ? "" : e.get<std::string>());
      }
      req.printers = std::move(list);
    }
  }
  return req;
}

}  // namespace

bool localHost(const std::string& value, int port) {
  std::string host = value, p;
  // When a port is split off its text must equal the number exactly: with port 9641,
  // "LOCALHOST:9641" passes and "localhost:09641" or "localhost:80" does not; "[::1]:9641" splits
  // to "::1" and is refused below.
  if (std::string h; base::SplitHostPort(value, h, p)) {
    if (p != std::to_string(port)) return false;
    host = h;
  }
  // The address is compared exactly, only the name ignores case.
  return host == "127.0.0.1" || base::ToLower(host) == "localhost";
}

webUI::webUI(rprint::Runtime& rt, uiTestHooks hooks) : rt_(rt), hooks_(std::move(hooks)) {}

void webUI::handler(base::HttpRequest& r, base::HttpResponse& w) {
  // Checked before every route, the static files included, so a request naming any other host gets
  // 403 and nothing else.
  if (!localHost(r.Header("Host"), hooks_.port)) return forbidden(w);
  // Keeps the browser from reusing an old state or API answer.
  w.SetHeader("Cache-Control", "no-store");
  const std::string& p = r.Path();
  if (p == "/icon.png") return handleIcon(r, w);
  if (p == "/api/state") return handleState(r, w);
  if (p == "/api/share") return post(r, w, &webUI::handleShare);
  if (p == "/api/check-update") return post(r, w, &webUI::handleCheckUpdate);
  if (p == "/api/update") return post(r, w, &webUI::handleUpdate);
  if (p == "/api/zt") return handleZT(r, w);
  if (p == "/api/zt-setup") return post(r, w, &webUI::handleZTSetup);
  // Every other path lands here; handleIndex answers 404 for all but "/".
  handleIndex(r, w);
}

void webUI::post(base::HttpRequest& r, base::HttpResponse& w,
                 void (webUI::*op)(base::HttpRequest&, base::HttpResponse&)) {
  // Both conditions are needed: a plain link or form post can neither add a custom header nor, for
  // a link, send POST.
  if (r.Method() != "POST" || r.Header("X-OmbriPrint-UI") != "1") return forbidden(w);
  (this->*op)(r, w);
}

void webUI::handleIndex(base::HttpRequest& r, base::HttpResponse& w) {
  if (r.Path() != "/") {
    w.Send(404, "text/plain; charset=utf-8", "404 page not found\n");
    return;
  }
  // Asks Internet Explorer to use its newest rendering mode for the page.
  w.SetHeader("X-UA-Compatible", "IE=edge");
  w.Send(200, "text/html; charset=utf-8", embedded::kIndexHtml);
}

void webUI::handleIcon(base::HttpRequest&, base::HttpResponse& w) {
  w.Send(200, "image/png", embedded::kIconPng);
}

void webUI::handleState(base::HttpRequest&, base::HttpResponse& w) {
  // Every part starts empty or off, so a source that fails below leaves only its own part empty
  // and the page still gets the rest.
  base::Json st = {{"version", printsvc::kVersion},
                   {"machine", printsvc::Hostname()},
                   {"ztAddrs", ipJSON(winsys::ZeroTierAddrs())},
                   {"lanAddrs", ipJSON(winsys::LANAddrs())},
                   {"share", shareJSON(rprint::ShareConfig{false, 0, "", std::nullopt})},
                   {"printers", base::Json::array()},
                   {"jobs", base::Json::array()},
                   {"dataDir", rprint::DataDir()},
                   {"update", updMsg()},
                   {"error", ""}};
  std::string err;
  if (auto cfg = rprint::LoadConfig(rt_.CfgPath)) st["share"] = shareJSON(cfg->Share);
  else err = "读设置失败: " + cfg.error().text();

  if (rt_.Spool) {
    auto list = rt_.Spool->Printers();
    if (!list) {
      // A spooler error replaces a config error, so the page sees only the later of the two.
      err = list.error().text();
    } else {
      for (const auto& p : *list)
        if (!rprint::IsForwardPort(p.Port)) st["printers"].push_back(rprint::ToJson(p));
    }
  }
  if (rt_.Log)
    for (const auto& j : rprint::RecentJobs(rt_.Log->path(), kRecentJobs))
      st["jobs"].push_back(rprint::ToJson(j));
  // "" when config and spooler were both read.
  st["error"] = err;
  writeJSON(w, st);
}

void webUI::handleShare(base::HttpRequest& r, base::HttpResponse& w) {
  std::optional<shareRequest> req;
  if (auto body = readBody(r, kMaxShareBody)) req = decodeShare(*body);
  // Unreadable, oversized and malformed bodies all get the same answer.
  if (!req) return writeJSON(w, {{"error", "请求格式不对"}});
  writeJSON(w, {{"error", saveShare(req->enabled, req->printers, req->key)}});
}

std::string webUI::saveShare(bool enabled, const std::optional<std::vector<std::string>>& printers,
                             const std::string& key) {
  // Held across load, firewall step and save, so two saves cannot both load the same file and drop
  // each other's change.
  std::lock_guard<std::mutex> l(mu_);
  // Refused before the file is read; switching off accepts any list.
  if (enabled && (!printers || printers->empty())) return "请至少勾选一台要共享的打印机";
  auto cfg = rprint::LoadConfig(rt_.CfgPath);
  if (!cfg) return "读设置失败: " + cfg.error().text();
  cfg->Share.Enabled = enabled;
  cfg->Share.Printers = printers;
  cfg->Share.Key = base::TrimSpace(key);
  if (enabled) {
    auto ensure = hooks_.ensureFirewall ? hooks_.ensureFirewall : winsys::EnsureFirewallRule;
    // The port comes from the config file, not the request; a firewall failure returns before
    // saving, so the file keeps its earlier setting.
    if (auto st = ensure(kRuleName, static_cast<int>(cfg->Share.Port), "TCP", "LocalSubnet"); !st)
      return st.error().text();
  } else {
    // Nothing may be left open; a rule that is not there is no failure.
    auto remove = hooks_.removeFirewall ? hooks_.removeFirewall : winsys::RemoveFirewallRule;
    // Its result is ignored.
    remove(kRuleName);
  }
  // The firewall step has already been done when the save fails here.
  if (auto st = rprint::SaveConfig(rt_.CfgPath, *cfg); !st) return "保存失败: " + st.error().text();
  return "";
}

// Only an installed copy can update itself, so a copy of any other kind
// gets the advice to install, whatever the server said. The server is
// asked all the same.
void webUI::handleCheckUpdate(base::HttpRequest&, base::HttpResponse& w) {
  base::Json out = {{"current", printsvc::kVersion}};
  auto offer = update::Check("", "printer", update::kSetup, printsvc::kVersion, kCheckLimit);
  // The edition test comes first, so a copy that is not installed shows kNotInstalled even when
  // the server answered with an error.
  if (update::DetectEdition() != update::kSetup) {
    out["error"] = kNotInstalled;
  } else if (!offer) {
    out["error"] = offer.error().text();
  } else if (*offer) {
    out["available"] = true;
    out["version"] = (*offer)->Version;
  }
  writeJSON(w, out);
}

// The attempt downloads for minutes: the page gets its answer at once and
// follows the attempt through "update" of the state.
void webUI::handleUpdate(base::HttpRequest&, base::HttpResponse& w) {
  // Set before the thread starts, so the very next state poll shows the download.
  setUpd("正在下载新版本…");
  // Captures a copy of the shared box, a pointer to the runtime and a copy of the spec, never
  // this, so the thread may outlive the webUI.
  auto attempt = [upd = upd_, rt = &rt_, spec = hooks_.spec] {
    // user true: the attempt is neither counted nor limited; "" means there was nothing newer.
    auto got = printsvc::TryUpdate(rt, true, spec);
    std::string msg;
    if (!got) msg = "更新失败：" + got.error().text();
    else if (!got->empty())
      msg = base::Sprintf("正在安装 %s，服务马上重启，约 1 分钟后刷新页面", got->c_str());
    else msg = "已是最新版本";
    std::lock_guard<std::mutex> l(upd->updMu);
    upd->updMsg = msg;
  };
  // std::thread throws std::system_error when no thread can be started; detaching lets the handler
  // answer at once.
  try {
    std::thread(attempt).detach();
  } catch (const std::system_error&) {
    setUpd("更新失败：无法启动更新任务");
  }
  // Always "": the outcome reaches the page through "update" of the state.
  writeJSON(w, {{"error", ""}});
}

// The page asks about the ID being typed, or with none about the saved
// one.
void webUI::handleZT(base::HttpRequest& r, base::HttpResponse& w) {
  // "" when the query has no nwid.
  std::string nwid = base::QueryFirst(base::ParseQuery(r.RawQuery()), "nwid");
  writeJSON(w, printsvc::ZTState(nwid).ToJson());
}

// A body that cannot be read or decoded leaves the ID empty, and the
// setup's own check of the ID then answers.
void webUI::handleZTSetup(base::HttpRequest& r, base::HttpResponse& w) {
  std::string nwid;
  if (auto body = readBody(r, kMaxZTSetupBody))
    if (auto v = base::ParseJSON(*body); v && v->is_object())
      for (auto it = v->begin(); it != v->end(); ++it)
        if (base::ToLower(it.key()) == "nwid" && it.value().is_string())
          nwid = it.value().get<std::string>();
  auto st = printsvc::StartZTSetup(nwid);
  writeJSON(w, {{"error", st ? "" : st.error().text()}});
}

void webUI::setUpd(const std::string& msg) {
  std::lock_guard<std::mutex> l(upd_->updMu);
  upd_->updMsg = msg;
}

std::string webUI::updMsg() {
  std::lock_guard<std::mutex> l(upd_->updMu);
  return upd_->updMsg;
}

void serveUI(rprint::Runtime& rt, base::StopSignal& stop, const uiTestHooks& hooks) {
  auto ui = std::make_shared<webUI>(rt, hooks);
  base::HttpServerOptions opts;
  opts.header_timeout = std::chrono::seconds(10);
  while (!stop.Fired()) {
    // A fresh server for each try; the handler captures the shared ui, not this frame.
    base::HttpServer srv([ui](base::HttpRequest& r, base::HttpResponse& w) { ui->handler(r, w); },
                         opts);
    // Listen returns once the port is open; the thread then blocks until stop and closes the
    // server.
    if (auto st = srv.Listen("127.0.0.1", hooks.port); st) {
      stop.Wait();
      srv.Close();
      return;
    } else {
      base::Logf("设置网页启动失败（端口 %d）: %s，30 秒后重试", hooks.port,
                 st.error().text().c_str());
    }
    // True when stop fired during the pause, which ends the retries.
    if (stop.WaitFor(hooks.retry)) return;
  }
}

}  // namespace ombrihost
