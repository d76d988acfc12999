#include "ztsetup/ztsetup.h"

#include <mutex>
#include <thread>

#include "base/file.h"
#include "base/text.h"
#include "winsys/netif.h"
#include "winsys/winsys.h"

namespace ztsetup {
namespace {

using std::chrono::milliseconds;

const char kBadID[] = "网络 ID 无效（应为 16 位十六进制）";
const char kServiceLate[] = "ZeroTier 服务未能在预期时间内启动，请重启电脑后再试";
const char kJoinSilent[] = "加入网络失败：zerotier-cli 无响应（服务可能尚未就绪）";
constexpr int kJoinAttempts = 6;

std::mutex hooksMu;
Timing timing;            // guarded by hooksMu
std::string testMsiexec;  // guarded by hooksMu

Timing currentTiming() {
  std::lock_guard<std::mutex> l(hooksMu);
  return timing;
}

void pause(const Timing& t, milliseconds d) {
  if (t.pause) t.pause(d);
  else std::this_thread::sleep_for(d);
}

bool asciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::vector<std::string_view> fields(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && asciiSpace(s[i])) ++i;
    size_t start = i;
    while (i < s.size() && !asciiSpace(s[i])) ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

std::vector<std::string_view> lines(std::string_view s) {
  std::vector<std::string_view> out;
  for (;;) {
    size_t nl = s.find('\n');
    out.push_back(s.substr(0, nl));
    if (nl == std::string_view::npos) return out;
    s.remove_prefix(nl + 1);
  }
}

const std::string_view kStatusTokens[] = {"OK",        "ACCESS_DENIED", "REQUESTING_CONFIGURATION",
                                          "NOT_FOUND", "PORT_ERROR",    "AUTHENTICATION_REQUIRED"};

// "zt-join": the service first, then up to six attempts 3 s apart.
base::Result<std::string> join(const std::string& given) {
  std::string id = normalizeID(given);
  if (!IsNWID(id)) return base::Fail(kBadID);
  Timing t = currentTiming();
  if (auto st = WaitService(t.joinServiceWait); !st) return base::Fail(st.error());
  std::string out;
  for (int i = 0; i < kJoinAttempts; ++i) {
    out = winsys::ZeroTierJoin(id);
    if (joinConfirmed(out)) return "已加入网络 " + id + "，等待管理员授权后会自动分配 IP。";
    pause(t, t.joinPause);
  }
  if (!base::TrimSpace(out).empty()) return base::Fail("加入网络失败: " + firstLine(out));
  return base::Fail(kJoinSilent);
}

}  // namespace

std::string normalizeID(std::string_view id) { return base::ToLower(base::TrimSpace(id)); }

bool IsNWID(std::string_view id) {
  std::string n = normalizeID(id);
  if (n.size() != 16) return false;
  for (char c : n)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string firstLine(std::string_view text) {
  return base::TrimSpace(text.substr(0, text.find_first_of("\r\n")));
}

std::string statusToken(std::string_view line) {
  for (auto f : fields(line))
    for (auto t : kStatusTokens)
      if (f == t) return std::string(t);
  return "";
}

bool isWaitingStatus(std::string_view token) {
  return token == "ACCESS_DENIED" || token == "REQUESTING_CONFIGURATION" ||
         token == "AUTHENTICATION_REQUIRED";
}

// "200 join OK", or a bare "ok" word in any case. The word must stand
// alone: "ok" inside another word ("authtoken.secret not found") is no
// confirmation.
bool joinConfirmed(std::string_view output) {
  if (output.find("200 join OK") != std::string_view::npos) return true;
  std::string lower = base::ToLower(output);
  auto isWordChar = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
  };
  for (size_t at = lower.find("ok"); at != std::string::npos; at = lower.find("ok", at + 1)) {
    bool before = at > 0 && isWordChar(lower[at - 1]);
    bool after = at + 2 < lower.size() && isWordChar(lower[at + 2]);
    if (!before && !after) return true;
  }
  return false;
}

Status Query(const std::string& nwid) {
  std::string id = normalizeID(nwid);
  Status s;
  s.Installed = winsys::ZeroTierInstalled();
  s.IPs = winsys::ipList(winsys::ZeroTierAddrs());
  if (!id.empty()) {
    // A partly typed ID would be found inside almost any line.
    if (IsNWID(id)) {
      for (auto raw : lines(winsys::RunZeroTierCli({"listnetworks"}))) {
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        std::string line = base::TrimSpace(raw);
        if (line.find("<nwid>") != std::string::npos) continue;
        if (base::ToLower(line).find(id) != std::string::npos) {
          s.Joined = true;
          break;
        }
      }
    }
  } else if (s.Installed && s.IPs.empty()) {
    for (auto line : lines(winsys::RunZeroTierCli({"listnetworks"}))) {
      if (isWaitingStatus(statusToken(line))) {
        s.Joined = true;
        break;
      }
    }
  }
  s.Ready = !s.IPs.empty();
  return s;
}

std::string ParseAddress(std::string_view info) {
  for (auto line : lines(info)) {
    auto f = fields(line);
    for (size_t i = 0; i + 1 < f.size(); ++i)
      if (f[i] == "info" && base::RuneCount(f[i + 1]) == 10) return base::ToLower(f[i + 1]);
  }
  return "";
}

base::Status WaitService(milliseconds limit) {
  Timing t = currentTiming();
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto [state, ok] = winsys::ServiceStatus(winsys::zeroTierService());
    if (ok && state == "Running") return {};
    if (std::chrono::steady_clock::now() > deadline) return base::Fail(kServiceLate);
    pause(t, t.servicePoll);
  }
}

bool MsiexecOK(int code) { return code == 0 || code == 1641 || code == 3010; }

base::Status InstallMSI(const std::string& path) {
  if (!base::Exists(path)) return base::Fail("安装包不存在: " + path);
  std::string program;
  {
    std::lock_guard<std::mutex> l(hooksMu);
    program = testMsiexec;
  }
  if (program.empty()) program = systemMsiexec();
  if (program.empty())
    return base::Fail(CanInstall() ? "静默安装失败: 找不到系统的 msiexec" : ManualInstallAdvice());

  Timing t = currentTiming();
  winsys::RunResult r = winsys::RunHidden(t.msiexecLimit, program, {"/i", path, "/qn", "/norestart"});
  int code = 0;
  if (r.error) {
    if (r.error->kind() != base::ErrKind::kExit) return base::FailWrap("静默安装失败", *r.error);
    code = static_cast<int>(r.error->code());
  }
  if (MsiexecOK(code)) return WaitService(t.installServiceWait);
  std::string line = firstLine(r.text);
  if (!line.empty())
    return base::Fail(base::Sprintf("静默安装失败（msiexec 退出码 %d）: %s", code, line.c_str()));
  return base::Fail(base::Sprintf("静默安装失败（msiexec 退出码 %d）", code));
}

base::Result<std::string> Do(const std::string& task, const std::vector<std::string>& args) {
  if (task == "zt-join") {
    if (args.empty()) return base::Fail("加网任务参数不全");
    return join(args[0]);
  }
  if (task == "zt-install") {
    if (args.empty()) return base::Fail("安装任务参数不全");
    if (auto st = InstallMSI(args[0]); !st) return base::Fail(st.error());
    if (args.size() > 1 && !base::TrimSpace(args[1]).empty()) return join(args[1]);
    return std::string("已安装 ZeroTier。");
  }
  return base::Fail("未知任务: " + task);
}

void TEST_SetTiming(const Timing& t) {
  std::lock_guard<std::mutex> l(hooksMu);
  timing = t;
}

void TEST_SetMsiexec(const std::string& program) {
  std::lock_guard<std::mutex> l(hooksMu);
  testMsiexec = program;
}

}  // namespace ztsetup
