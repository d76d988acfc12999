// Stands in for zerotier-cli in tests. Tests put it where the tool is
// looked for as zerotier-cli.exe (Windows) or zerotier-cli (Linux), alone
// or behind the batch form tests/helpers/zerotier-cli.bat or the script
// tests/helpers/zerotier-cli.sh, which call it with OMBRI_ZT_VIA set to
// "bat" or "sh" (and the batch form with OMBRI_ZT_CMDLINE set to cmd's own
// command line).
//
// Everything lives in the folder named by OMBRI_ZT_DIR:
//   calls       one JSON line per call:
//               {"argv":[...],"via":"exe"|"bat"|"sh","cmdline":"..."}
//   state.json  what to answer (every key may be left out):
//     "installed":    false: every command fails as without a running
//                     service (default true)
//     "info":         the line "info" prints
//                     (default "200 info 89e92ceeff 1.6.6 ONLINE")
//     "networks":     [{"nwid","name","status","type","dev","ips"}], the
//                     lines of "listnetworks" after its header; "status" may
//                     be any token
//     "joinFailures": how many "join" calls fail before one succeeds
//     "joinFailText": what a failed join prints (default nothing)
//     "sleepMs":      every call sleeps this long first
//   joins       how many "join" calls came so far
// A successful join prints "200 join OK" and adds the network to
// state.json with the status REQUESTING_CONFIGURATION, as a real node
// shows a network it has asked to join.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/file.h"
#include "base/json.h"
#include "base/proc.h"
#include "base/text.h"

namespace {

std::string field(const base::Json& j, const char* key, const std::string& def) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : def;
}

long long number(const base::Json& j, const char* key) {
  long long n = 0;
  auto it = j.find(key);
  return it != j.end() && base::JsonInt64(*it, n) ? n : 0;
}

void out(const std::string& text) { base::WriteStdout(text + "\n"); }

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args = base::Args(argc, argv);
  std::string dir = base::Getenv("OMBRI_ZT_DIR");
  if (dir.empty()) {
    base::WriteStderr("zerotier-cli stand-in: OMBRI_ZT_DIR is not set\n");
    return 2;
  }
  base::Json call = {{"argv", base::Json::array()}};
  for (size_t i = 1; i < args.size(); ++i) call["argv"].push_back(args[i]);
  std::string via = base::Getenv("OMBRI_ZT_VIA");
  call["via"] = via.empty() ? "exe" : via;
  call["cmdline"] = base::Getenv("OMBRI_ZT_CMDLINE");
  if (auto f = base::File::OpenAppend(base::JoinPath(dir, "calls"))) {
    std::string line = base::EncodeJSON(call) + "\n";
    (void)f->Write(line.data(), line.size());
    (void)f->Close();
  }

  std::string statePath = base::JoinPath(dir, "state.json");
  base::Json state = base::Json::object();
  if (auto text = base::ReadFile(statePath))
    if (auto j = base::ParseJSON(*text); j && j->is_object()) state = *j;
  if (long long ms = number(state, "sleepMs"); ms > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));

  if (state.contains("installed") && state["installed"] == false) {
    out("Error connecting to the ZeroTier service: connection failed");
    out("");
    out("Please check that the service is running and that TCP port 9993 can be contacted via "
        "127.0.0.1.");
    return 1;
  }
  std::string cmd = args.size() > 1 ? args[1] : "";
  if (cmd == "info") {
    out(field(state, "info", "200 info 89e92ceeff 1.6.6 ONLINE"));
    return 0;
  }
  if (cmd == "listnetworks") {
    out("200 listnetworks <nwid> <name> <mac> <status> <type> <dev> <ZT assigned ips>");
    if (state.contains("networks") && state["networks"].is_array())
      for (const auto& n : state["networks"])
        out("200 listnetworks " + field(n, "nwid", "") + " " + field(n, "name", "-") +
            " 02:11:22:33:44:55 " + field(n, "status", "OK") + " " + field(n, "type", "PRIVATE") +
            " " + field(n, "dev", "ztk4jq2xyz") + " " + field(n, "ips", "-"));
    return 0;
  }
  if (cmd == "join") {
    if (args.size() < 3) {
      out("invalid network id");
      return 1;
    }
    std::string joinsPath = base::JoinPath(dir, "joins");
    int64_t joins = 0;
    if (auto text = base::ReadFile(joinsPath)) base::ParseInt64(base::TrimSpace(*text), joins);
    (void)base::WriteFile(joinsPath, std::to_string(joins + 1));
    if (joins < number(state, "joinFailures")) {
      std::string fail = field(state, "joinFailText", "");
      if (!fail.empty()) out(fail);
      return 1;
    }
    if (!state.contains("networks") || !state["networks"].is_array())
      state["networks"] = base::Json::array();
    bool known = false;
    for (const auto& n : state["networks"]) known = known || field(n, "nwid", "") == args[2];
    if (!known) {
      state["networks"].push_back({{"nwid", args[2]}, {"status", "REQUESTING_CONFIGURATION"}});
      (void)base::WriteFile(statePath, base::EncodeJSON(state, 2));
    }
    out("200 join OK");
    return 0;
  }
  out("Error: unknown command " + cmd);
  return 1;
}
