// The settings server as the tests run it: serveUI on a thread of its own,
// on a free loopback port, with calls as a browser or the page makes them.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/stop.h"
#include "ombrihost/webui.h"
#include "rprint/runtime.h"
#include "support/http_client.h"
#include "support/wait.h"

namespace testsupport {

class UIServer {
 public:
  // rt must outlive the server. Set hooks before Start.
  explicit UIServer(rprint::Runtime& rt) : rt_(rt) {
    hooks.port = FreePort();
    hooks.retry = std::chrono::milliseconds(50);
  }
  ~UIServer() { Stop(); }

  // Runs serveUI without waiting for it to answer.
  void Run() {
    thread = std::thread([this] { ombrihost::serveUI(rt_, stop, hooks); });
  }
  // Runs serveUI and waits until it answers; false when it never did.
  bool Start() {
    Run();
    return WaitUntil([&] { return Call("GET", "/api/state").status == 200; });
  }
  void Stop() {
    stop.Fire();
    if (thread.joinable()) thread.join();
  }

  HttpAnswer Call(const std::string& method, const std::string& target,
                  std::vector<std::pair<std::string, std::string>> headers = {},
                  const std::string& body = "") const {
    HttpCall c;
    c.method = method;
    c.target = target;
    c.headers = std::move(headers);
    c.body = body;
    return Http(hooks.port, c);
  }
  // A POST as the page sends it.
  HttpAnswer Post(const std::string& target, const std::string& body) const {
    return Call("POST", target, {{"X-OmbriPrint-UI", "1"}}, body);
  }
  // The JSON object of an answer; null when it is none.
  static base::Json Object(const HttpAnswer& a) {
    auto j = base::ParseJSON(a.body);
    return j && j->is_object() ? *j : base::Json();
  }
  // "update" of the state: the update status message.
  std::string UpdateMessage() const {
    base::Json st = Object(Call("GET", "/api/state"));
    return st.is_object() && st["update"].is_string() ? st["update"].get<std::string>()
                                                      : "<no state>";
  }

  ombrihost::uiTestHooks hooks;
  base::StopSignal stop;
  std::thread thread;

 private:
  rprint::Runtime& rt_;
};

}  // namespace testsupport
