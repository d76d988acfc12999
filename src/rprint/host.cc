#include "rprint/host.h"

#include <chrono>
#include <mutex>

#include "base/log.h"
#include "base/netutil.h"
#include "base/text.h"
#include "rprint/pdfopts.h"

namespace rprint {

namespace {

const char kRefused[] = "只接受 ZeroTier 或局域网内的连接\n";

// Compares in time that does not depend on where the texts differ.
bool ConstantTimeEqual(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i)
    diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
  return diff == 0;
}

// The first value of a query key, "" when missing.
std::string QueryValue(const base::HttpRequest& r, const std::string& key) {
  Query q = base::ParseQuery(r.RawQuery());
  auto it = q.find(key);
  return it == q.end() ? "" : it->second;
}

}  // namespace

base::Json ToJson(const PrintResult& r) {
  base::Json j = {{"ok", r.OK}, {"job", r.Job}};
  if (!r.Error.empty()) j["error"] = r.Error;
  return j;
}

bool AllowedPeer(const std::optional<boost::asio::ip::address>& ip) {
  if (!ip) return false;
  boost::asio::ip::address a = *ip;
  if (a.is_v6() && a.to_v6().is_v4_mapped())
    a = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, a.to_v6());
  if (a.is_loopback()) return true;
  if (a.is_v4()) {
    auto b = a.to_v4().to_bytes();
    if (b[0] == 10) return true;                              // 10.0.0.0/8
    if (b[0] == 172 && (b[1] & 0xF0) == 16) return true;      // 172.16.0.0/12
    if (b[0] == 192 && b[1] == 168) return true;              // 192.168.0.0/16
    if (b[0] == 169 && b[1] == 254) return true;              // 169.254.0.0/16
    if (b[0] == 100 && (b[1] & 0xC0) == 0x40) return true;    // 100.64.0.0/10
    return false;
  }
  auto b = a.to_v6().to_bytes();
  if ((b[0] & 0xFE) == 0xFC) return true;                     // fc00::/7
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return true;     // fe80::/10
  // An IPv4 address in IPv6 form that is not the mapped form above (for
  // example IPv4-compatible ::a.b.c.d) is not looked at further.
  return false;
}

std::string HostURL(const std::string& addr, int64_t port, const std::string& path) {
  std::string host = addr.find(':') != std::string::npos ? "[" + addr + "]" : addr;
  return "http://" + host + ":" + std::to_string(port) + path;
}

void writeJSON(base::HttpResponse& w, int status, const base::Json& v) {
  w.Send(status, "application/json; charset=utf-8", base::EncodeJSON(v) + "\n");
}

void Host::SetConfig(const ShareConfig& c) {
  std::unique_lock<std::shared_mutex> l(mu_);
  cfg_ = c;
}

ShareConfig Host::config() const {
  std::shared_lock<std::shared_mutex> l(mu_);
  return cfg_;
}

base::Status Host::Start(int port) {
  auto self = shared_from_this();
  base::HttpServerOptions opts;
  opts.header_timeout = std::chrono::seconds(15);
  opts.idle_timeout = std::chrono::seconds(60);
  opts.body_timeout = BodySilence;
  auto srv = std::make_unique<base::HttpServer>(
      [self](base::HttpRequest& r, base::HttpResponse& w) { self->Handle(r, w); }, opts);
  if (auto st = srv->Listen("", port); !st)
    return base::FailWrap(base::Sprintf("监听端口 %d 失败（可能被占用）", port), st.error());
  std::lock_guard<std::mutex> l(srv_mu_);
  srv_ = std::move(srv);
  return {};
}

int Host::Port() const {
  std::lock_guard<std::mutex> l(srv_mu_);
  return srv_ ? srv_->Port() : 0;
}

void Host::Stop() {
  std::unique_ptr<base::HttpServer> srv;
  {
    std::lock_guard<std::mutex> l(srv_mu_);
    srv = std::move(srv_);
  }
  if (srv) srv->Close(std::chrono::seconds(30));
}

void Host::Handle(base::HttpRequest& r, base::HttpResponse& w) {
  std::string host, port;
  if (!base::SplitHostPort(r.RemoteAddr(), host, port) || !AllowedPeer(base::ParseIP(host))) {
    w.Send(403, "text/plain; charset=utf-8", kRefused);
    return;
  }
  auto start = std::chrono::steady_clock::now();
  route(r, w);
  double secs =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::string& path = r.Path();
  if (secs > 3.0 && path.rfind("/v1/print", 0) != 0 && path != "/v1/driver")
    base::Logf("请求 %s 来自 %s 用了 %.1f 秒", path.c_str(), host.c_str(), secs);
}

void Host::route(base::HttpRequest& r, base::HttpResponse& w) {
  const std::string& p = r.Path();
  if (p == "/v1/info") return handleInfo(r, w);
  if (p == "/v1/caps") return handleCaps(r, w);
  if (routeJobs(r, w)) return;
  w.Send(404, "text/plain; charset=utf-8", "404 page not found\n");
}

bool Host::authorized(base::HttpRequest& r, const ShareConfig& cfg) const {
  if (cfg.Key.empty()) return true;
  return ConstantTimeEqual(r.RawHeader("X-OmbriPrint-Key"), cfg.Key);
}

std::optional<PrinterInfo> Host::sharedPrinter(base::HttpRequest& r, base::HttpResponse& w) {
  ShareConfig cfg = config();
  auto fail = [&](int status, const std::string& msg) {
    writeJSON(w, status, ToJson(PrintResult{false, 0, msg}));
    return std::nullopt;
  };
  if (!authorized(r, cfg)) return fail(401, "访问口令不对");
  std::string name = QueryValue(r, "printer");
  if (!cfg.Shared(name)) return fail(404, "共享端没有共享打印机「" + name + "」");
  auto list = Spool->Printers();
  if (!list) return fail(500, list.error().text());
  for (auto& p : *list)
    if (base::EqualFold(p.Name, name)) return p;
  return fail(404, "共享端找不到打印机「" + name + "」，可能已被删除");
}

void Host::handleInfo(base::HttpRequest& r, base::HttpResponse& w) {
  ShareConfig cfg = config();
  base::Json info = {{"name", Name}, {"version", Version}, {"needKey", !cfg.Key.empty()},
                     {"authorized", false}, {"addrs", nullptr}, {"printers", nullptr}};
  if (Addrs) {
    auto addrs = Addrs();
    if (!addrs.empty()) info["addrs"] = addrs;
  }
  if (authorized(r, cfg)) {
    info["authorized"] = true;
    auto list = Spool->Printers();
    if (!list) {
      writeJSON(w, 500, base::Json{{"error", list.error().text()}});
      return;
    }
    base::Json printers = base::Json::array();
    for (auto& p : *list)
      if (cfg.Shared(p.Name)) printers.push_back(ToJson(p));
    info["printers"] = std::move(printers);
  }
  if (PDF) info["pdf"] = true;
  writeJSON(w, 200, info);
}

void Host::handleCaps(base::HttpRequest& r, base::HttpResponse& w) {
  auto p = sharedPrinter(r, w);
  if (!p) return;
  PrinterCaps caps;
  if (PDF)
    if (auto c = PDF->Caps(p->Name)) caps = *c;
  writeJSON(w, 200, ToJson(caps));
}

}  // namespace rprint
