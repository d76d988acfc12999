// Stands in for msiexec in tests (ztsetup::TEST_SetMsiexec points the
// installation at it). Everything lives in the folder named by
// OMBRI_MSIEXEC_DIR:
//   calls       one JSON array of the arguments per call, written first
//   state.json  what to do (every key may be left out):
//     "waitFor":  a file to wait for (at most 120 s) before going on, so
//                 that a test can look at the installation while it runs
//     "hang":     true: never end (until killed)
//     "copy":     [{"from": ..., "to": ...}]: files to put in place, as
//                 the real package puts the ZeroTier tool in place
//     "run":      [[program, arg, ...]]: commands to run after copying,
//                 such as "sc start ZeroTierOneService"
//     "output":   what to print
//     "exitCode": how to end (default 0)
//   done        written just before it ends: its exit code
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/file.h"
#include "base/json.h"
#include "base/proc.h"
#include "winsys/winsys.h"

namespace {

std::string text(const base::Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args = base::Args(argc, argv);
  std::string dir = base::Getenv("OMBRI_MSIEXEC_DIR");
  if (dir.empty()) {
    base::WriteStderr("msiexec stand-in: OMBRI_MSIEXEC_DIR is not set\n");
    return 2;
  }
  base::Json call = base::Json::array();
  for (size_t i = 1; i < args.size(); ++i) call.push_back(args[i]);
  if (auto f = base::File::OpenAppend(base::JoinPath(dir, "calls"))) {
    std::string line = base::EncodeJSON(call) + "\n";
    (void)f->Write(line.data(), line.size());
    (void)f->Close();
  }

  base::Json state = base::Json::object();
  if (auto t = base::ReadFile(base::JoinPath(dir, "state.json")))
    if (auto j = base::ParseJSON(*t); j && j->is_object()) state = *j;

  if (std::string wait = text(state, "waitFor"); !wait.empty()) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!base::Exists(wait) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (state.value("hang", false)) {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  if (state.contains("copy") && state["copy"].is_array()) {
    for (const auto& c : state["copy"]) {
      std::string to = text(c, "to");
      auto data = base::ReadFile(text(c, "from"));
      if (!data || to.empty()) continue;
      (void)base::MkdirAll(base::DirName(to));
      (void)base::WriteFile(to, *data);
    }
  }
  if (state.contains("run") && state["run"].is_array()) {
    for (const auto& cmd : state["run"]) {
      if (!cmd.is_array() || cmd.empty() || !cmd[0].is_string()) continue;
      std::vector<std::string> rest;
      for (size_t i = 1; i < cmd.size(); ++i)
        if (cmd[i].is_string()) rest.push_back(cmd[i].get<std::string>());
      (void)winsys::RunHidden(std::chrono::seconds(60), cmd[0].get<std::string>(), rest);
    }
  }
  if (std::string out = text(state, "output"); !out.empty()) base::WriteStdout(out);
  long long code = 0;
  if (state.contains("exitCode")) base::JsonInt64(state["exitCode"], code);
  (void)base::WriteFile(base::JoinPath(dir, "done"), std::to_string(code));
  return static_cast<int>(code);
}
