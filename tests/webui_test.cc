// The settings server against a real server on a loopback port: the Host
// and state-changing checks, the routes, the state query with a real job
// log, and saving the share settings into a real config.json with the
// stand-in netsh opening the firewall.
#include "ombrihost/webui.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/file.h"
#include "base/json.h"
#include "base/proc.h"
#include "base/text.h"
#include "ombrihost/page.h"
#include "printsvc/printsvc.h"
#include "rprint/joblog.h"
#include "rprint/paths.h"
#include "support/fake_spool.h"
#include "support/http_client.h"
#include "support/log_capture.h"
#include "support/tempdir.h"
#include "support/ui_server.h"
#include "support/wait.h"
#include "winsys/helpers_test.h"
#include "winsys/netif.h"
#include "winsys/netsh.h"

namespace ombrihost {
namespace {

using testsupport::HttpAnswer;
using testsupport::HttpCall;
using testsupport::WaitUntil;

// The settings server on a port of its own, with the firewall rule going
// through the stand-in netsh (Windows goes there anyway; Linux leaves
// firewalls alone, so the test hands it the netsh commands).
class WebUITest : public winsys::testing::HelperTest {
 protected:
  // The runtime keeps its config and job log in the fixture's folder. The firewall hooks call the
  // netsh helpers directly, so every rule change goes through the recorded netsh commands on every
  // platform.
  void SetUp() override {
    HelperTest::SetUp();
    spool = std::make_shared<testsupport::FakeSpooler>();
    rt.CfgPath = base::JoinPath(dir_, "config.json");
    rt.Spool = spool;
    rt.Log = rprint::NewJobLog(base::JoinPath(dir_, "jobs.log"), 300);
    hooks().ensureFirewall = [](const std::string& name, int port, const std::string& protocol,
                                const std::string& remoteip) {
      return winsys::netshEnsureRule(name, port, protocol, remoteip);
    };
    hooks().removeFirewall = [](const std::string& name) { winsys::netshDeleteRule(name); };
  }
  // The UI server is stopped before the base fixture tears down the folder it uses.
  void TearDown() override {
    ui.Stop();
    HelperTest::TearDown();
  }

  void Start() { ASSERT_TRUE(ui.Start()); }
  uiTestHooks& hooks() { return ui.hooks; }

  HttpAnswer Call(const std::string& method, const std::string& target,
                  std::vector<std::pair<std::string, std::string>> headers = {},
                  const std::string& body = "") {
    return ui.Call(method, target, std::move(headers), body);
  }
  HttpAnswer Post(const std::string& target, const std::string& body) {
    return ui.Post(target, body);
  }
  // A refused share request still answers with status 200 and carries its reason in "error". An
  // empty string means the settings were saved. An answer without the field returns a marker that
  // shows the body in the failure message.
  std::string ShareError(const std::string& body) {
    HttpAnswer a = Post("/api/share", body);
    EXPECT_EQ(a.status, 200);
    base::Json j = ui.Object(a);
    if (!j.contains("error")) return "<bad answer: " + a.body + ">";
    return j["error"].get<std::string>();
  }
  // Every state answer must be JSON in UTF-8.
  base::Json State() {
    HttpAnswer a = Call("GET", "/api/state");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.Header("content-type"), "application/json; charset=utf-8");
    return ui.Object(a);
  }
  std::string Config() {
    auto text = base::ReadFile(rt.CfgPath);
    return text ? *text : "<missing>";
  }

  std::shared_ptr<testsupport::FakeSpooler> spool;
  rprint::Runtime rt;
  testsupport::UIServer ui{rt};
};

TEST_F(WebUITest, HostCheckAdmitsOnlyThisServerByLoopbackName) {
  Start();
  std::string port = std::to_string(hooks().port);
  struct Case {
    std::string host;
    bool ok;
  } cases[] = {
      {"127.0.0.1:" + port, true},
      {"localhost:" + port, true},
      {"LocalHost:" + port, true},
      {"LOCALHOST", true},
      {"127.0.0.1", true},
      {"127.0.0.1:80", false},
      {"127.0.0.1:", false},
      {"127.0.0.1:0" + port, false},
      {"localhost:9641", hooks().port == 9641},  // the server's own port only
      {"[::1]:" + port, false},
      {"[::1]", false},
      {"::1", false},
      {"[::ffff:127.0.0.1]:" + port, false},
      {"192.168.1.5:" + port, false},
      {"127.0.0.2:" + port, false},
      {"localhost.:" + port, false},
      {"evil.example:" + port, false},
      {"127.0.0.1.evil.example", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("Host: " + c.host);
    HttpAnswer a = Call("GET", "/api/state", {{"Host", c.host}});
    if (c.ok) {
      EXPECT_EQ(a.status, 200);
      // Accepted answers are never to be cached.
      EXPECT_EQ(a.Header("cache-control"), "no-store");
    } else {
      EXPECT_EQ(a.status, 403);
      EXPECT_EQ(a.body, "forbidden\n");
      EXPECT_EQ(a.Header("content-type"), "text/plain; charset=utf-8");
    }
  }
  // localHost is also checked directly, apart from the running server, with ports 9641 and 9640.
  EXPECT_TRUE(localHost("localhost:9641"));
  EXPECT_FALSE(localHost("localhost:9640"));
}

TEST_F(WebUITest, ListensOnTheLoopbackAddressOnly) {
  Start();
  HttpCall c;
  c.host = "127.0.0.2";  // also loopback, but not the address listened on
  c.target = "/api/state";
  c.timeout = std::chrono::seconds(5);
  EXPECT_EQ(testsupport::Http(hooks().port, c).status, 0);
}

// Each of the four state-changing routes needs a POST with the X-OmbriPrint-UI header set to
// exactly "1". A wrong method, a missing header, or "true", "0" or an empty value are all refused
// with 403.
TEST_F(WebUITest, StateChangingRoutesWantAPostFromThePage) {
  Start();
  struct Case {
    const char* title;
    std::string method;
    std::vector<std::pair<std::string, std::string>> headers;
  } cases[] = {
      {"GET with the header", "GET", {{"X-OmbriPrint-UI", "1"}}},
      {"PUT with the header", "PUT", {{"X-OmbriPrint-UI", "1"}}},
      {"POST without the header", "POST", {}},
      {"POST with the header true", "POST", {{"X-OmbriPrint-UI", "true"}}},
      {"POST with the header 0", "POST", {{"X-OmbriPrint-UI", "0"}}},
      {"POST with an empty header", "POST", {{"X-OmbriPrint-UI", ""}}},
  };
  std::string body = R"({"enabled":false})";
  for (const char* route : {"/api/share", "/api/check-update", "/api/update", "/api/zt-setup"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(route) + ": " + c.title);
      HttpAnswer a = Call(c.method, route, c.headers, body);
      EXPECT_EQ(a.status, 403);
      EXPECT_EQ(a.body, "forbidden\n");
    }
  }
  // After all the refusals, no config was written, no firewall command was run and no update was
  // started.
  EXPECT_EQ(Config(), "<missing>");
  EXPECT_TRUE(NetshCalls().empty());
  EXPECT_EQ(ui.UpdateMessage(), "") << "a refused request started an update";
  // The page's own request passes.
  EXPECT_EQ(ShareError(body), "");
}

// The page and the icon are served from the embedded copies, and the page is never cached.
TEST_F(WebUITest, PageIconAndUnknownPaths) {
  Start();
  HttpAnswer page = Call("GET", "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.Header("content-type"), "text/html; charset=utf-8");
  EXPECT_EQ(page.Header("x-ua-compatible"), "IE=edge");
  EXPECT_EQ(page.Header("cache-control"), "no-store");
  EXPECT_EQ(page.body, embedded::kIndexHtml);
  EXPECT_NE(page.body.find("Ombri远程打印"), std::string::npos);

  HttpAnswer icon = Call("GET", "/icon.png");
  EXPECT_EQ(icon.status, 200);
  EXPECT_EQ(icon.Header("content-type"), "image/png");
  EXPECT_EQ(icon.body, embedded::kIconPng);
  // A 72 x 72 picture, 8 bits per channel, RGBA (colour type 6).
  ASSERT_GE(icon.body.size(), 29u);
  EXPECT_TRUE(icon.body.starts_with("\x89PNG\r\n\x1a\n"));
  EXPECT_EQ(icon.body.substr(12, 4), "IHDR");
  EXPECT_EQ(icon.body.substr(16, 10), std::string("\0\0\0\x48\0\0\0\x48\x08\x06", 10));

  // Paths that are not routes fall to the page, which answers only "/".
  for (const char* path : {"/favicon.ico", "/api/state/", "/api/share/", "/index.html",
                           "/api/update/", "/api/check-update/"}) {
    SCOPED_TRACE(path);
    // Paths with a trailing slash or an unknown name are not routes, for GET and for POST alike.
    for (HttpAnswer a : {Call("GET", path), Post(path, "{}")}) {
      EXPECT_EQ(a.status, 404);
      EXPECT_EQ(a.body, "404 page not found\n");
    }
  }
  // Any method reads the state.
  EXPECT_EQ(Call("POST", "/api/state").status, 200);
}

// The state echoes the share settings from config.json, lists the printers that are not redirect
// ports, and holds the newest jobs first.
TEST_F(WebUITest, StateShowsSettingsPrintersAndNewestJobs) {
  ASSERT_TRUE(base::WriteFile(
      rt.CfgPath,
      R"({"share":{"enabled":true,"port":9650,"key":"k<&>","printers":["HP"]},"ztNetwork":"8056c2e21c000001"})"));
  // The two printers whose port begins with "OMBRIRP_" in either case are left out. OMBRIRP and
  // OMBRIRPX stay, offline or not.
  spool->SetPrinters({
      {"HP", "HP Driver", "USB001", "就绪", true, 1, true},
      {"到 PC-B 的 Canon", "Generic", "ombrirp_PC-B_9102", "就绪", true, 0, false},
      {"到 PC-C", "Generic", "OMBRIRP_X", "就绪", true, 0, false},
      {"Almost", "Generic", "OMBRIRP", "脱机", false, 0, false},
      {"Plain", "Generic", "OMBRIRPX", "就绪", true, 0, false},
  });
  // 60 jobs, P0 to P59, in time order. Only the newest 50 are returned, newest first, so P59 down
  // to P10 remain and P0 to P9 are dropped.
  for (int i = 0; i < 60; ++i) {
    rprint::JobRecord r;
    r.Time = base::Sprintf("2024-05-01 10:%02d:00", i);
    r.Dir = i % 2 ? "out" : "in";
    r.Printer = "P" + std::to_string(i);
    r.OK = true;
    rt.Log->Add(r);
  }
  Start();
  base::Json st = State();

  std::vector<std::string> keys;
  for (auto it = st.begin(); it != st.end(); ++it) keys.push_back(it.key());
  // The field order of the answer is fixed, not only the set of fields.
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "machine", "ztAddrs", "lanAddrs", "share",
                                            "printers", "jobs", "dataDir", "update", "error"}));
  EXPECT_EQ(st["version"], printsvc::kVersion);
  EXPECT_EQ(st["machine"], printsvc::Hostname());
  EXPECT_EQ(st["ztAddrs"], base::Json(winsys::ipList(winsys::ZeroTierAddrs())));
  EXPECT_TRUE(st["ztAddrs"].is_array());
  EXPECT_EQ(st["lanAddrs"], base::Json(winsys::ipList(winsys::LANAddrs())));
  EXPECT_TRUE(st["lanAddrs"].is_array());
  EXPECT_EQ(st["share"], base::ParseJSON(
                             R"({"enabled":true,"port":9650,"key":"k<&>","printers":["HP"]})")
                             .value());
  std::vector<std::string> printers;
  for (const auto& p : st["printers"]) printers.push_back(p["name"]);
  EXPECT_EQ(printers, (std::vector<std::string>{"HP", "Almost", "Plain"}));
  EXPECT_EQ(st["printers"][0], rprint::ToJson(spool->Printers()->front()));
  ASSERT_EQ(st["jobs"].size(), 50u);
  EXPECT_EQ(st["jobs"][0]["printer"], "P59");
  EXPECT_EQ(st["jobs"][49]["printer"], "P10");
  EXPECT_EQ(st["dataDir"], rprint::DataDir());
  EXPECT_EQ(st["update"], "");
  EXPECT_EQ(st["error"], "");
  // "<", ">" and "&" are escaped in the answer.
  HttpAnswer raw = Call("GET", "/api/state");
  EXPECT_NE(raw.body.find(R"("k\u003c\u0026\u003e")"), std::string::npos);
  EXPECT_TRUE(raw.body.ends_with("}\n"));
}

// With no config file, the share shows the defaults: off, port 9640, no key and a null printer
// list.
TEST_F(WebUITest, StateWithNothingYetHasEmptyLists) {
  Start();
  base::Json st = State();
  EXPECT_EQ(st["printers"], base::Json::array());
  EXPECT_EQ(st["jobs"], base::Json::array());
  EXPECT_EQ(st["share"], base::ParseJSON(
                             R"({"enabled":false,"port":9640,"key":"","printers":null})")
                             .value());
  EXPECT_EQ(st["error"], "");
}

// A config that does not parse is reported in "error". The share then shows port 0 instead of the
// default 9640, while the printers are still listed.
TEST_F(WebUITest, StateReportsTheLastProblem) {
  spool->SetPrinters({{"HP", "HP Driver", "USB001", "就绪", true, 1, true}});
  ASSERT_TRUE(base::WriteFile(rt.CfgPath, "{\"share\":"));
  Start();
  base::Json st = State();
  EXPECT_EQ(st["error"], "读设置失败: 设置文件不是有效的 JSON");
  EXPECT_EQ(st["share"], base::ParseJSON(
                             R"({"enabled":false,"port":0,"key":"","printers":null})")
                             .value());
  EXPECT_EQ(st["printers"].size(), 1u);

  // A file that cannot be read at all (here a folder in its place).
  ASSERT_TRUE(base::RemoveFile(rt.CfgPath));
  ASSERT_TRUE(base::MkdirAll(rt.CfgPath));
  st = State();
  std::string err = st["error"];
  EXPECT_TRUE(err.starts_with("读设置失败: ") && err.size() > std::string("读设置失败: ").size())
      << err;
  EXPECT_EQ(ShareError(R"({"enabled":false})"), err);

  // A failing printer list comes after the file and replaces its message.
  spool->FailPrinters("打印后台处理程序服务没有运行");
  st = State();
  EXPECT_EQ(st["error"], "打印后台处理程序服务没有运行");
  EXPECT_EQ(st["printers"], base::Json::array());
}

// The expected add command carries the port from the config file and limits access to the local
// subnet.
const char kRuleAdd[] =
    R"(["advfirewall","firewall","add","rule","name=Ombri远程打印","dir=in","action=allow","protocol=TCP","localport=9650","profile=any","remoteip=LocalSubnet"])";
const char kRuleDelete[] = R"(["advfirewall","firewall","delete","rule","name=Ombri远程打印"])";

// Turning sharing on first deletes any old rule, then adds the new one, and only then writes the
// file. The key is trimmed of spaces, tabs and newlines. Printers are stored as sent, even ones
// the spooler does not list. Port, remotes and ztNetwork are kept, while the unknown "extra" field
// is dropped.
TEST_F(WebUITest, SharingOnOpensThePortThenWritesTheFile) {
  ASSERT_TRUE(base::WriteFile(
      rt.CfgPath,
      R"({"share":{"enabled":false,"port":9650,"key":"","printers":null},"remotes":[{"id":"r1","hostName":"PC-B","addrs":["10.147.17.9"],"port":9640,"printer":"Canon","localName":"到 PC-B","localPort":9102}],"ztNetwork":"8056c2e21c000001","extra":1})"));
  Start();
  EXPECT_EQ(ShareError(R"({"enabled":true,"printers":["Canon","HP"],"key":" \t k1 \n"})"), "");

  EXPECT_EQ(NetshCalls(), (std::vector<std::string>{kRuleDelete, kRuleAdd}));
  EXPECT_EQ(NetshRules(), (std::vector<std::string>{kRuleAdd}));
  auto cfg = rprint::LoadConfig(rt.CfgPath);
  ASSERT_TRUE(cfg);
  EXPECT_TRUE(cfg->Share.Enabled);
  EXPECT_EQ(cfg->Share.Port, 9650);
  EXPECT_EQ(cfg->Share.Key, "k1");
  EXPECT_EQ(cfg->Share.Printers, (std::vector<std::string>{"Canon", "HP"}));
  ASSERT_TRUE(cfg->Remotes);
  EXPECT_EQ(cfg->Remotes->at(0).LocalPort, 9102);
  EXPECT_EQ(cfg->ZTNetwork, "8056c2e21c000001");
  EXPECT_EQ(Config().find("extra"), std::string::npos);
  // The file is written through a .tmp file beside it, which must be gone afterwards.
  EXPECT_FALSE(base::Exists(rt.CfgPath + ".tmp"));
}

// OMBRI_NETSH_FAIL makes the netsh add fail with that message. The request then reports exit code
// 1 and leaves config.json exactly as it was.
TEST_F(WebUITest, FailingFirewallLeavesTheFileAlone) {
  const std::string before = R"({"share":{"enabled":false,"port":9650,"key":"old","printers":["HP"]}})";
  ASSERT_TRUE(base::WriteFile(rt.CfgPath, before));
  base::Setenv("OMBRI_NETSH_FAIL", "请求的操作需要提升。");
  Start();
  EXPECT_EQ(ShareError(R"({"enabled":true,"printers":["HP"],"key":"new"})"),
            "添加防火墙规则失败: 退出码 1 (请求的操作需要提升。)");
  EXPECT_EQ(Config(), before);
  EXPECT_EQ(NetshCalls(), (std::vector<std::string>{kRuleDelete, kRuleAdd}));
}

// Turning sharing off runs only the delete command and saves even when that command fails.
TEST_F(WebUITest, SharingOffWritesTheFileEvenWhenNetshFails) {
  ASSERT_TRUE(base::WriteFile(rt.CfgPath,
                              R"({"share":{"enabled":true,"port":9650,"key":"k","printers":["HP"]}})"));
  Start();
  // No rule exists, so netsh's delete fails; saving goes on regardless.
  EXPECT_EQ(ShareError(R"({"enabled":false,"printers":["HP"],"key":"k"})"), "");
  EXPECT_EQ(NetshCalls(), (std::vector<std::string>{kRuleDelete}));
  auto cfg = rprint::LoadConfig(rt.CfgPath);
  ASSERT_TRUE(cfg);
  EXPECT_FALSE(cfg->Share.Enabled);
  EXPECT_EQ(cfg->Share.Printers, (std::vector<std::string>{"HP"}));

  // Off again with no list at all and no key: both are stored as given.
  EXPECT_EQ(ShareError(R"({})"), "");
  cfg = rprint::LoadConfig(rt.CfgPath);
  EXPECT_EQ(cfg->Share.Printers, std::nullopt);
  EXPECT_EQ(cfg->Share.Key, "");
}

// Each malformed or invalid body is refused with a message. Across all of them, the file stays
// byte for byte the same and no firewall command runs.
TEST_F(WebUITest, RefusedRequestsChangeNothing) {
  const std::string before = R"({"share":{"enabled":false,"port":9650,"key":"","printers":null}})";
  ASSERT_TRUE(base::WriteFile(rt.CfgPath, before));
  Start();
  // 100 levels of nested lists, which the parser must refuse as too deep.
  std::string deep = std::string(100, '[') + std::string(100, ']');
  struct Case {
    const char* title;
    std::string body;
    std::string error;
  } cases[] = {
      {"not JSON", "enabled=1", "请求格式不对"},
      {"empty body", "", "请求格式不对"},
      {"a list", R"([true])", "请求格式不对"},
      {"two values", R"({"enabled":true} {})", "请求格式不对"},
      {"enabled as text", R"({"enabled":"true","printers":["HP"]})", "请求格式不对"},
      {"printers as text", R"({"enabled":true,"printers":"HP"})", "请求格式不对"},
      {"a printer as number", R"({"enabled":true,"printers":[1]})", "请求格式不对"},
      {"key as number", R"({"enabled":true,"printers":["HP"],"key":5})", "请求格式不对"},
      {"nested too deep", R"({"enabled":true,"printers":["HP"],"x":)" + deep + "}",
       "请求格式不对"},
      {"over 65,536 bytes", R"({"enabled":true,"printers":["HP"]})" + std::string(65536, ' '),
       "请求格式不对"},
      {"sharing on without printers", R"({"enabled":true,"printers":[],"key":"k"})",
       "请至少勾选一台要共享的打印机"},
      {"sharing on, printers missing", R"({"enabled":true})", "请至少勾选一台要共享的打印机"},
      {"sharing on, printers null", R"({"enabled":true,"printers":null})",
       "请至少勾选一台要共享的打印机"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(ShareError(c.body), c.error);
  }
  EXPECT_EQ(Config(), before);
  EXPECT_TRUE(NetshCalls().empty());

  // Exactly 65,536 bytes is within the limit; keys match in any case.
  std::string body = R"({"Enabled":true,"PRINTERS":["HP"]})";
  // The body is padded to exactly 65,536 bytes, which is still accepted. Its key names are in
  // mixed case and are still matched.
  body += std::string(65536 - body.size(), ' ');
  EXPECT_EQ(ShareError(body), "");
  EXPECT_TRUE(rprint::LoadConfig(rt.CfgPath)->Share.Enabled);
}

// The config is read before the firewall is touched, so a broken file stops the request with no
// netsh call.
TEST_F(WebUITest, FileProblemsAreReportedInWords) {
  ASSERT_TRUE(base::WriteFile(rt.CfgPath, "not json"));
  Start();
  EXPECT_EQ(ShareError(R"({"enabled":true,"printers":["HP"]})"),
            "读设置失败: 设置文件不是有效的 JSON");
  EXPECT_TRUE(NetshCalls().empty()) << "the firewall is not touched before the file was read";

  // The file reads, but the new one cannot be written beside it.
  ASSERT_TRUE(base::WriteFile(rt.CfgPath, "{}"));
  // A folder named like the temporary file makes the write fail, and the old contents stay.
  ASSERT_TRUE(base::MkdirAll(rt.CfgPath + ".tmp"));
  std::string err = ShareError(R"({"enabled":false})");
  EXPECT_TRUE(err.starts_with("保存失败: ")) << err;
  EXPECT_EQ(Config(), "{}");
}

// While another server holds the port, each failed start is logged and retried after a 30-second
// wait. The retry takes the port once it is free, and Stop ends the serving.
TEST_F(WebUITest, TakenPortIsLoggedAndTriedAgainUntilStopped) {
  testsupport::LogCapture log;
  // Another server holds the port first.
  auto other = std::make_unique<base::HttpServer>(
      [](base::HttpRequest&, base::HttpResponse& w) { w.Send(200, "text/plain", "other"); });
  ASSERT_TRUE(other->Listen("127.0.0.1", hooks().port));
  ui.Run();
  std::string line = base::Sprintf("设置网页启动失败（端口 %d）: ", hooks().port);
  // At least two failure lines show that the server retries instead of giving up after the first.
  ASSERT_TRUE(WaitUntil([&] { return log.Count(line) >= 2; }));
  for (const auto& l : log.Lines())
    if (l.starts_with(line)) {
      EXPECT_TRUE(l.ends_with("，30 秒后重试")) << l;
    }

  // Once the port is free, the next try takes it.
  other->Close();
  other.reset();
  ASSERT_TRUE(WaitUntil([&] { return Call("GET", "/api/state").status == 200; }));
  ui.Stop();
  EXPECT_NE(Call("GET", "/api/state").status, 200) << "the server still answers after the stop";
}

// With the retry wait set to an hour, firing stop must end that wait at once. serveUI then returns
// without a second try.
TEST_F(WebUITest, StopEndsTheWaitBeforeTheNextTry) {
  testsupport::LogCapture log;
  auto other = std::make_unique<base::HttpServer>(
      [](base::HttpRequest&, base::HttpResponse& w) { w.Send(200, "text/plain", "other"); });
  ASSERT_TRUE(other->Listen("127.0.0.1", hooks().port));
  hooks().retry = std::chrono::hours(1);
  std::atomic<bool> returned{false};
  ui.thread = std::thread([this, &returned] {
    serveUI(rt, ui.stop, ui.hooks);
    returned = true;
  });
  ASSERT_TRUE(WaitUntil([&] { return log.Count("设置网页启动失败") == 1; }));
  ui.stop.Fire();
  EXPECT_TRUE(WaitUntil([&] { return returned.load(); }));
  // A second failure line here would mean a retry ran after the stop.
  EXPECT_EQ(log.Count("设置网页启动失败"), 1);
}

}  // namespace
}  // namespace ombrihost
