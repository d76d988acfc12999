#include "winsys/winsys.h"

#include <thread>

#include "base/stop.h"
#include "base/text.h"
#include "gbk/gbk.h"
#include "winsys/child.h"
#include "winsys/netsh.h"

namespace winsys {

RunResult RunHidden(std::chrono::milliseconds limit, const std::string& program,
                    const std::vector<std::string>& args) {
  return RunHiddenFlags(limit, program, args, 0);
}

RunResult RunHiddenFlags(std::chrono::milliseconds limit, const std::string& program,
                         const std::vector<std::string>& args, uint32_t creationFlags) {
  return waitHidden(limit, program, startHidden(program, args, creationFlags));
}

RunResult waitHidden(std::chrono::milliseconds limit, const std::string& program,
                     base::Result<std::unique_ptr<hiddenChild>> child) {
  if (!child) return {"", child.error()};

  // The background task owns the buffer until it signals; this thread reads
  // it only after that, on both paths.
  std::string buf;
  std::optional<base::Error> err;
  base::StopSignal done;
  std::thread task([&] {
    (*child)->collect(buf, err);
    done.Fire();
  });
  bool finished = done.WaitFor(limit);
  if (!finished) (*child)->kill();
  task.join();
  if (!finished)
    return {"", base::Error(base::Sprintf("命令超时: %s", program.c_str()), base::ErrKind::kTimeout)};
  return {base::TrimSpace(gbk::Decode(buf)), std::move(err)};
}

namespace {

// What cmd.exe would take as part of a command rather than as text.
bool cmdSpecial(std::string_view s) {
  return s.find_first_of("&|<>^%!\"()\r\n") != std::string_view::npos;
}

}  // namespace

std::optional<std::string> batchCommandLine(const std::string& bat,
                                            const std::vector<std::string>& args) {
  // Inside the quotes only these still act on the path.
  if (bat.find_first_of("%\"\r\n") != std::string::npos) return std::nullopt;
  std::string line = "cmd /s /c \"\"" + bat + "\"";
  for (const auto& a : args) {
    if (cmdSpecial(a)) return std::nullopt;
    line += ' ';
    if (a.empty() || a.find_first_of(" \t") != std::string::npos) line += "\"" + a + "\"";
    else line += a;
  }
  return line + "\"";
}

void netshDeleteRule(const std::string& name, std::chrono::milliseconds limit) {
  RunHidden(limit, "netsh", {"advfirewall", "firewall", "delete", "rule", "name=" + name});
}

base::Status netshEnsureRule(const std::string& name, int port, const std::string& protocol,
                             const std::string& remoteip, std::chrono::milliseconds limit) {
  // Deleting first removes every rule of the name, so it never doubles.
  // netsh fails when there is none; that is expected.
  netshDeleteRule(name, limit);
  std::vector<std::string> args = {"advfirewall",
                                   "firewall",
                                   "add",
                                   "rule",
                                   "name=" + name,
                                   "dir=in",
                                   "action=allow",
                                   "protocol=" + protocol,
                                   base::Sprintf("localport=%d", port),
                                   "profile=any"};
  if (!remoteip.empty()) args.push_back("remoteip=" + remoteip);
  RunResult r = RunHidden(limit, "netsh", args);
  if (r.error)
    return base::Fail(base::Error(
        base::Sprintf("添加防火墙规则失败: %s (%s)", r.error->text().c_str(), r.text.c_str()),
        r.error->kind(), r.error->code()));
  return {};
}

}  // namespace winsys
